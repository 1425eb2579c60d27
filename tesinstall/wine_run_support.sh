# Sourced by the tests that run the real 32-bit tesinstall.exe and
# tesremove.exe under Wine (wine_run_test.sh, exposed_records_wine_test.sh):
# the prefix's keys claimed for the test and given back at its end, one
# Palm Desktop folder with the conduit manager and HotSync API stand-ins and
# a HotSync Manager whose state lives in a file, the runs as the setup starts
# them, and what the tests look at afterwards.
#
# The helpers of every shell Wine test (fail, winpath, reg, has, the key
# claim and clean-up) come from tests/support/wine_test_support.sh.
# The sourcing script sets `test_name` (its messages start with it) and
# enters the 32-bit route itself (it needs its own "$0"); then it calls
#   wine_run_begin CONDMGR.DLL HSAPI.DLL
# which makes $work (removed at exit with the claimed keys) holding palm/
# and state/. Tool folders are made by the test under $work.
tes_root_of_support=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$tes_root_of_support/scripts/wine-env.sh"
wine32=$(tes_wine32)
wine64=$(tes_wine64)
source "$tes_root_of_support/tests/support/wine_test_support.sh"

ours_key='HKCU\Software\Lark Field\Tessary for Palm'
marks_key='HKCU\Software\Lark Field\Tessary for Palm\Conduits'
records='HKCU\Software\Lark Field\Tessary for Palm\Replaced Conduits'

wine_run_begin() {
  work=$(mktemp -d -t tes_regprog_test.XXXXXX)
  # Keys that name a work folder of these tests are left over from a run that
  # was killed; any other content belongs to someone else and stays.
  (claim_test_keys 'tes_regprog_test\.') || {
    rm -rf "$work"
    exit 1
  }
  trap wine_run_end EXIT
  mkdir -p "$work/palm" "$work/state"
  cp "$1" "$work/palm/condmgr.dll"
  cp "$2" "$work/palm/hsapi.dll"
  export TES_SIM_STATE_DIR
  TES_SIM_STATE_DIR=$(winpath "$work/state")
  state="$work/state/hotsync_manager.state"
  reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath \
    /d "$(winpath "$work/palm")" /f >/dev/null
}
wine_run_end() {
  delete_test_keys
  rm -rf "$work"
}

# Tessary for Windows counts as installed while its settings key exists.
desktop_installed() {
  reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d 'C:\ty.exe' /f >/dev/null
}

# One run, started in its own folder as the setup starts it: its exit code
# in $status, its standard error in $work/stderr.
run() {
  local folder=$1 program=$2
  status=0
  (cd "$work/$folder" && timeout 60 "$wine32" "$work/$folder/$program" "${@:3}" </dev/null \
    >/dev/null 2>"$work/stderr.raw") || status=$?
  # Wine's own diagnostics are not the program's.
  grep -v '^[0-9a-f]*:\(err\|fixme\|warn\|trace\):' "$work/stderr.raw" | tr -d '\r' \
    >"$work/stderr" || true
  [ "$status" -ne 124 ] || fail "$folder\\$program $*: did not end (waiting at a box?)"
}
expect() {
  local code=$1 text=$2 what=$3
  [ "$status" -eq "$code" ] || fail "$what: exit code $status, expected $code ($(cat "$work/stderr"))"
  [ "$(cat "$work/stderr")" = "$text" ] || fail "$what: standard error '$(cat "$work/stderr")'"
}

# Registrations as the stand-in's state file holds them: creator, library,
# directory, remote database, file, integrate, information, priority, user,
# title, module, argument ("%" is an empty text, "%20" a space).
other='conduit date C:\Other\datecond.dll datebk DatebookDB date.dat 17 info%20of%20date 7 someone Title%20date moddate -arg'
seed() { printf '%s\n' 'tes-hotsync-manager 1' "$@" >"$state"; }
date_line() { grep '^conduit date ' "$state" || true; }
# Another program writes its registration of "date" over whatever is there.
write_over() {
  sed -i '/^conduit date /d' "$state"
  echo "$1" >>"$state"
}
# The nth call of a name from now on answers -1001 (once).
refuse() {
  local made
  made=$(sed -n "s/^calls $1 //p" "$state")
  echo "refuse $1 $((${made:-0} + $2)) -1001 0" >>"$state"
}
clear_refusals() { sed -i '/^refuse /d' "$state"; }
journal() { reg query "$records" /v 'date Journal' | grep 'REG_BINARY' || true; }
# A state with `registration` in force and nothing of ours in the registry.
fresh() {
  seed "$@"
  reg delete "$ours_key" /f >/dev/null || true
}
# What is in force is `expected`, and nothing of the running user's is
# left: no backup file or copy of their journal in any folder of the test,
# no mark, no record. (Wine takes the account name from USER.)
nothing_of_ours_left() {  # expected what
  local expected=$1 what=$2 left account=${USER:-$(id -un)}
  [ "$(date_line)" = "$expected" ] || fail "$what: date is '$(date_line)', expected '$expected'"
  left=$(cd "$work" && find . \( -iname '*.bak' -o -iname "*.$account.jnl" \) | sort | tr '\n' ' ')
  [ -z "$left" ] || fail "$what: backup files or journal copies remain: $left"
  if reg query "$marks_key" | has 'REG_DWORD'; then
    fail "$what: marks remain: $(reg query "$marks_key")"
  fi
  if reg query "$records" | has 'REG_'; then
    fail "$what: records remain: $(reg query "$records")"
  fi
}

restore_failed='Could not restore Datebook conduit.'
taken_over="Another program has registered its own Datebook conduit in place of Tessary's; it was left in force."
taken_out="Another program has taken out Tessary's Datebook conduit; the conduit it had replaced is not put back."
