#!/usr/bin/env bash
# Runs the real program, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, over RUNS randomly damaged copies of the
# example node (default 2000), in as many shards at once as there are
# processors. Every run must end with 0 or 99, and a fatal exit must leave
# the interface files as they were; a failing run keeps its node folder
# and names its seed. Usage: scripts/mutate.sh [RUNS] [FIRST_SEED]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-2000}
first=${2:-1000}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target bellcote_e2e >/dev/null
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DBELLCOTE_SANITIZE=ON >/dev/null
cmake --build build-san -j"$jobs" --target bellcote >/dev/null

logs=build/mutate-logs
mkdir -p "$logs"
per=$(( (runs + jobs - 1) / jobs ))
pids=()
for ((j = 0; j < jobs; ++j)); do
  BELLCOTE_MUTATE_BIN="$PWD/build-san/bellcote" BELLCOTE_MUTATE_RUNS=$per BELLCOTE_MUTATE_SEED=$((first + j * per)) \
    build/tests/bellcote_e2e --gtest_filter='MutatedNode.*' >"$logs/shard$j.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((j = 0; j < jobs; ++j)); do
  wait "${pids[$j]}" || failed=1
done
grep -h '^mutated node:' "$logs"/shard*.log | awk '{r+=$3; o+=$5; f+=$7; t+=$9} END {printf "mutated node: %d runs, %d orderly, %d fatal, %d ended by SIGTERM\n", r, o, f, t}'
if [ $failed -ne 0 ]; then
  grep -h -A4 '^seed ' "$logs"/shard*.log || true
  echo "mutated node: FAILED (logs in $logs)"
fi
exit $failed
