#!/usr/bin/env bash
# Builds Bellcote and runs all its tests: the in-process tests and the
# end-to-end tests on a normal build, then the in-process tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure)

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DBELLCOTE_SANITIZE=ON >/dev/null
cmake --build build-san -j"$jobs" --target bellcote_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-san/tests/bellcote_tests
