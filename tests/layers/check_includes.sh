#!/bin/sh
# Fails when a layer of the terminal program includes a layer above it:
#   library (core, platform, config, plugin, data, telemetry) < term, model
#   term, model < ui (the views) < tui (the program)
# Usage: check_includes.sh SRC_DIR. Prints every include that goes the wrong
# way as "file:line: include".
src=${1:?usage: check_includes.sh SRC_DIR}
status=0

# forbid FOLDER PATTERN: no file under SRC/FOLDER includes "PATTERN...".
forbid() {
    [ -d "$src/$1" ] || return 0
    found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($2)/" "$src/$1" \
        --include='*.hpp' --include='*.cpp' --include='*.h' --include='*.c')
    if [ -n "$found" ]; then
        printf '%s\n' "$found"
        status=1
    fi
}

for library in core platform config plugin data telemetry; do
    forbid "$library" 'term|model|ui|tui'
done
forbid term 'model|ui|tui'
forbid model 'term|ui|tui'
forbid ui 'tui'

[ "$status" -eq 0 ] || echo "includes above go against the layers" >&2
exit "$status"
