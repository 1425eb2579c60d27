#!/usr/bin/env bash
# The example HotSync: builds the native conduit and the stand-in HotSync
# Manager, copies the example handheld (examples/handheld, PDB files) to a
# scratch directory, and runs one whole HotSync through the real conduit
# library against it and the simulated Tessary for Windows, whose changes
# (examples/desktop-scenario.txt) travel back into the handheld outline. The
# outline is printed before and after, and at the end the commands to look
# further (tests/tools/demo_hints_test.sh runs each of them).
# The build's output goes to a log file (shown only when the build fails).
# Environment: TES_BUILD_DIR (default build/native), TES_JOBS (default 2),
# TES_DEMO_DIR (scratch directory, default build/demo; emptied first).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${TES_BUILD_DIR:-build/native}
demo=${TES_DEMO_DIR:-build/demo}
targets=(hotsync tessync pdbdump)

# A fresh Debian machine: install what the native build needs (as root, or
# through sudo).
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null ||
   ! command -v python3 >/dev/null || [ ! -f /usr/include/gtest/gtest.h ] || [ ! -f /usr/include/gmock/gmock.h ] ||
   [ ! -f /usr/include/rapidcheck.h ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    cmake ninja-build g++ googletest libgtest-dev libgmock-dev librapidcheck-dev python3
fi

mkdir -p "$build"
log=$build/demo-build.log
: >"$log"
build_failed() {
  echo "demo: the build failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "First run: building the conduit and the tools first (log: $log)."
  cmake --preset native -B "$build" >>"$log" 2>&1 || build_failed
elif ! cmake --build "$build" --target "${targets[@]}" -- -n 2>/dev/null | grep -q "no work to do"; then
  echo "Bringing the build up to date (log: $log)."
fi
cmake --build "$build" --target "${targets[@]}" -j "${TES_JOBS:-2}" >>"$log" 2>&1 || build_failed

rm -rf "$demo"
mkdir -p "$demo/handheld"
cp examples/handheld/*.PDB "$demo/handheld/"

"$build/bin/hotsync" --conduit "$build/bin/tessync.so" --handheld "$demo/handheld" \
  --work "$demo" --scenario examples/desktop-scenario.txt --show-outline
echo
# Each hint a command that works as printed (paths quoted for the shell).
hint() {
  local command
  command=$(printf '%q ' "${@:2}")
  printf '  %-54s # %s\n' "${command% }" "$1"
}
echo "To look further (the exchange file of the last syncbase is $demo/user/Tessary.ppd):"
hint "the handheld after the HotSync, record by record" "$build/bin/pdbdump" --items "$demo/handheld"
hint "the conduit's log" cat "$build/bin/TYCND.LOG"
hint "other sync types, desktops, scenarios (docs/simulator.md)" "$build/bin/hotsync" --help
