#!/usr/bin/env bash
# A long run of the registration model: many processes side by side, each on
# a seed of its own and one of the four parts, until TOTAL sequences have
# kept the promise or one has broken it.
#
#   scripts/model-long-run.sh [TOTAL] [FIRST_SEED]
#
# TOTAL defaults to 1000000, FIRST_SEED to 1; TES_JOBS processes (default:
# the number of cores) share the sequences equally. It builds the release
# preset's model program first. Each process's log is kept in the work folder
# it names; the first counterexample of a failing process is printed with the
# RC_PARAMS that repeat it. Exit code 0 only when every sequence kept the
# promise.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
total=${1:-1000000}
first_seed=${2:-1}
jobs=${TES_JOBS:-$(nproc)}
per_process=$(((total + jobs - 1) / jobs))
program="$root/build/native-release/bin/registration_model_tests"

work=$(mktemp -d "${TMPDIR:-/tmp}/tes-model-long-run.XXXXXX")
cd "$root"
if ! { cmake --preset native-release && cmake --build --preset native-release \
  --target registration_model_tests -j "$jobs"; } >"$work/build.log" 2>&1; then
  tail -n 30 "$work/build.log"
  echo "model long run: the model program did not build (log: $work/build.log)" >&2
  exit 1
fi
echo "model long run: $jobs processes of $per_process sequences, seeds $first_seed.." \
  "$((first_seed + jobs - 1)), logs in $work"
start=$(date +%s)
pids=()
for ((i = 0; i < jobs; i++)); do
  seed=$((first_seed + i))
  part=$((i % 4 + 1))
  RC_PARAMS="seed=$seed max_success=$per_process" "$program" \
    --gtest_filter="*Sequence$part" >"$work/seed-$seed-part-$part.log" 2>&1 &
  pids+=("$!")
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=$((failed + 1))
done
seconds=$(($(date +%s) - start))

kept=0
for log in "$work"/*.log; do
  count=$(sed -n 's/.*part [0-9]*: \([0-9]*\) sequences .*/\1/p' "$log")
  kept=$((kept + ${count:-0}))
done
echo "model long run: $kept sequences kept the promise in $seconds s;" \
  "$failed of $jobs processes found a counterexample"
for log in "$work"/*.log; do
  grep -q "Falsifiable" "$log" || continue
  echo "--- $(basename "$log" .log):"
  sed -n '/^Falsifiable/,/^what happened/p' "$log" | grep -v '^$' | head -n 20
  grep -o 'RC_PARAMS="reproduce=[^"]*"' "$log" | head -n 1
done
[ "$failed" -eq 0 ]
