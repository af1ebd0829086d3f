#!/bin/sh
# What the terminal interface costs on top of sampling: velto-tui's whole CPU
# time (user + system, every thread) over a measured window at the default
# refresh of 500 ms, with 1,000 extra idle processes, next to velto-sample
# alone at the same refresh. Also the peak resident set of each.
#
#   bench/tui_cpu_cost.sh [BUILD_DIR] [SECONDS]
#
# velto-tui runs in a tmux pane of its own (160x45, a temporary home whose
# settings already answer the telemetry question); velto-sample writes its
# JSON lines to /dev/null. Each is measured from 5 s after its start, so the
# first cycle, which also reads every process name, is left out.
set -eu

BUILD=$(cd "${1:-build}" && pwd)
WINDOW=${2:-60}
WARMUP=5
IDLE=1000
HZ=$(getconf CLK_TCK)

. "$(dirname "$0")/idle_processes.sh"

work=$(mktemp -d)
socket="velto-cost-$$"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    [ -n "${sample_pid:-}" ] && kill "$sample_pid" 2>/dev/null || true
    stop_idle_processes
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
start_idle_processes "$IDLE"

# user + system clock ticks of a whole process
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# Samples the process once a second for the window; prints "cpu_seconds peak_rss_kib".
measure() {
    pid=$1
    sleep "$WARMUP"
    start=$(cpu_ticks "$pid")
    peak=0
    t=0
    while [ "$t" -lt "$WINDOW" ]; do
        sleep 1
        rss=$(rss_kib "$pid")
        [ "$rss" -gt "$peak" ] && peak=$rss
        t=$((t + 1))
    done
    end=$(cpu_ticks "$pid")
    echo "$(( end - start )) $peak" | awk -v hz="$HZ" '{ printf "%.2f %d\n", $1 / hz, $2 }'
}

mkdir -p "$work/.config/velto"
echo 'telemetry_prompted = true' > "$work/.config/velto/settings.toml"
tmux -L "$socket" new-session -d -s cost -x 160 -y 45 \
    "exec env HOME=$work XDG_CONFIG_HOME=$work/.config COLORTERM=truecolor $BUILD/bin/velto-tui"
tui_pid=$(tmux -L "$socket" display -p -t '=cost:' '#{pane_pid}')
thread_ticks() { for task in /proc/"$1"/task/*; do echo "${task##*/} $(cpu_ticks "$1/task/${task##*/}")"; done | sort; }
threads_before=$(mktemp -p "$work")
(sleep "$WARMUP"; thread_ticks "$tui_pid" > "$threads_before") &
set -- $(measure "$tui_pid")
tui_cpu=$1 tui_rss=$2
# The busiest thread is the sampler; the rest is the interface's own work
# (main loop, input thread, snapshot forwarder).
sampler_thread_cpu=$(thread_ticks "$tui_pid" | join - "$threads_before" |
    awk -v hz="$HZ" '{ d = $2 - $3; if (d > max) max = d } END { printf "%.2f", max / hz }')
tmux -L "$socket" send-keys -t '=cost:' q

"$BUILD/bin/velto-sample" --interval-ms 500 --cycles 1000000 > /dev/null &
sample_pid=$!
set -- $(measure "$sample_pid")
sample_cpu=$1 sample_rss=$2
kill "$sample_pid"

echo "processes: $(ls /proc | grep -c '^[0-9]') (with $IDLE idle ones), window ${WINDOW} s at 500 ms"
printf '%-12s %10s %12s\n' "program" "CPU s" "peak RSS MiB"
printf '%-12s %10s %12.1f\n' "velto-tui" "$tui_cpu" "$(echo "$tui_rss" | awk '{ print $1 / 1024 }')"
printf '%-12s %10s %12.1f\n' "velto-sample" "$sample_cpu" "$(echo "$sample_rss" | awk '{ print $1 / 1024 }')"
echo "velto-tui's sampler thread: $sampler_thread_cpu s, its other threads: $(echo "$tui_cpu $sampler_thread_cpu" | awk '{ printf "%.2f", $1 - $2 }') s"
echo "$tui_cpu $sample_cpu" | awk '{ if ($2 > 0) printf "interface adds %.1f %% to the sampler (goal: at most 20 %%)\n", ($1 / $2 - 1) * 100 }'
