#!/bin/sh
# A process started under wine is found with the process view's search and
# killed with x and y; it is gone afterwards.
# Usage: kill_under_wine.sh VELTO_TUI_EXE WINEPREFIX SLEEPER_EXE
set -u
exe=$1
export WINEPREFIX=$2
sleeper=$3
. "$(dirname "$0")/wine_pane.sh"

use_own_folders

# Its unix process is the Windows process itself: it ends when that ends.
# None of the test's streams: what wine brings up with it could keep them
# open past the test's end.
env -u DISPLAY WINEDEBUG=-all WINEPREFIX="$WINEPREFIX" wine "$sleeper" </dev/null >/dev/null 2>&1 &
sleeper_pid=$!
stop_sleeper() {
    kill "$sleeper_pid" 2>/dev/null
    cleanup
}
trap stop_sleeper EXIT

start_velto "$folders"
key p
shows 'PROCESSES \[' 10 || fail "p did not open the process view"
key /
key -l velto-test-sleeper
shows '/ velto-test-sleeper.*\(1 match\)' 30 || fail "the search did not find the sleeping process"
key Enter
shows '▸ velto-test-sleeper' 10 || fail "Enter did not select the sleeping process"
key x
shows 'CONFIRM KILL' 10 || fail "x did not ask to kill"
key y
shows 'Killed velto-test-sleeper\.exe \(PID [0-9]+\)' 10 || fail "y did not kill the process"

# Gone: its row stays, marked as ended, until the selection moves on; then
# it leaves the process table. Its wine process has ended.
shows 'velto-test-sleeper.*ended' 15 || fail "the killed process is not marked as ended"
key Down
shows 'No processes match search' 15 || fail "the killed process is still listed"
tries=75
while kill -0 "$sleeper_pid" 2>/dev/null && [ "$tries" -gt 0 ]; do
    sleep 0.2
    tries=$((tries - 1))
done
kill -0 "$sleeper_pid" 2>/dev/null && fail "the killed process still runs"

quit_velto
finish
