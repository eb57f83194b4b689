#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them side by side, each for SECONDS.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (default 60 s, every target)
# Corpora grow in build-fuzz/corpus/TARGET; an input that fails is kept in
# build-fuzz/artifacts/TARGET/ and the run's log in build-fuzz/logs/TARGET.log
# (FUZZ_RUN_DIR=DIR: in DIR instead).
# With KEEP_GOING=1 a target goes on after a failing input (libFuzzer's fork
# mode) and keeps every one it finds. Without clang the targets are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

secs=${1:-60}
[ $# -gt 0 ] && shift
all=(pcboard_sys pcboard_dat door_config display_file security macros key_decoder telnet_keys dropfile)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; the fuzz targets are skipped"
  exit 0
fi

jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBELLCOTE_TESTS=OFF -DBELLCOTE_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_targets >/dev/null

# Absolute paths: the targets run in a folder of their own.
top=$PWD
out=${FUZZ_RUN_DIR:-$top/build-fuzz}
more=()
[ "${KEEP_GOING:-0}" = 1 ] && more=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
pids=()
for t in "${targets[@]}"; do
  rm -rf "$out/artifacts/$t"
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t" "$out/logs"
  # libFuzzer bounds each input; the kill bounds a target that does not end.
  timeout -s KILL $((secs + 300)) "$top/build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=30 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 "${more[@]}" -artifact_prefix="$out/artifacts/$t/" \
    "$out/corpus/$t" "$top/tests/fuzz/seeds/$t" >"$out/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  found=$(find "$out/artifacts/$t" -type f | wc -l)
  if [ $status -eq 0 ] && [ "$found" -eq 0 ]; then
    runs=$(grep -oE 'number_of_executed_units: [0-9]+' "$out/logs/$t.log" | grep -oE '[0-9]+$' | tail -1 || true)
    [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$out/logs/$t.log" | tail -1 | tr -d '#')
    echo "fuzz $t: clean, $runs inputs in ${secs}s"
  else
    failed=1
    [ $status -eq 137 ] && echo "fuzz $t: killed after $((secs + 300)) s"
    echo "fuzz $t: FAILED, $found failing inputs in $out/artifacts/$t (log $out/logs/$t.log)"
    grep -E 'FUZZ FAULT|ERROR: |runtime error|SUMMARY|Test unit written' "$out/logs/$t.log" | head -5 | sed 's/^/    /'
  fi
done
exit $failed
