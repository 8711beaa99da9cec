#!/bin/bash
# Checks the layers of docs/architecture.md against the code: the table there lists sweep/src's folders in order,
# and a file of a folder includes only its own folder and the folders listed before it, so no include runs back up
# the layers. Every file's folder and every included folder must be in the table.
#
# include_order.sh ARCHITECTURE_MD SRC_DIR
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 ARCHITECTURE_MD SRC_DIR" >&2
    exit 2
fi
doc=$1
src=$2

# The table's rows in order: "| `base/` | ..." gives base; "| `main.cpp` | ..." gives main.cpp.
layers=$(sed -n -e 's/^| `\([A-Za-z0-9_]*\)\/` |.*/\1/p' -e 's/^| `\(main\.cpp\)` |.*/\1/p' "$doc")
if [[ $(wc -l <<<"$layers") -lt 3 ]]; then
    echo "$doc: no table of layers found (rows such as | \`base/\` | ...)" >&2
    exit 1
fi

cd "$src"
mapfile -d '' files < <(find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)
if [[ ${#files[@]} -eq 0 ]]; then
    echo "$src: no source files" >&2
    exit 1
fi
awk -v layers="$layers" '
BEGIN {
    count = split(layers, names, "\n")
    for (i = 1; i <= count; ++i) {
        rank[names[i]] = i
    }
    bad = 0
    checked = 0
}
FNR == 1 {
    path = FILENAME
    sub(/^\.\//, "", path)
    folder = path
    if (index(folder, "/") > 0) {
        sub(/\/.*/, "", folder)
    }
    if (!(folder in rank)) {
        printf "%s: its folder %s is not in the table of layers\n", path, folder
        bad = 1
    }
}
/^[ \t]*#[ \t]*include[ \t]*"/ {
    included = $0
    sub(/^[^"]*"/, "", included)
    sub(/".*/, "", included)
    if (index(included, "/") == 0) {
        printf "%s:%d: #include \"%s\" names no folder\n", path, FNR, included
        bad = 1
        next
    }
    target = included
    sub(/\/.*/, "", target)
    ++checked
    if (!(target in rank)) {
        printf "%s:%d: #include \"%s\": folder %s is not in the table of layers\n", path, FNR, included, target
        bad = 1
    } else if ((folder in rank) && rank[target] > rank[folder]) {
        printf "%s:%d: #include \"%s\" runs up the layers: %s/ is listed after %s/\n", path, FNR, included,
               target, folder
        bad = 1
    }
}
END {
    if (checked == 0) {
        print "no #include found to check"
        bad = 1
    }
    if (!bad) {
        printf "%d includes follow the %d layers\n", checked, count
    }
    exit bad
}' "${files[@]}"
