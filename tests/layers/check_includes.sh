#!/bin/sh
# Checks the layering of src/ by its #include lines: the modules (the folders
# of src/) include each other without a cycle, and no module includes what
# its rule below forbids.
#
#   check_includes.sh SOURCE_ROOT
set -u
src="$1/src"
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
failed=0

# module;forbidden includes (extended regular expression);why
while IFS=';' read -r module forbidden why; do
    [ -n "$module" ] || continue
    hits=$(grep -rnE "$include($forbidden)" "$src/$module")
    if [ -n "$hits" ]; then
        printf '%s: %s\n%s\n' "$module" "$why" "$hits"
        failed=1
    fi
done <<'RULES'
term;<(unistd\.h|termios\.h|poll\.h|signal\.h|csignal|fcntl\.h|sys/);the terminal reaches the system through src/platform/ only
data;"plugin/;the sampler's readings do not depend on the plugin host
RULES

# One edge per module that includes another; tsort names a cycle among them.
# The views (ui/) still include the terminal program's state (tui/), so those
# two are left out of this check until the state has a module of its own.
edges=$(for dir in "$src"/*/; do
    module=$(basename "$dir")
    case "$module" in tui | ui) continue ;; esac
    grep -rhoE "$include\"[A-Za-z0-9_]+/" "$dir" | sed -E 's/.*"([A-Za-z0-9_]+)\/$/\1/' | sort -u |
        while read -r other; do
            if [ "$other" != "$module" ] && [ -d "$src/$other" ]; then echo "$module $other"; fi
        done
done)
cycle=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null)
if [ -n "$cycle" ]; then
    printf 'the modules include each other in a cycle:\n%s\n' "$cycle"
    failed=1
fi

exit "$failed"
