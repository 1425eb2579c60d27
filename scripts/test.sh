#!/usr/bin/env bash
# The project's test command: configures and builds the presets and runs all
# their tests.
#   format     every tracked C and C++ file as .clang-format writes it
#              (scripts/check-format.sh; --fix formats them).
#   native     Linux build against the simulated platform: every unit and
#              end-to-end test.
#   windows    the 32-bit deliverables: PE checks of their exports and imports,
#              and every Windows test program under 32-bit Wine.
# Everything runs even after a failure; the exit code is non-zero if any step
# failed. Environment: TES_JOBS (build jobs, default 2; Windows tests run side
# by side, as many as TES_JOBS or else the machine's cores), TES_TEST_TIMEOUT
# (seconds per test, default 120).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${TES_JOBS:-2}
# Each Wine test has its own copy of the prefix and its own Wine server
# (scripts/wine-env.sh), so they need not wait for each other.
test_jobs=${TES_JOBS:-$(nproc)}
timeout=${TES_TEST_TIMEOUT:-120}

failed=()
summary=()
# step NAME COMMAND...: runs and times one step, remembering a failure.
step() {
  local name=$1
  shift
  echo
  echo "==== $name"
  local started=$SECONDS
  "$@" </dev/null
  local status=$?
  local took=$((SECONDS - started))
  if [ $status -ne 0 ]; then
    failed+=("$name")
    summary+=("$(printf '%-28s %5d s  FAILED (exit %d)' "$name" "$took" "$status")")
  else
    summary+=("$(printf '%-28s %5d s  ok' "$name" "$took")")
  fi
  return $status
}

# build PRESET: configure and build all that builds (ninja -k 0), so that the
# tests of the parts that built still run after one part failed.
build() {
  cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs" -- -k 0
}

# The 32-bit route and the Wine prefix take minutes to make the first time and
# need little CPU: made in the background while the native tree builds.
mkdir -p "$root/build"
route_log="$root/build/wine32-setup.log"
"$root/scripts/wine32.sh" setup >"$route_log" 2>&1 </dev/null &
route_pid=$!
# wait_for_route: the background setup's result, with its output.
wait_for_route() {
  local status=0
  wait "$route_pid" || status=$?
  cat "$route_log"
  return $status
}

# ---- format ----
step "format" "$root/scripts/check-format.sh"

# ---- native ----
step "native build" build native
step "native tests" ctest --preset native --timeout "$timeout" --no-tests=error
step "native asan" "$root/scripts/asan.sh"
step "fuzz" "$root/scripts/fuzz.sh"

# ---- Windows ----
# Every Windows test program is 32-bit code and runs under 32-bit Wine: where
# this machine cannot execute 32-bit code itself, inside the emulation of
# scripts/wine32.sh (one namespace for the whole run; each test's own prefix
# and Wine server inside it).
source "$root/scripts/wine-env.sh"
step "windows build" build windows
echo
echo "32-bit code runs here: $("$root/scripts/wine32.sh" mode)"
if step "wine route" wait_for_route; then
  step "windows tests" "$root/scripts/wine32.sh" run \
    ctest --preset windows -j "$test_jobs" --timeout "$timeout" --no-tests=error
else
  step "windows tests (no Wine)" ctest --preset windows -j "$test_jobs" --timeout "$timeout" -LE wine
  failed+=("windows tests under Wine (route not ready)")
fi

echo
echo "==== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all steps passed"
