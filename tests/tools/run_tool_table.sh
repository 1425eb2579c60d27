#!/usr/bin/env bash
# Runs the real tool programs on a table of command lines and files a user
# gets wrong, and checks each row's exit code and message.
#   run_tool_table.sh TABLE BIN_DIR SOURCE_DIR WORK_DIR VERSION
# A row of TABLE:   CODE | STREAM | FRAGMENT | PROGRAM ARG...
#   CODE      the exit code the program must end with
#   STREAM    out or err: where FRAGMENT must appear (the other is not searched)
#   FRAGMENT  text the message must contain, as it stands after the same
#             placeholders are replaced (empty: the exit code alone is checked);
#             a FRAGMENT ending in $ must end a line (nothing may follow it)
#   PROGRAM   a program of BIN_DIR; ARGs are split at spaces, then the
#             fixtures below replace their @NAME@ placeholders
# Lines starting with '#' and empty lines are ignored.
#
# Fixtures (made in WORK_DIR, emptied first):
#   @HH@         a copy of the example handheld (examples/handheld)
#   @EMPTY@      an empty folder
#   @MISSING@    a path that does not exist
#   @TEXT@       a file that is not a PDB file, shorter than a PDB header
#   @LONGTEXT@   a text file longer than a PDB header
#   @PDB@        the example handheld's PDB file
#   @TRUNC@      that file cut short; @TRUNCHH@ a handheld folder holding it
#   @UNREAD@     a PDB file the tool may not read; @UNREADHH@ a handheld holding it
#   @SCN@        a folder of scenario files (scenario-*.txt, written below)
#   @LOCKED@     a folder nothing may be written into
#   @BIN@ @SRC@ @WORK@ @VERSION@   the directories and the version given
#
# Unreadable files: a file with no permissions, as for any user. Root reads
# it anyway (CAP_DAC_OVERRIDE), so as root every row runs with the two
# capabilities that bypass file permissions dropped from the bounding set
# (setpriv), which takes them from the program it starts; the check below
# makes sure they are gone.
set -uo pipefail
table=$1 bin=$2 src=$3 work=$4 version=$5

[ ! -d "$work" ] || chmod -R u+rwx "$work"
rm -rf "$work"
mkdir -p "$work/hh" "$work/empty" "$work/trunchh" "$work/unreadhh" "$work/scn" "$work/out" \
  "$work/locked"
