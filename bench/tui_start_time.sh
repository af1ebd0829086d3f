#!/usr/bin/env bash
# Start-up of the terminal program: the time from its launch to the first
# screen with the dashboard's process rows, with 1,000 extra idle processes.
#
#   bench/tui_start_time.sh [BUILD_DIR] [RUNS]
#
# velto-tui runs in a tmux pane of its own (160x45, a temporary home whose
# settings already answer the telemetry question). The pane's shell notes the
# clock just before it executes the program. A control-mode client of the
# same session notes the clock as each piece of the program's output reaches
# tmux, and the pane is read in a loop until the first row of the process
# table (name, PID, CPU%) shows. Two figures per run:
#   written: when the last output read before that pane read reached tmux,
#            the frame that put the rows on screen;
#   read:    when that pane read started, an upper bound by one read (each
#            read starts a tmux client, tens of milliseconds on a busy machine).
# And, read from the program's threads right after that pane read, two figures
# that move less with the machine's load (/proc/PID/task/*/schedstat; a thread
# that has ended by then, the one that looks for NVML, is not counted):
#   CPU:     the processor time its threads had used up to then;
#   waiting: the time they had waited, ready to run, for a processor.
# The program refreshes once a second (velto.toml in its folder), so its second
# cycle has not started by then.
set -eu

BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-5}
IDLE=1000

. "$(dirname "$0")/idle_processes.sh"
. "$(dirname "$0")/tui_home.sh"

tui_bench_home start

# Microseconds since the epoch into $now, without starting a process.
now_us() {
    local t=$EPOCHREALTIME
    now=$((${t%.*} * 1000000 + 10#${t#*.}))
}

# One line per piece of output the control client reports: its arrival time.
stamp_outputs() {
    local line
    while IFS= read -r line; do
        case $line in
        %output*) now_us && echo "$now" ;;
        esac
    done
}

# The pane's side: waits for the go, so the control client is in place for
# the program's first byte, notes the clock and becomes the program.
cat >"$work/launch.sh" <<EOF
read -r _ < "$work/go"
t=\$EPOCHREALTIME
echo "\${t/./}" > "$work/launched"
export HOME="$work" XDG_CONFIG_HOME="$work/.config" COLORTERM=truecolor
cd "$work"
exec "$BUILD/bin/velto-tui"
EOF

row='│  [^ ].* [0-9]+ +[0-9]+\.[0-9]'
run=1
while [ "$run" -le "$RUNS" ]; do
    rm -f "$work/launched" "$work/go" "$work/hold" "$work/outputs"
    mkfifo "$work/go" "$work/hold"
    tmux -L "$socket" new-session -d -s start -x 160 -y 45 "exec bash $work/launch.sh"
    pid=$(tmux -L "$socket" display -p -t '=start:' '#{pane_pid}')
    # The control client reads its commands from a pipe held open until the
    # run ends.
    exec 3<>"$work/hold"
    tmux -L "$socket" -C attach-session -t '=start' <"$work/hold" 2>/dev/null | stamp_outputs >"$work/outputs" &
    control=$!
    until [ -n "$(tmux -L "$socket" list-clients -t '=start' 2>/dev/null)" ]; do sleep 0.05; done
    echo go >"$work/go"

    now_us
    deadline=$((now + 10000000))
    read_at=""
    while [ "$now" -lt "$deadline" ]; do
        now_us
        started=$now
        screen=$(tmux -L "$socket" capture-pane -p -t '=start:')
        if [[ $screen =~ $row ]]; then
            read_at=$started
            cpu_ns=0 wait_ns=0
            for task in /proc/"$pid"/task/*; do
                read -r on_cpu queued _ <"$task/schedstat" 2>/dev/null || continue
                cpu_ns=$((cpu_ns + on_cpu)) wait_ns=$((wait_ns + queued))
            done
            break
        fi
    done
    launched=$(cat "$work/launched")
    if [ -n "$read_at" ]; then
        written=$read_at
        while read -r stamp; do
            [ "$stamp" -le "$read_at" ] && written=$stamp
        done <"$work/outputs"
        echo "run $run: process rows written after $(((written - launched) / 1000)) ms, read after $(((read_at - launched) / 1000)) ms;" \
            "CPU $((cpu_ns / 1000000)) ms, waiting $((wait_ns / 1000000)) ms"
    else
        echo "run $run: no process rows within 10 s"
    fi
    tmux -L "$socket" kill-server 2>/dev/null || true
    exec 3>&-
    wait "$control" 2>/dev/null || true
    sleep 1
    run=$((run + 1))
done
