#!/usr/bin/env bash
# The shell Wine tests' helpers (wine_test_support.sh) against a stand-in for
# Wine whose registry is a text file and whose cmd prints the batch file it
# is given, so that each fault the helpers exist for shows without Wine:
#  - `producer | grep -q` under pipefail fails once the producer writes more
#    than the pipe holds; `producer | has` does not;
#  - a helper process started by the test is stopped when a step fails;
#  - run_batch quotes the program's path (spaces, '%') and passes the
#    program's exit code;
#  - claim_test_keys takes away a killed run's keys and the product's
#    settings, and leaves every other value (failing then).
# Usage: wine_test_support_selftest.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d -t tes_support_selftest.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
problems=0
problem() {
  echo "wine_test_support_selftest: $*" >&2
  problems=$((problems + 1))
}

# The stand-in: `wine64 reg query KEY [/s]`, `wine64 reg delete KEY /f` over
# $scratch/registry (lines "KEY<TAB>    NAME    TYPE    DATA"), and
# `wine64 cmd /c BATCH` printing the batch file and ending with $fake_exit.
cat >"$scratch/wine64" <<'FAKE'
#!/usr/bin/env bash
registry=$FAKE_REGISTRY
# reg.exe takes HKCU and prints HKEY_CURRENT_USER.
key=${3-}
key=${key/#HKCU\\/HKEY_CURRENT_USER\\}
case "$1 $2" in
  "reg query")
    lines=$(awk -F'\t' -v k="$key" 'index($1 "\\", k "\\") == 1' "$registry")
    [ -n "$lines" ] || exit 1
    awk -F'\t' -v k="$key" 'index($1 "\\", k "\\") == 1 {
      if ($1 != last) { if (last != "") print ""; print $1; last = $1 }
      if ($2 != "") print $2 }' "$registry"
    ;;
  "reg delete")
    grep -q "^$(printf '%s' "$key" | sed 's/[][\.*^$]/\\&/g')"'[\\	]' "$registry" || exit 1
    awk -F'\t' -v k="$key" 'index($1 "\\", k "\\") != 1' "$registry" >"$registry.new"
    mv "$registry.new" "$registry"
    ;;
  "cmd /c")
    batch=${3#Z:}
    cat "${batch//\\//}"
    exit "${FAKE_EXIT:-0}"
    ;;
  *) exit 2 ;;
esac
FAKE
chmod +x "$scratch/wine64"
wine64=$scratch/wine64
test_name=selftest
source "$here/wine_test_support.sh"
export FAKE_REGISTRY=$scratch/registry

# ---- has: all of a long producer's output, under pipefail ----
if (set -o pipefail; seq 1 300000 | grep -q '^1$'); then
  echo "note: grep -q at the end of a pipe did not fail here (the pipe held all)"
fi
seq 1 300000 | has '^1$' || problem "has missed the first of 300000 lines under pipefail"
seq 1 300000 | has -x '300000' || problem "has missed the last line"
if seq 1 10 | has -x '11'; then problem "has found a line that is not there"; fi

# ---- a helper is stopped when a step fails ----
(
  trap stop_helpers EXIT
  sleep 300 &
  echo $! >"$scratch/helper.pid"
  start_helper "$!"
  fail "a step failed while the helper ran"
) 2>/dev/null && problem "fail did not end the test"
helper=$(cat "$scratch/helper.pid")
if kill -0 "$helper" 2>/dev/null; then
  problem "the helper $helper still runs after the test failed"
  kill "$helper"