cp "$src"/examples/handheld/*.PDB "$work/hh/"
pdb=$(ls "$work"/hh/*.PDB | head -n 1)
printf 'not a database\n' >"$work/notes.txt"
printf '%s\n' "Shopping list for the weekend, written in a text editor:" "- nails for the fence" \
  "- tulip bulbs" >"$work/shopping.txt"
head -c 100 "$pdb" >"$work/truncated.PDB"
cp "$work/truncated.PDB" "$work/trunchh/"
cp "$pdb" "$work/unreadable.PDB"
cp "$pdb" "$work/unreadhh/"
chmod 000 "$work/unreadable.PDB" "$work"/unreadhh/*.PDB
chmod 555 "$work/locked"

T=$'\t'
scenario() { printf '%s\n' "${@:2}" >"$work/scn/scenario-$1.txt"; }
scenario good "# the example's changes" "add${T}Work${T}New item" "settext${T}Work${T}New item${T}Its text" \
  "setcaption${T}Garden${T}Fix the fence${T}Mend the fence" "settext${T}Garden${T}Mend the fence${T}Nails"
scenario no-syncbase "# a comment" "" "add${T}Wrok${T}New item"
scenario no-item "settext${T}Work${T}Team ofsite${T}Booked"
scenario renamed-away "setcaption${T}Garden${T}Fix the fence${T}Mend the fence" \
  "settext${T}Garden${T}Fix the fence${T}Nails"
scenario other-syncbase "settext${T}Work${T}Plant tulips${T}In October"
scenario outside-syncbase "settext${T}Garden${T}Someday${T}Later"
scenario answer-name "answer${T}7${T}3${T}-1${T}Holiday"
scenario spaces "add Work New item"
scenario space-in-name "add${T}Work ${T}New item"
scenario unknown-verb "rename${T}Work${T}Projects${T}Plans"
scenario too-few "settext${T}Work${T}Projects"
scenario not-a-number "answer${T}seven${T}3"
scenario unknown-kind "answer${T}5${T}3"
scenario logline-kind "logline${T}10${T}A line"
scenario bom $'\xEF\xBB\xBF'"add${T}Work${T}New item" "# saved by an editor that marks UTF-8"
mkdir -p "$work/scn/folder.txt"

runner=()
if [ "$(id -u)" -eq 0 ]; then
  runner=(setpriv --bounding-set=-dac_override,-dac_read_search --)
  if ! "${runner[@]}" true; then
    echo "as root, setpriv (util-linux) must be able to drop capabilities (CAP_SETPCAP) for the unreadable rows" >&2
    exit 1
  fi
fi
if "${runner[@]}" cat "$work/unreadable.PDB" >/dev/null 2>&1; then
  echo "cannot make a file unreadable here (${runner[*]:-no runner}); the unreadable rows would prove nothing" >&2
  exit 1
fi

substitute() {
  local word=$1
  word=${word//@HH@/$work/hh}
  word=${word//@EMPTY@/$work/empty}
  word=${word//@MISSING@/$work/no-such-thing}
  word=${word//@TEXT@/$work/notes.txt}
  word=${word//@LONGTEXT@/$work/shopping.txt}
  word=${word//@PDB@/$pdb}
  word=${word//@TRUNCHH@/$work/trunchh}
  word=${word//@TRUNC@/$work/truncated.PDB}
  word=${word//@UNREADHH@/$work/unreadhh}
  word=${word//@UNREAD@/$work/unreadable.PDB}
  word=${word//@SCN@/$work/scn}
  word=${word//@LOCKED@/$work/locked}
  word=${word//@VERSION@/$version}
  word=${word//@BIN@/$bin}
  word=${word//@SRC@/$src}
  word=${word//@WORK@/$work}
  printf '%s' "$word"
}

# contains FILE FRAGMENT: whether FILE holds FRAGMENT (at a line's end if it ends in $).
contains() {
  if [[ "$2" == *'$' ]]; then
    F=${2%'$'} awk 'BEGIN { f = ENVIRON["F"] } { sub(/\r$/, "") }
      length($0) >= length(f) && substr($0, length($0) - length(f) + 1) == f { found = 1 }
      END { exit !found }' "$1"
  else
    grep -qF -- "$2" "$1"
  fi
}

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

rows=0 failures=0 number=0
while IFS= read -r line || [ -n "$line" ]; do
  number=$((number + 1))
  [[ -z "${line//[[:space:]]/}" || "$line" == \#* ]] && continue
  IFS='|' read -r code stream fragment command <<<"$line"
  code=$(trim "$code") stream=$(trim "$stream") fragment=$(substitute "$(trim "$fragment")")
  read -ra words <<<"$command"
  args=()
  for word in "${words[@]:1}"; do args+=("$(substitute "$word")"); done
  rows=$((rows + 1))
  out=$work/out/$number.out err=$work/out/$number.err
  "${runner[@]}" "$bin/${words[0]}" "${args[@]}" >"$out" 2>"$err" </dev/null
  status=$?
  where=$([ "$stream" = out ] && echo "$out" || echo "$err")
  problem=
  if [ "$status" != "$code" ]; then
    problem="exit code $status, expected $code"
  elif [ -n "$fragment" ] && ! contains "$where" "$fragment"; then
    problem="no \"$fragment\" on standard $([ "$stream" = out ] && echo output || echo error)"
  elif grep -q "terminate called" "$err"; then
    problem="an uncaught exception"
  fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL $(basename "$table"):$number: ${words[*]}: $problem"
    echo "  standard output:"; sed 's/^/    /' "$out" | head -n 20
    echo "  standard error:"; sed 's/^/    /' "$err" | head -n 20
  else
    echo "ok   $(basename "$table"):$number: ${words[*]} -> $status"
  fi
done <"$table"

echo "$rows rows, $failures failed"
[ "$rows" -gt 0 ] && [ "$failures" -eq 0 ]
