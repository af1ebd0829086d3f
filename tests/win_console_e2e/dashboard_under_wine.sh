#!/bin/sh
# velto-tui.exe under wine, in a tmux pane of its own at 160x45: the
# dashboard comes up with real CPU and memory figures, a chart key and the
# process view's search work, and q gives the console back as it was and
# saves settings.toml in the roaming folder.
# Usage: dashboard_under_wine.sh VELTO_TUI_EXE WINEPREFIX
set -u
exe=$1
export WINEPREFIX=$2
work=$(mktemp -d)
socket="velto-win-console-$$"
roaming="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/velto"
failures=0

pane() { tmux -L "$socket" "$@"; }
screen() { pane capture-pane -p -t velto; }
fail() {
    echo "FAIL: $1"
    echo "--- screen ---"
    screen
    failures=$((failures + 1))
}
# Waits up to $2 seconds (default 30) for the screen to show $1 (an extended regex).
shows() {
    tries=$((${2:-30} * 5))
    while [ "$tries" -gt 0 ]; do
        screen | grep -Eq -- "$1" && return 0
        sleep 0.2
        tries=$((tries - 1))
    done
    return 1
}
# One key at a time: wine's console reads a burst of escape sequences as one.
key() {
    pane send-keys -t velto "$@"
    sleep 0.3
}
cleanup() {
    pane kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The telemetry question was answered before; the previous run's saved
# choices are gone.
mkdir -p "$roaming" || exit 1
printf 'telemetry_prompted = true\n' > "$roaming/settings.toml"

inner="stty -g > '$work/before'; env -u DISPLAY -u NO_COLOR -u VELTO_LOG COLORTERM=truecolor WINEDEBUG=-all \
WINEPREFIX='$WINEPREFIX' wine '$exe'; echo \$? > '$work/code'; stty -g > '$work/after'; exec sleep 600"
pane new-session -d -s velto -x 160 -y 45 "$inner" || exit 1

# A cold wineserver (or a new prefix) takes a while.
if ! shows '500ms' 90; then
    fail "the dashboard did not come up"
    exit 1
fi
[ "$(pane display -p -t velto '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"
[ "$(pane display -p -t velto '#{cursor_flag}')" = 0 ] || fail "the cursor shows on the dashboard"
# Figures from the host: a CPU load, and memory in use (never 0 on a running system).
shows 'CPU[^0-9]{1,12}[0-9]+(\.[0-9])?%' 15 || fail "no CPU figure"
shows 'MEM[^0-9]{1,12}([1-9][0-9]*|0\.[1-9])(\.[0-9])?%' 15 || fail "no memory figure"

# Chart keys: the memory tab, then the horizon view of it.
key m
shows '\[MEM\]' 10 || fail "m did not show the memory chart"
key h
shows '\[MEM\] .*HORIZON' 10 || fail "h did not switch the chart view"

# The process view, and a search that finds the program itself.
key p
key /
key -l velto-tui
shows '/ velto-tui.*\(1 match\)' 15 || fail "the search did not find velto-tui"
key Escape

key q
tries=150
while [ ! -s "$work/after" ] && [ "$tries" -gt 0 ]; do
    sleep 0.2
    tries=$((tries - 1))
done
[ -s "$work/after" ] || fail "velto-tui did not end on q"
[ "$(cat "$work/code" 2>/dev/null)" = 0 ] || fail "exit code $(cat "$work/code" 2>/dev/null) after q"
cmp -s "$work/before" "$work/after" || fail "the terminal's mode is not as before"
[ "$(pane display -p -t velto '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
[ "$(pane display -p -t velto '#{cursor_flag}')" = 1 ] || fail "the cursor is hidden after the quit"
for line in 'chart_tab = "mem"' 'chart_mode = "horizon"' 'telemetry_prompted = true'; do
    grep -qF "$line" "$roaming/settings.toml" || fail "settings.toml does not hold $line: $(cat "$roaming/settings.toml")"
done

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1
