#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan; preset "fuzz") and
# runs each for TES_FUZZ_SECONDS seconds (default 20) on its seed corpus and
# dictionary. Any finding (crash, sanitizer report, violated property, leak,
# timeout) fails the run; the input that shows it is kept in
# build/fuzz/artifacts/. New inputs go to build/fuzz/work/<target>/, never
# into the seed corpus in the repository.
#   scripts/fuzz.sh                       every target, 20 s each
#   TES_FUZZ_SECONDS=600 scripts/fuzz.sh  every target, 10 min each
#   scripts/fuzz.sh sync_log header_record   only these targets
# Environment: TES_JOBS (build jobs, default 2), TES_FUZZ_SECONDS.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${TES_FUZZ_SECONDS:-20}
jobs=${TES_JOBS:-2}

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake --preset fuzz "${launcher[@]}" >/dev/null || exit 1
cmake --build --preset fuzz -j "$jobs" || exit 1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
failed=()
for target in "${targets[@]}"; do
  program=build/fuzz/bin/fuzz_$target
  if [ ! -x "$program" ]; then
    echo "fuzz.sh: no fuzz target $target" >&2
    failed+=("$target")
    continue
  fi
  work=build/fuzz/work/$target
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/$target-")
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
  echo "==== fuzz_$target ($seconds s)"
  log=build/fuzz/$target.log
  "$program" "${options[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1
  status=$?
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$log"
  if [ $status -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz_$target: FINDING (exit $status), input kept in $artifacts/"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets ran $seconds s each without a finding"
