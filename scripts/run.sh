#!/usr/bin/env bash
# Builds Bellcote and pages the sysop on the example node, LOCAL, in this
# terminal. Extra arguments replace the default ones after the two paths,
# e.g. scripts/run.sh (a caller start) or scripts/run.sh LOCAL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBELLCOTE_TESTS=OFF >/dev/null
cmake --build build-run -j"$jobs" --target bellcote >/dev/null

node="$PWD/examples/node1"
export BELLCOTE_DRIVE_C="$node"
cd "$node"
if [ $# -eq 0 ]; then set -- LOCAL; fi
exec "$OLDPWD/build-run/bellcote" 'C:\BELLCOTE.CFG' 'C:\' "$@"
