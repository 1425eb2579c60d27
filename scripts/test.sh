#!/usr/bin/env bash
# The project's test command: configures and builds the presets and runs all
# their tests.
#   native     Linux build against the simulated platform: every unit and
#              end-to-end test.
#   windows    the 32-bit deliverables: PE checks of their exports and imports,
#              and the Windows test programs under Wine.
#   windows64  only where this machine cannot execute 32-bit x86 code (some
#              virtual machines cannot): the same sources built 64-bit, so the
#              Windows test programs still run, under 64-bit Wine.
# Everything runs even after a failure; the exit code is non-zero if any step
# failed. Environment: TES_JOBS (build jobs, default 2), TES_TEST_TIMEOUT
# (seconds per test, default 120), TES_WINDOWS64=1 (build and run windows64
# even where 32-bit code runs).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${TES_JOBS:-2}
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

# ---- native ----
step "native build" build native
step "native tests" ctest --preset native --timeout "$timeout" --no-tests=error
step "native asan" "$root/scripts/asan.sh"
step "fuzz" "$root/scripts/fuzz.sh"

# ---- Windows ----
source "$root/scripts/wine-env.sh"
step "windows build" build windows

wine_ready=0
if step "wine prefix" "$root/scripts/setup-wine.sh"; then
  # Wine's background processes must not inherit ctest's pipes: start and warm
  # the server first, and stop it at the end whatever happens.
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  trap 'exit 130' INT TERM
  # (wineserver -p fails when a server of the prefix already runs: that is fine)
  if step "wine server" bash -c 'wineserver -p 2>/dev/null; "$0" cmd /c exit' \
       "$root/scripts/wine-run.sh"; then
    wine_ready=1
  fi
fi

run32=0
tes_can_run_32bit && run32=1
if [ $run32 = 0 ]; then
  echo
  echo "NOTE: this machine cannot execute 32-bit x86 code: the 32-bit Windows test"
  echo "      programs are reported as skipped here; the windows64 build runs them."
fi
if [ $wine_ready = 1 ] || [ $run32 = 0 ]; then
  step "windows tests" ctest --preset windows --timeout "$timeout"
else
  step "windows tests (no Wine)" ctest --preset windows --timeout "$timeout" -LE wine
fi

if [ $run32 = 0 ] || [ "${TES_WINDOWS64:-0}" = 1 ]; then
  step "windows64 build" build windows64
  if [ $wine_ready = 1 ]; then
    step "windows64 tests" ctest --preset windows64 --timeout "$timeout" -LE pe
  else
    failed+=("windows64 tests (Wine not ready)")
  fi
fi

echo
echo "==== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all steps passed"
