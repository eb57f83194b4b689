#!/usr/bin/env bash
# Builds Bellcote and pages the sysop on a fresh copy of the example node
# (examples/node1, copied to build-run/node1), in this terminal.
#   scripts/run.sh           LOCAL: the sysop at the keyboard
#   scripts/run.sh --telnet PORT [args]
#                            a caller start (JOHN DOE of the example's
#                            PCBOARD.SYS, logged on now) whose caller comes
#                            by telnet: the door waits on 127.0.0.1:PORT
#                            for one caller (telnet localhost PORT) and
#                            takes it as COM1 of the example node; any
#                            other arguments go after the two paths
#   scripts/run.sh -         the same on port 2323
set -euo pipefail
line=()
if [ "${1-}" = --telnet ]; then
    [ $# -ge 2 ] || { echo "usage: scripts/run.sh --telnet PORT [arguments]" >&2; exit 2; }
    line=(--com1 "listen:127.0.0.1:$2")
    shift 2
    [ $# -gt 0 ] || set -- -
fi
cd "$(dirname "$0")/.."
scripts/deps.sh build

jobs=$(nproc 2>/dev/null || echo 2)
echo "building bellcote and pcbsys in build-run ..."
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBELLCOTE_TESTS=OFF >/dev/null
cmake --build build-run -j"$jobs" --target bellcote pcbsys

if [ $# -eq 0 ]; then set -- LOCAL; fi
node="$PWD/build-run/node1"
rm -rf "$node"
cp -r examples/node1 "$node"
last="${*: -1}"
if [ "$last" != LOCAL ]; then
    hour=$(date +%H) minute=$(date +%M)
    build-run/tools/pcbsys set-sys "$node/PCBOARD.SYS" \
        "sys_logon_minute=$((10#$hour * 60 + 10#$minute))" "sys_logon_time=$hour:$minute"
    [ ${#line[@]} -gt 0 ] || line=(--com1 "listen:127.0.0.1:2323")
fi
export BELLCOTE_DRIVE_C="$node"
cd "$node"
exec "$OLDPWD/build-run/bellcote" ${line[@]+"${line[@]}"} 'C:\BELLCOTE.CFG' 'C:\' "$@"
