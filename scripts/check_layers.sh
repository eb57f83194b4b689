#!/usr/bin/env bash
# The door's folders in layers, from the bottom; folders on one line form
# one layer. No file under src/ includes a header of a higher layer, except
# a part's *_state.h (state is data; calls go down only). The programs
# beside the door (tools/) stand above it; nothing in src/ includes them.
#   scripts/check_layers.sh          fails (exit 1) on each upward include,
#                                    and when the list in README.md or
#                                    docs/codemap.md is not the table
#   scripts/check_layers.sh --table  prints who includes whom, per folder
set -uo pipefail
cd "$(dirname "$0")/.."

LAYERS=(
    "platform"
    "runtime"
    "pcbfiles"
    "serial"
    "display input"
    "dispfile fileserv"
    "console"
    "lifecycle"
    "door"
)

declare -A rank
for i in "${!LAYERS[@]}"; do
    for folder in ${LAYERS[$i]}; do rank[$folder]=$i; done
done

# "file included" pairs of src/, the include given from src/.
includes() {
    grep -rHo --include='*.cpp' --include='*.h' '^#include "[^"]*"' src |
        sed 's|^\([^:]*\):#include "\(.*\)"$|\1 \2|'
}

# The folders that the files of folder $1 include, but itself: those whose
# headers it calls, or (with "state") those whose state alone it reads.
used_by() {
    includes | awk -v f="src/$1/" -v want="$2" 'index($1, f) == 1 {
        split($2, p, "/"); if ($2 ~ /_state\.h$/) s[p[1]] = 1; else c[p[1]] = 1
    } END {
        if (want == "state") { for (k in s) if (!(k in c)) print k } else for (k in c) print k
    }' | grep -vx "$1" | sort | sed 's|.*|`&/`|' | paste -sd, - | sed 's/,/, /g'
}

table() {
    for layer in "${LAYERS[@]}"; do
        for folder in $layer; do
            calls=$(used_by "$folder" calls)
            state=$(used_by "$folder" state)
            echo "- \`$folder/\` calls ${calls:-only itself}${state:+; reads the state of $state}"
        done
    done
}

if [ "${1-}" = "--table" ]; then
    table
    exit 0
fi

bad=0
while read -r file inc; do
    from=${file#src/}; from=${from%%/*}
    to=${inc%%/*}
    if [ "$inc" = "$to" ]; then
        echo "$file: #include \"$inc\" names no folder"; bad=1; continue
    fi
    if [ -z "${rank[$to]+x}" ]; then
        echo "$file: #include \"$inc\" is outside the door's layers"; bad=1; continue
    fi
    [ -n "${rank[$from]+x}" ] || { echo "$file: the folder $from has no layer"; bad=1; continue; }
    case $inc in *_state.h) continue ;; esac
    if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
        echo "$file: #include \"$inc\" runs upward ($from below $to)"; bad=1
    fi
done < <(includes)
# The README's list and the code map's are this table.
for doc in README.md docs/codemap.md; do
    if ! diff <(table) <(grep -E '^- `[a-z]+/` calls ' "$doc") >/dev/null; then
        echo "$doc: its list of who includes whom differs from scripts/check_layers.sh --table"
        bad=1
    fi
done
[ "$bad" -eq 0 ] && echo "layers: no upward include, and the README and the code map agree"
exit "$bad"
