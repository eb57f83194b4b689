#!/usr/bin/env bash
# Rebuilds the PCBoard files of the example node (examples/node1) from the
# readable sources in tools/node1: PCBOARD.SYS and USERS with pcbsys,
# PCBOARD.DAT with DOS line ends.
#   tools/make-node1.sh [PATH-OF-PCBSYS]
set -euo pipefail
cd "$(dirname "$0")/.."
pcbsys=${1:-}
if [ -z "$pcbsys" ]; then
    cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBELLCOTE_TESTS=OFF >/dev/null
    cmake --build build-run --target pcbsys >/dev/null
    pcbsys=build-run/tools/pcbsys
fi
node=examples/node1
"$pcbsys" make-sys tools/node1/PCBOARD.SYS.txt "$node/PCBOARD.SYS"
"$pcbsys" make-users tools/node1/USERS.txt "$node/USERS"
sed 's/$/\r/' tools/node1/PCBOARD.DAT.txt > "$node/PCBOARD.DAT"
