#!/bin/sh
# Checks the layering of src/ by its #include lines:
#   library (core, platform, config, plugin, data, telemetry, app) < term, model
#   term, model < ui (the views) < tui (the program)
# the terminal layer reaches the system only through platform/, the sampler's
# readings do not depend on the plugin host, and no two modules include each
# other in a cycle.
# Usage: check_includes.sh SRC_DIR. Prints every include that goes the wrong
# way as "file:line: include".
src=${1:?usage: check_includes.sh SRC_DIR}
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
status=0

# forbid FOLDER PATTERN [WHY]: no file under SRC/FOLDER includes a line matching PATTERN.
forbid() {
    [ -d "$src/$1" ] || return 0
    found=$(grep -rnE "$include($2)" "$src/$1" \
        --include='*.hpp' --include='*.cpp' --include='*.h' --include='*.c')
    if [ -n "$found" ]; then
        printf '%s\n' "$found"
        [ -n "${3:-}" ] && printf '  (%s)\n' "$3"
        status=1
    fi
}

for library in core platform config plugin data telemetry app; do
    forbid "$library" '"(term|model|ui|tui)/'
done
forbid term '"(model|ui|tui)/'
forbid model '"(term|ui|tui)/'
forbid ui '"tui/'
forbid term '<(unistd\.h|termios\.h|poll\.h|signal\.h|csignal|fcntl\.h|sys/)' \
    'the terminal reaches the system through platform/ only'
forbid data '"plugin/' 'the sampler takes its plugin step from the program'

# One edge per module that includes another; tsort names a cycle among them.
edges=$(for dir in "$src"/*/; do
    module=$(basename "$dir")
    grep -rhoE "$include\"[A-Za-z0-9_]+/" "$dir" | sed -E 's/.*"([A-Za-z0-9_]+)\/$/\1/' | sort -u |
        while read -r other; do
            if [ "$other" != "$module" ] && [ -d "$src/$other" ]; then echo "$module $other"; fi
        done
done)
cycle=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null)
if [ -n "$cycle" ]; then
    printf 'the modules include each other in a cycle:\n%s\n' "$cycle"
    status=1
fi

[ "$status" -eq 0 ] || echo "includes above go against the layers" >&2
exit "$status"
