#!/usr/bin/env bash
# The example HotSync: builds the native conduit and the stand-in HotSync
# Manager, copies the example handheld (examples/handheld, PDB files) to a
# scratch directory, and runs one whole HotSync through the real conduit
# library against it and the simulated Tessary for Windows, whose changes
# (examples/desktop-scenario.txt) travel back into the handheld outline. The
# outline is printed before and after.
# Environment: TES_BUILD_DIR (default build/native), TES_JOBS (default 2),
# TES_DEMO_DIR (scratch directory, default build/demo; emptied first).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${TES_BUILD_DIR:-build/native}
demo=${TES_DEMO_DIR:-build/demo}

# A fresh Debian machine: install what the native build needs (as root, or
# through sudo).
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null ||
   [ ! -f /usr/include/gtest/gtest.h ] || [ ! -f /usr/include/gmock/gmock.h ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    cmake ninja-build g++ googletest libgtest-dev libgmock-dev
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset native -B "$build"
fi
cmake --build "$build" --target hotsync tessync pdbdump -j "${TES_JOBS:-2}"

rm -rf "$demo"
mkdir -p "$demo/handheld"
cp examples/handheld/*.PDB "$demo/handheld/"

"$build/bin/hotsync" --conduit "$build/bin/tessync.so" --handheld "$demo/handheld" \
  --work "$demo" --scenario examples/desktop-scenario.txt --show-outline
echo
echo "The handheld after the HotSync: $demo/handheld (see it with $build/bin/pdbdump --items)."
echo "The exchange file of the last syncbase: $demo/user/Tessary.ppd;"
echo "the conduit's log: $build/bin/TYCND.LOG."
