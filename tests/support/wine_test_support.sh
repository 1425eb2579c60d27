# What the shell tests that run Windows programs under Wine share (sourced;
# bash). The caller sources scripts/wine-env.sh first (it gives the test its
# own copy of the prefix), and sets test_name (its messages start with it),
# wine32 and wine64 (the loaders).
#
#   fail TEXT              the test's message on standard error, exit 1
#   winpath PATH           a Linux path as Windows programs name it (Z:...)
#   reg ARGS...            Wine's reg.exe, its output without CRs
#   wine_text ARGS...      a 64-bit Wine command's output without CRs; its
#                          failure ends the test with Wine's error output
#   has [OPTIONS] PATTERN  whether standard input has a line grep matches
#   claim_test_keys PATTERN  takes away the settings a killed run left
#   delete_test_keys       the key clean-up at the end of a run
#   start_helper PID       a background process the clean-up stops
#   helper_ended PID       one that has ended (and was waited for)
#   stop_helpers           stops them (the clean-up calls it)
#   run_batch NAME SECONDS PROGRAM [RAW_ARGUMENTS]  PROGRAM through cmd
#   run_batch_apart ...    the same, standard error apart

fail() {
  echo "$test_name: $*" >&2
  exit 1
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
reg() { "$wine64" reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }
wine_text() {
  local errors output status=0
  errors=$(mktemp -t tes_wine_text.XXXXXX)
  output=$("$wine64" "$@" </dev/null 2>"$errors") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$test_name: '$*' failed in the prefix $WINEPREFIX (exit code $status): $(cat "$errors")" >&2
    rm -f "$errors"
    return 1
  fi
  rm -f "$errors"
  printf '%s' "${output//$'\r'/}"
}

# `producer | grep -q` would stop reading at the first match; the producer
# then dies of SIGPIPE once its output passes the pipe's buffer, and
# pipefail turns a match into a failure. has reads all of its input first.
has() {
  local text
  text=$(cat)
  grep -q "$@" <<<"$text"
}

desktop_key='HKCU\Software\Lark Field'
palm_key='HKCU\Software\U.S. Robotics'
# The product's own settings, which our programs write during a run.
product_key='HKCU\Software\Lark Field\Tessary for Palm'

# registry_values KEY: "KEY<TAB>VALUE LINE" for every value under KEY (a
# default value without data is none).
registry_values() {
  reg query "$1" /s | awk '
    /^HKEY_/ { key = $0; next }
    /^    / && key != "" && $0 !~ /^    \(Default\) +REG_SZ *$/ { print key "\t" $0 }'
}

# claim_test_keys PATTERN: a run of this test that was killed left keys of
# its own in the desktop application's and the Palm Desktop's settings: each
# key holding a value that matches PATTERN (the run's work folder), and with
# them the product's own settings. Those are taken away; every other value
# belongs to someone else: then the test stops and leaves it. Each test
# normally has a fresh copy of the prefix, where there is nothing to claim;
# this matters where a prefix is shared (TES_WINEPREFIX).
claim_test_keys() {
  local pattern=$1 root leftover key found=""
  for root in "$desktop_key" "$palm_key"; do
    while IFS= read -r key; do
      [ -n "$key" ] || continue
      found=yes
      reg delete "$key" /f >/dev/null || fail "cannot delete $key, left by a killed run"
    done <<<"$(registry_values "$root" | grep -- "$pattern" | cut -f1 | sort -u)"
  done
  if [ -n "$found" ] && reg query "$product_key" >/dev/null; then
    reg delete "$product_key" /f >/dev/null || fail "cannot delete $product_key, left by a killed run"
  fi
  for root in "$desktop_key" "$palm_key"; do
    reg query "$root" >/dev/null || continue
    leftover=$(registry_values "$root")
    [ -z "$leftover" ] || fail "the prefix has settings of its own in $root; left alone:
$(cut -f1 <<<"$leftover" | sort -u)"
    # Only empty keys are left (a killed run's, or no one's): nothing is lost.
    reg delete "$root" /f >/dev/null || true
  done
}

# delete_test_keys: the clean-up at the end of a run; claim_test_keys made
# sure nothing else was there.
delete_test_keys() {
  reg delete "$desktop_key" /f >/dev/null || true
  reg delete "$palm_key" /f >/dev/null || true
}

# A background process started by the test (a program that holds libraries
# loaded, say): the clean-up stops it also when a step fails first, so that
# it cannot keep files loaded or the test's time running.
tes_helpers=()
start_helper() { tes_helpers+=("$1"); }
helper_ended() {
  local pid kept=()
  for pid in "${tes_helpers[@]}"; do
    [ "$pid" = "$1" ] || kept+=("$pid")
  done
  tes_helpers=("${kept[@]}")
}
stop_helpers() {
  local pid
  for pid in "${tes_helpers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  tes_helpers=()
}

# run_batch NAME SECONDS PROGRAM [RAW_ARGUMENTS]: PROGRAM (a Linux path, or a
# Windows one) started by cmd from the batch file $work/NAME.bat, as a user's
# command line starts it: the program's path quoted, RAW_ARGUMENTS as they
# stand (NSIS programs need /D= and _?= last and unquoted). A '%' is doubled,
# so that cmd reads it as itself. Its exit code is the program's (124: it did
# not end within SECONDS); its output is in $work/NAME.out without CRs.
# run_batch_apart: the same with standard output in NAME.out and standard
# error in NAME.err.
run_batch() { tes_run_batch together "$@"; }
run_batch_apart() { tes_run_batch apart "$@"; }
tes_run_batch() {
  local streams=$1 name=$2 seconds=$3 program=$4 arguments=${5-} status=0 percent=%
  case "$program" in /*) program=$(winpath "$program") ;; esac
  printf '@"%s"%s\r\n@exit /b %%errorlevel%%\r\n' "${program//"$percent"/%%}" \
    "${arguments:+ ${arguments//"$percent"/%%}}" >"$work/$name.bat"
  if [ "$streams" = apart ]; then
    timeout "$seconds" "$wine64" cmd /c "$(winpath "$work/$name.bat")" </dev/null \
      >"$work/$name.raw" 2>"$work/$name.err.raw" || status=$?
    tr -d '\r' <"$work/$name.err.raw" >"$work/$name.err"
    rm -f "$work/$name.err.raw"
  else
    timeout "$seconds" "$wine64" cmd /c "$(winpath "$work/$name.bat")" </dev/null \
      >"$work/$name.raw" 2>&1 || status=$?
  fi
  tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
  rm -f "$work/$name.raw"
  return "$status"
}
