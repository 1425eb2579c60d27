#!/usr/bin/env bash
# Sequences in which our own records, our own folder or the registration of
# ours are changed by someone else - a registry cleaner, a damaged journal,
# an emptied folder, the sibling's own distribution, a changed priority, and
# the earlier version's programs installed before, beside or over these -
# run as the setup runs the real 32-bit tesinstall.exe and tesremove.exe
# (/QUIET, started in their tool folder) under Wine, against the conduit
# manager and HotSync API stand-ins, with another party's Datebook
# registration (OTHER) in force before anything is installed.
#   exposed_records_wine_test.sh TABLE NEW_BIN EARLIER_BIN CONDMGR.DLL HSAPI.DLL
# NEW_BIN and EARLIER_BIN hold each version's tesinstall.exe and tesremove.exe.
#
# A row of TABLE:   CASE | STEPS | EXIT CODES | STANDARD ERROR | IN FORCE
#   STEPS       steps separated by ';', done in order:
#                 new F, old F      this version's (old: the earlier version's)
#                                   programs and the sibling library copied
#                                   into tool folder F (made when missing)
#                 install F         tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET in F
#                 remove F          tesremove.exe /QUIET in F
#                 cleaner key       a registry cleaner deletes our whole key
#                 cleaner records   ... only the key of the records beside the marks
#                 cut-journal N     the journal value loses its last N bytes
#                 newer-journal     the journal value's version byte becomes a
#                                   newer version's (3)
#                 register R        another program writes registration R over
#                                   whatever is in force
#                 take-out          the registration in force is taken out
#                 priority N        only the priority of what is in force changes
#                 refuse CALL N     the Nth call of CALL from now on is refused (once)
#                 empty F           every file in F is deleted, the folder stays
#                 recreate F        F is deleted and made again, empty
#   EXIT CODES  one per run, in order
#   STANDARD ERROR  one per run, in order: '-' for nothing, or the names of
#               the texts below joined by '+', one line each
#   IN FORCE    the registration in force at the end (a name below, or none)
#   LEFT        (optional) what of ours is left at the end, items separated
#               by ';' in the form `ours_left` prints them (below); without
#               it nothing may be left: no mark, no record, no backup file
# Lines starting with '#' and empty lines are ignored. Every row runs on a
# fresh state; a row that fails says each difference, and the other rows
# still run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
test_name=exposed_records_wine_test
source "$here/wine_run_support.sh"
if ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
[ $# -eq 5 ] || {
  echo "usage: exposed_records_wine_test.sh TABLE NEW_BIN EARLIER_BIN CONDMGR.DLL HSAPI.DLL" >&2
  exit 2
}
table=$1 new_bin=$2 old_bin=$3
for program in tesinstall.exe tesremove.exe; do
  [ -f "$new_bin/$program" ] || fail "no $program in $new_bin"
  [ -f "$old_bin/$program" ] || fail "no $program of the earlier version in $old_bin"
done
wine_run_begin "$4" "$5"
desktop_installed

# The registrations a row names, as the stand-in's state file holds them.
registration() {
  case $1 in
    OTHER) echo "$other" ;;
    # The same party's newer registration, written over ours.
    NEWER) echo 'conduit date C:\Other\datecond2.dll datebk DatebookDB date.dat 17 info%20of%20date%202 8 someone Title%20date%202 moddate2 -arg' ;;
    # The sibling's own distribution registers the library in folder F by
    # full path, with fields of its own, at priority 2.
    SIBDIST_*) printf 'conduit date %s\\tydatcn.dll datebook DatebookDB tydate.dat 1 Sibling%%20distribution 2 %% Datebook%%20sibling %% %%\n' \
      "$(winpath "$work/${1#SIBDIST_}")" ;;
    # The same, with exactly the fields our sibling conduit gets.
    SIBSAME_*) printf 'conduit date %s\\tydatcn.dll datebook DatebookDB tydate.dat 0 %% 2 %% %% %% %%\n' \
      "$(winpath "$work/${1#SIBSAME_}")" ;;
    # A creator installed and nothing set yet: a write stopped before its name.
    NAMELESS) echo 'conduit date % % % % 0 % 2 % % % %' ;;
    # OTHER written back as far as its name.
    OTHER_NAMED) echo 'conduit date C:\Other\datecond.dll % % % 0 % 2 % % % %' ;;
    none) echo "" ;;
    *) fail "the table names no registration '$1'" ;;
  esac
}
# The texts a row names.
text_of() {
  case $1 in
    restore_failed) echo "$restore_failed" ;;
    set_name_failed) echo "Unable to set name for Datebook conduit." ;;
    taken_over) echo "$taken_over" ;;
    taken_out) echo "$taken_out" ;;
    elsewhere_*) echo "Datebook conduit is installed from $(winpath "$work/${1#elsewhere_}")\\; run tesremove from that folder." ;;
    # What an earlier version kept, put aside in folder F (the one file there
    # named for it).
    earlier_kept_*)
      local kept
      kept=$(cd "$work/${1#earlier_kept_}" && ls -- *.kept 2>/dev/null | head -n 1)
      echo "An earlier version of Tessary kept a Datebook conduit that another program may have replaced since; it was not put back. It is kept in $(winpath "$work/${1#earlier_kept_}")\\$kept."
      ;;
    *) fail "the table names no text '$1'" ;;
  esac
}
trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  printf '%s' "${s%"${s##*[![:space:]]}"}"
}

