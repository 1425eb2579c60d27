#!/usr/bin/env bash
# What the fuzz targets reach: builds them with clang's source-based coverage
# (build/fuzz-coverage, the fuzz preset's settings plus
# -fprofile-instr-generate -fcoverage-mapping), runs each named target for
# TES_FUZZ_SECONDS seconds (default 20) from its seed corpus into a fresh work
# folder, and prints the lines of the named sources with their execution
# counts (llvm-cov show; a count of 0 is a line no input reached).
#   scripts/fuzz-coverage.sh exchange_file TY_Conduit/archive.cpp
#   TES_FUZZ_SECONDS=60 scripts/fuzz-coverage.sh "hotsync item_record" TY_Conduit/sync_monitor.cpp
# Arguments: the targets (one word, or several in quotes), then the sources.
# Environment: TES_JOBS (build jobs, default 2), TES_FUZZ_SECONDS.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz-coverage.sh TARGETS SOURCE..." >&2
  exit 64
fi
read -r -a targets <<<"$1"
shift
seconds=${TES_FUZZ_SECONDS:-20}
jobs=${TES_JOBS:-2}
build=build/fuzz-coverage
coverage=(-fprofile-instr-generate -fcoverage-mapping)

cmake --preset fuzz -B "$build" -DCMAKE_CXX_FLAGS="${coverage[*]}" -DCMAKE_C_FLAGS="${coverage[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${coverage[*]}" >/dev/null || exit 1
programs=()
for target in "${targets[@]}"; do
  cmake --build "$build" --target "fuzz_$target" -j "$jobs" >/dev/null || exit 1
  programs+=("$build/bin/fuzz_$target")
done

profiles=$build/profiles
rm -rf "$profiles" "$build/work"
mkdir -p "$profiles"
for target in "${targets[@]}"; do
  work=$build/work/$target
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048)
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
  LLVM_PROFILE_FILE="$profiles/$target.profraw" \
    "$build/bin/fuzz_$target" "${options[@]}" "$work" "fuzz/corpus/$target" \
    >"$build/$target.log" 2>&1 || {
    echo "fuzz-coverage.sh: fuzz_$target stopped with a finding; see $build/$target.log" >&2
    exit 1
  }
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$build/fuzz.profdata" || exit 1
objects=()
for program in "${programs[@]:1}"; do objects+=(-object "$program"); done
llvm-cov show "${programs[0]}" "${objects[@]}" -instr-profile="$build/fuzz.profdata" \
  -show-line-counts-or-regions "$@"
