#!/usr/bin/env bash
# Builds Bellcote and runs all its tests: the in-process tests and the
# end-to-end tests on a normal build, then the in-process tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for
# a few seconds (when clang is there). Every stage runs; the
# last line sums them up as "N passed, N failed", and the exit code is not
# zero when anything failed. Nothing hangs the command: each test binary
# names a test that runs past its bound and ends (its watchdog), and a
# binary that outlives its whole bound is killed (SIGKILL; the door traps
# SIGTERM) and counted as failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
reports="$PWD/build/test-reports"
rm -rf "$reports"
mkdir -p "$reports/gtest/ctest" "$reports/gtest/san"
: >"$reports/stages.txt"
stage() { echo "$1 $2 ${3-}" >>"$reports/stages.txt"; }

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build -j"$jobs"
status=$?
stage build "$status"
if [ "$status" -eq 0 ]; then
    (cd build && GTEST_OUTPUT="xml:$reports/gtest/ctest/" ctest --output-on-failure --output-junit "$reports/ctest.xml")
    stage ctest $?
fi

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DBELLCOTE_SANITIZE=ON >/dev/null &&
    cmake --build build-san -j"$jobs" --target bellcote_tests
status=$?
stage san-build "$status"
if [ "$status" -eq 0 ]; then
    GTEST_OUTPUT="xml:$reports/gtest/san/" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        timeout -s KILL 1800 build-san/tests/bellcote_tests
    status=$?
    [ "$status" -eq 137 ] && echo "san: bellcote_tests killed after 1800 s"
    stage san "$status" bellcote_tests
fi

# Each fuzz target for a few seconds from its seeds alone.
rm -rf build-fuzz/quick
FUZZ_RUN_DIR="$PWD/build-fuzz/quick" scripts/fuzz.sh 5
stage fuzz $?

python3 scripts/test_summary.py "$reports"
