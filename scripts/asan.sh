#!/usr/bin/env bash
# Builds the native tree with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (preset "native-asan": every finding stops the
# program that has it) and runs the whole native suite there.
# Environment: TES_JOBS (build jobs, default 2), TES_TEST_TIMEOUT (seconds
# per test, default 300: the sanitizers make every test slower).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${TES_JOBS:-2}
timeout=${TES_TEST_TIMEOUT:-300}

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake --preset native-asan "${launcher[@]}" >/dev/null || exit 1
cmake --build --preset native-asan -j "$jobs" || exit 1
ctest --preset native-asan -j "$jobs" --timeout "$timeout" --no-tests=error
