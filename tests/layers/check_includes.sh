#!/bin/sh
# Checks the layering of src/ by its #include lines:
#   library (core, platform, config, plugin, data, telemetry, app) < term, model
#   term, model < ui (the views) < tui (the program)
# the terminal layer, the interface state and the views reach the system only
# through platform/ (no POSIX or Windows header), the sampler's readings do
# not depend on the plugin host, and no two modules include each other in a
# cycle. Given the unit tests' folder too, their tests keep to the same
# layers: the terminal layer's and the model's tests build nothing above
# them, the views' tests no App.
# Usage: check_includes.sh SRC_DIR [UNIT_TESTS_DIR]. Prints every include that
# goes the wrong way as "file:line: include".
src=${1:?usage: check_includes.sh SRC_DIR [UNIT_TESTS_DIR]}
tests=${2:-}
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
status=0

# forbid_in ROOT FOLDER PATTERN [WHY]: no file under ROOT/FOLDER includes a
# line matching PATTERN.
forbid_in() {
    [ -d "$1/$2" ] || return 0
    found=$(grep -rnE "$include($3)" "$1/$2" \
        --include='*.hpp' --include='*.cpp' --include='*.h' --include='*.c')
    if [ -n "$found" ]; then
        printf '%s\n' "$found"
        [ -n "${4:-}" ] && printf '  (%s)\n' "$4"
        status=1
    fi
}
forbid() { forbid_in "$src" "$@"; }

for library in core platform config plugin data telemetry app; do
    forbid "$library" '"(term|model|ui|tui)/'
done
forbid term '"(model|ui|tui)/'
forbid model '"(term|ui|tui)/'
forbid ui '"tui/'
system='<(unistd\.h|termios\.h|poll\.h|signal\.h|csignal|fcntl\.h|sys/|dlfcn\.h|pthread\.h|windows\.h|win[a-z0-9_]*\.h|[a-z0-9_]*api\.h|io\.h|conio\.h|tlhelp32\.h|psapi\.h|shlobj\.h)'
for layer in term model ui; do
    forbid "$layer" "$system" 'the terminal program reaches the system through platform/ only'
done
forbid data '"plugin/' 'the sampler takes its plugin step from the program'

if [ -n "$tests" ]; then
    forbid_in "$tests" term '"(unit/)?(model|ui|tui)/' "the terminal layer's tests build nothing above it"
    forbid_in "$tests" model '"(unit/)?(term|ui|tui)/' "the model's tests build only the interface state"
    forbid_in "$tests" ui '"(unit/)?tui/' "the views' tests build no App"
fi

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
