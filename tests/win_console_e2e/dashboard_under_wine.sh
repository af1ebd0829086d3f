#!/bin/sh
# velto-tui.exe under wine, in a tmux pane of its own at 160x45: the
# dashboard comes up with real CPU and memory figures, a chart key and the
# process view's search work, and q gives the console back as it was and
# saves settings.toml in the roaming folder.
# Usage: dashboard_under_wine.sh VELTO_TUI_EXE WINEPREFIX
set -u
exe=$1
export WINEPREFIX=$2
. "$(dirname "$0")/wine_pane.sh"
roaming="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/velto"

# The telemetry question was answered before; the previous run's saved
# choices are gone.
mkdir -p "$roaming" || exit 1
printf 'telemetry_prompted = true\n' > "$roaming/settings.toml"

start_velto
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
shows 'PROCESSES \[' 10 || fail "p did not open the process view"
key /
key -l velto-tui
shows '/ velto-tui.*\(1 match\)' 15 || fail "the search did not find velto-tui"
key Escape
gone '/ velto-tui' 10 || fail "Escape did not close the search"

quit_velto
for line in 'chart_tab = "mem"' 'chart_mode = "horizon"' 'telemetry_prompted = true'; do
    grep -qF "$line" "$roaming/settings.toml" || fail "settings.toml does not hold $line: $(cat "$roaming/settings.toml")"
done

finish