# The exact bytes of a conduit backup file holding a registration line of
# the state file: twelve fields, each text behind its length byte (all are
# shorter than 255 here), the two numbers as 32-bit little-endian.
backup_bytes() {  # state-file line
  local -a f
  read -r -a f <<<"$1"
  local i text
  for i in 1 2 3 4 5 6 7 8 9 10 11 12; do
    if [ "$i" -eq 6 ] || [ "$i" -eq 8 ]; then
      printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((f[i] & 255)) $((f[i] >> 8 & 255)) \
        $((f[i] >> 16 & 255)) $((f[i] >> 24 & 255)))"
    else
      text=${f[i]}
      [ "$text" = % ] && text=""
      text=${text//%20/ }
      printf "$(printf '\\x%02x' "${#text}")"
      printf '%s' "$text"
    fi
  done
}
# The registration a backup file holds, by its name in the table, or its
# bytes in hexadecimal.
backup_holds() {  # file folder
  local name
  for name in OTHER NEWER "SIBDIST_$2" "SIBSAME_$2"; do
    if cmp -s "$1" <(backup_bytes "$(registration "$name")"); then
      echo "$name"
      return
    fi
  done
  od -An -tx1 -v "$1" | tr -d ' \n'
}
# What of ours is left, one item a line, sorted, the test's folder written
# as @: "mark date 218", "value date Backup = @\A\date.bak",
# "journal date version 2" (a journal value and its version byte),
# "file A\date.bak OTHER",
# "jnl A date" (a copy of a journal in A), "kept A date" (bytes kept aside).
ours_left() {
  local prefix line name type data file folder
  prefix=$(winpath "$work")
  {
    reg query "$marks_key" | sed -n 's/^    \(.*\)    REG_DWORD    0x\(.*\)$/\1 \2/p' |
      while read -r name data; do echo "mark $name $((16#$data))"; done
    reg query "$records" | sed -n 's/^    \(.*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1\t\2\t\3/p' |
      while IFS=$'\t' read -r name type data; do
        if [ "$type" = REG_BINARY ]; then
          echo "journal ${name% Journal} version $((16#${data:0:2}))"
        else
          echo "value $name = ${data//"$prefix"/@}"
        fi
      done
    (cd "$work" && find . -iname '*.bak' | sort) | while read -r file; do
      file=${file#./}
      folder=${file%%/*}
      echo "file ${file//\//\\} $(backup_holds "$work/$file" "$folder")"
    done
    # The journal's copies and what was kept aside, by the folder and the
    # creator (the account name between them varies with the machine).
    (cd "$work" && find . \( -iname '*.jnl' -o -iname '*.kept' \) | sort) | while read -r file; do
      file=${file#./}
      name=${file##*/}
      echo "${name##*.} ${file%%/*} ${name%%.*}"
    done
  } | sort
}

# Tool folder F with one version's programs.
put_tools() {  # new|old folder
  local bin=$new_bin
  [ "$1" = new ] || bin=$old_bin
  mkdir -p "$work/$2"
  cp "$bin/tesinstall.exe" "$bin/tesremove.exe" "$work/$2/"
  # A library the tools take for a conduit (they read its headers and exports).
  cp "$root/fuzz/corpus/conduit_library/conduit.dll" "$work/$2/tydatcn.dll"
}
cut_journal() {
  local hex
  hex=$(journal | sed 's/.*REG_BINARY *//')
  [ -n "$hex" ] || { problems+=("cut-journal: no journal to cut"); return; }
  hex=${hex:0:$((${#hex} - 2 * $1))}
  # reg add takes REG_BINARY data as hexadecimal digits.
  reg add "$records" /v 'date Journal' /t REG_BINARY /d "$hex" /f >/dev/null ||
    fail "could not write the cut journal"
}
# A newer version's journal: the version byte 3, the same fields, and the
# check sum over them (CRC-32, as gzip's trailer holds it, little-endian).
newer_journal() {
  local hex body sum
  hex=$(journal | sed 's/.*REG_BINARY *//')
  [ -n "$hex" ] || { problems+=("newer-journal: no journal"); return; }
  body="03${hex:2:$((${#hex} - 10))}"
  [[ $body =~ ^[0-9A-Fa-f]+$ ]] || fail "newer-journal: the journal is not in hexadecimal: $body"
  sum=$(printf "$(echo "$body" | sed 's/../\\x&/g')" | gzip -c | tail -c 8 | head -c 4 |
    od -An -tx1 | tr -d ' \n')
  reg add "$records" /v 'date Journal' /t REG_BINARY /d "$body$sum" /f >/dev/null ||
    fail "could not write the newer journal"
}
set_priority() {
  local line
  line=$(date_line)
  [ -n "$line" ] || { problems+=("priority: nothing in force"); return; }
  # The priority is the ninth field of the state file's line.
  write_over "$(echo "$line" | awk -v p="$1" '{ $9 = p; print }')"
}

failed_rows=()
run_row() {  # case steps codes stderr in_force
  local name=$1 steps=$2 step folder
  local -a codes stderrs runs=()
  read -r -a codes <<<"$3"
  read -r -a stderrs <<<"$4"
  problems=()
  rm -rf "$work"/[A-Z]
  fresh "$other"
  IFS=';' read -r -a step_list <<<"$steps"
  for step in "${step_list[@]}"; do
    read -r -a words <<<"$step"
    step="${words[*]}"
    folder=${words[1]:-}
    case ${words[0]} in
      new | old) put_tools "${words[0]}" "$folder" ;;
      install | remove)
        local program=tesinstall.exe args=(/INSTALL_DAT_CONDUIT /QUIET)
        if [ "${words[0]}" = remove ]; then program=tesremove.exe args=(/QUIET); fi
        run "$folder" "$program" "${args[@]}"
        local n=${#runs[@]} want_text="" key
        runs+=("${words[0]} $folder")
        if [ "${stderrs[$n]:--}" != - ]; then
          IFS='+' read -r -a keys <<<"${stderrs[$n]}"
          for key in "${keys[@]}"; do want_text+="$(text_of "$key")"$'\n'; done
        fi
        [ "$status" = "${codes[$n]:-?}" ] ||
          problems+=("run $((n + 1)) ($step): exit code $status, expected ${codes[$n]:-none}")
        [ "$(cat "$work/stderr")" = "${want_text%$'\n'}" ] ||
          problems+=("run $((n + 1)) ($step): standard error '$(cat "$work/stderr")'")
        ;;
      cleaner)
        case $folder in
          key) reg delete "$ours_key" /f >/dev/null || true ;;
          records) reg delete "$records" /f >/dev/null || true ;;
          *) fail "$name: no cleaner '$folder'" ;;
        esac
        ;;
      cut-journal) cut_journal "$folder" ;;
      newer-journal) newer_journal ;;
      register) write_over "$(registration "$folder")" ;;
      take-out) sed -i '/^conduit date /d' "$state" ;;
      priority) set_priority "$folder" ;;
      refuse) refuse "$folder" "${words[2]}" ;;
      empty) find "$work/$folder" -mindepth 1 -delete ;;
      recreate) rm -rf "$work/$folder" && mkdir "$work/$folder" ;;
      *) fail "$name: no step '$step'" ;;
    esac
  done
  [ "${#runs[@]}" -eq "${#codes[@]}" ] ||
    problems+=("${#runs[@]} runs, but ${#codes[@]} exit codes in the table")
  local expected
  expected=$(registration "$5")
  if [ -z "${6:-}" ]; then
    # What is left is checked in a subshell so that its failure is this row's.
    local left
    left=$(nothing_of_ours_left "$expected" "end" 2>&1) || problems+=("${left#"$test_name: "}")
  else
    [ "$(date_line)" = "$expected" ] || problems+=("end: date is '$(date_line)', expected '$expected'")
    local want got
    want=$(echo "$6" | tr ';' '\n' | while read -r item; do [ -z "$item" ] || echo "$item"; done | sort)
    got=$(ours_left)
    if [ "$got" != "$want" ]; then
      problems+=("end: what is left differs:")
      local -a differences
      mapfile -t differences < <( (diff <(echo "$want") <(echo "$got") || true) |
        grep '^[<>]' | sed 's/^</  missing:/; s/^>/  extra:  /')
      problems+=("${differences[@]}")
    fi
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    failed_rows+=("$name")
    echo "FAILED $name: $steps" >&2
    printf '  %s\n' "${problems[@]}" >&2
  else
    echo "ok     $name: $steps"
  fi
}

rows=0
while IFS= read -r line || [ -n "$line" ]; do
  [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
  IFS='|' read -r c_case c_steps c_codes c_stderr c_force c_left <<<"$line"
  run_row "$(trim "$c_case")" "$(trim "$c_steps")" "$(trim "$c_codes")" "$(trim "$c_stderr")" \
    "$(trim "$c_force")" "$(trim "${c_left:-}")"
  rows=$((rows + 1))
done <"$table"
[ "$rows" -gt 0 ] || fail "no rows in $table"
if [ ${#failed_rows[@]} -gt 0 ]; then
  fail "${#failed_rows[@]} of $rows rows failed: ${failed_rows[*]}"
fi
echo "$rows sequences over our exposed records kept the other party's registration"