fi
# One that ended by itself is not stopped again.
sleep 0 &
ended=$!
start_helper "$ended"
wait "$ended"
helper_ended "$ended"
[ ${#tes_helpers[@]} -eq 0 ] || problem "an ended helper is still listed: ${tes_helpers[*]}"

# ---- run_batch: the batch file's exact bytes, the exit code ----
work="$scratch/work dir"
mkdir -p "$work" "$scratch/a b/100%"
status=0
FAKE_EXIT=7 run_batch step 10 "$scratch/a b/100%/setup.exe" '/S /D=C:\Program Files\T' || status=$?
[ "$status" -eq 7 ] || problem "run_batch returned $status, not the program's 7"
expected=$(printf '@"%s" /S /D=C:\\Program Files\\T\r\n@exit /b %%errorlevel%%\r\n' \
  "$(winpath "$scratch/a b/100%%/setup.exe")")
[ "$(cat "$work/step.bat")" = "$expected" ] ||
  problem "the batch line is $(cat -A "$work/step.bat"), expected $(printf '%s' "$expected" | cat -A)"
[ "$(cat "$work/step.out")" = "$(tr -d '\r' <"$work/step.bat")" ] ||
  problem "run_batch's output is not the program's without CRs: $(cat -A "$work/step.out")"
FAKE_EXIT=3 run_batch_apart apart 10 'C:\Tools\x.exe' '/S' || status=$?
[ "$status" -eq 3 ] || problem "run_batch_apart returned $status, not the program's 3"
[ -f "$work/apart.err" ] && [ "$(cat "$work/apart.out")" = "$(tr -d '\r' <"$work/apart.bat")" ] ||
  problem "run_batch_apart did not keep the program's output apart"
run_batch bare 10 'C:\Tools\x.exe' || problem "run_batch without arguments failed"
[ "$(head -n 1 "$work/bare.bat")" = $'@"C:\\Tools\\x.exe"\r' ] ||
  problem "the batch line without arguments is $(head -n 1 "$work/bare.bat" | cat -A)"

# ---- claim_test_keys: cases of what a prefix holds before a run ----
# Each case: the registry (KEY|VALUE per line, VALUE may be empty), whether
# the claim succeeds, and the registry after it.
run_key='HKEY_CURRENT_USER\Software\Lark Field\Tessary\General'
palm_core='HKEY_CURRENT_USER\Software\U.S. Robotics\Pilot Desktop\Core'
marks='HKEY_CURRENT_USER\Software\Lark Field\Tessary for Palm\Conduits'
others='HKEY_CURRENT_USER\Software\Lark Field\Other Product'
ours_value='    SyncLogFileName    REG_SZ    Z:\tmp\tes_setup_test.Ab12\sync.log'
palm_value='    DesktopPath    REG_SZ    Z:\tmp\tes_setup_test.Ab12\palm'
mark_value='    date    REG_DWORD    0x1'
other_value='    Setting    REG_SZ    kept'
claim_case() {
  local name=$1 before=$2 succeeds=$3 after=$4 status=0
  printf '%s\n' "$before" | grep . | tr '|' '\t' >"$FAKE_REGISTRY" || true
  (claim_test_keys 'tes_setup_test\.') 2>"$scratch/claim.err" || status=$?
  if [ "$succeeds" = yes ] && [ "$status" -ne 0 ]; then
    problem "$name: the claim failed: $(cat "$scratch/claim.err")"
  elif [ "$succeeds" = no ] && [ "$status" -eq 0 ]; then
    problem "$name: the claim went on over someone else's settings"
  fi
  [ "$(tr '\t' '|' <"$FAKE_REGISTRY")" = "$after" ] ||
    problem "$name: the registry after the claim:
$(tr '\t' '|' <"$FAKE_REGISTRY")
expected:
$after"
}
claim_case "an empty prefix" "" yes ""
claim_case "a killed run's keys and marks" "$run_key|$ours_value
$marks|$mark_value
$palm_core|$palm_value" yes ""
claim_case "a killed run's keys beside another product's" "$run_key|$ours_value
$marks|$mark_value
$others|$other_value" no "$others|$other_value"
claim_case "another product's settings only" "$others|$other_value
$palm_core|    Other    REG_SZ    x" no "$others|$other_value
$palm_core|    Other    REG_SZ    x"
claim_case "empty keys only" "$run_key|
$palm_core|" yes ""

[ "$problems" -eq 0 ] || exit 1
echo "wine_test_support_selftest: has, helpers, run_batch and claim_test_keys behave"
