#!/bin/sh
# Start-up of the terminal program: the time from its launch to the first
# screen with the dashboard's process rows, with 1,000 extra idle processes.
#
#   bench/tui_start_time.sh [BUILD_DIR] [RUNS]
#
# velto-tui runs in a tmux pane of its own (160x45, a temporary home whose
# settings already answer the telemetry question); the pane's shell notes the
# clock just before it executes the program, and the pane is read every few
# milliseconds until the first row of the process table (name, PID, CPU%) shows. Each figure
# includes the program's load and one read of the pane, so it is an upper
# bound by a few milliseconds.
set -eu

BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-5}
IDLE=1000

. "$(dirname "$0")/idle_processes.sh"

work=$(mktemp -d)
socket="velto-start-$$"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    stop_idle_processes
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
start_idle_processes "$IDLE"

mkdir -p "$work/.config/velto"
echo 'telemetry_prompted = true' > "$work/.config/velto/settings.toml"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

run=1
while [ "$run" -le "$RUNS" ]; do
    rm -f "$work/launched"
    tmux -L "$socket" new-session -d -s start -x 160 -y 45 \
        "date +%s%N > $work/launched; exec env HOME=$work XDG_CONFIG_HOME=$work/.config COLORTERM=truecolor $BUILD/bin/velto-tui"
    deadline=$(( $(now_ms) + 10000 ))
    shown=""
    while [ "$(now_ms)" -lt "$deadline" ]; do
        if tmux -L "$socket" capture-pane -p -t '=start:' | grep -Eq '│  [^ ].* [0-9]+ +[0-9]+\.[0-9]' ; then
            shown=$(now_ms)
            break
        fi
    done
    launched=$(( $(cat "$work/launched") / 1000000 ))
    if [ -n "$shown" ]; then
        echo "run $run: process rows after $(( shown - launched )) ms"
    else
        echo "run $run: no process rows within 10 s"
    fi
    tmux -L "$socket" kill-server 2>/dev/null || true
    sleep 1
    run=$((run + 1))
done
