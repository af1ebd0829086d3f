#!/usr/bin/env bash
# Start-up of the terminal program beside two other terminal monitors: the
# time from each one's launch to two screens, with 1,000 extra idle
# processes in the table:
#   rows:    the first screen with process rows (name and PID);
#   figures: the first screen whose process rows hold CPU figures measured
#            over an interval (velto-tui's "wait" and "Waiting..." gone; for
#            the others, a row's CPU% above 0.0), which needs the second
#            sample.
#
#   bench/tui_start_time.sh [BUILD_DIR] [RUNS]
#
# Each run starts velto-tui, btop and htop one after the other, each alone in
# a 160x45 tmux pane (a temporary home whose settings answer velto-tui's
# telemetry question; all three refresh once a second). The pane's shell
# notes the clock just before it executes the program; the pane is then read
# in a loop, noting the clock before and after each read. A moment lies
# after the start of the last read that did not show it and before the end of
# the first that did; both bounds are printed, so a slow read (a tmux client
# each time, milliseconds on a quiet machine, more on a busy one) widens the
# bracket instead of moving the figure. At the first read that shows rows,
# the program's threads' processor time and the time they waited, ready to
# run, for a processor (/proc/PID/task/*/schedstat: threads that have ended
# by then are not counted).
set -eu

BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-5}
IDLE=1000

. "$(dirname "$0")/idle_processes.sh"
. "$(dirname "$0")/tui_home.sh"

for program in btop htop; do
    command -v "$program" >/dev/null || { echo "tui_start_time: $program is not installed (apt-get install btop htop)" >&2; exit 2; }
done

tui_bench_home start
mkdir -p "$work/.config/btop"
echo 'update_ms = 1000' >"$work/.config/btop/btop.conf"

# Microseconds since the epoch into $now, without starting a process.
now_us() {
    local t=$EPOCHREALTIME
    now=$((${t%.*} * 1000000 + 10#${t#*.}))
}

# What each program shows: a process row, and a process row with a CPU
# figure taken over an interval.
# Within one line: bash's patterns let . match a line's end too.
declare -A rows figures command
line=$'[^\n]*'
command[velto-tui]="$BUILD/bin/velto-tui"
rows[velto-tui]='[^ ] +[0-9]+ +(wait|[0-9]+\.[0-9]) +[0-9.]+[BKMGT]'
figures[velto-tui]='[^ ] +[0-9]+ +[0-9]+\.[0-9] +[0-9.]+[BKMGT]'
command[btop]=btop
rows[btop]='││ +[0-9]+ [^ ]'
figures[btop]="││ +[0-9]+ $line ([1-9][0-9]*\\.[0-9]|0\\.[1-9]) .│"
command[htop]='htop -d 10'
rows[htop]=$'(^|\n) *[0-9]+ [a-z_][^ ]* +-?[0-9RT]+ +-?[0-9]+ '
figures[htop]="${rows[htop]}$line [RSDIZTt] +([1-9][0-9]*\\.[0-9]|0\\.[1-9]) "

# The pane's side: waits for the go, notes the clock and becomes the program.
launcher() {
    cat <<EOF
read -r _ < "$work/go"
t=\$EPOCHREALTIME
echo "\${t/./}" > "$work/launched"
export HOME="$work" XDG_CONFIG_HOME="$work/.config" COLORTERM=truecolor LANG=C.UTF-8
cd "$work"
exec $1
EOF
}

# Milliseconds from the launch, with one decimal.
ms() { awk -v t="$1" -v l="$launched" 'BEGIN { printf "%.0f", (t - l) / 1000 }'; }

declare -A summary
measure() {
    local name=$1 run=$2 pid screen started rows_lo=0 rows_hi="" figures_lo=0 figures_hi="" cpu_ns=0 wait_ns=0
    rm -f "$work/launched" "$work/go"
    mkfifo "$work/go"
    launcher "${command[$name]}" >"$work/launch.sh"
    tmux -L "$socket" -f /dev/null new-session -d -s start -x 160 -y 45 "exec bash $work/launch.sh"
    pid=$(tmux -L "$socket" display -p -t '=start:' '#{pane_pid}')
    echo go >"$work/go"
    now_us
    local deadline=$((now + 10000000))
    while [ "$now" -lt "$deadline" ]; do
        now_us
        started=$now
        screen=$(tmux -L "$socket" capture-pane -p -t '=start:')
        now_us
        if [ -z "$rows_hi" ]; then
            if [[ $screen =~ ${rows[$name]} ]]; then
                rows_hi=$now
                for task in /proc/"$pid"/task/*; do
                    read -r on_cpu queued _ <"$task/schedstat" 2>/dev/null || continue
                    cpu_ns=$((cpu_ns + on_cpu)) wait_ns=$((wait_ns + queued))
                done
            else
                rows_lo=$started
            fi
        fi
        if [[ $screen =~ ${figures[$name]} && ( $name != velto-tui || $screen != *Waiting...* ) ]]; then
            figures_hi=$now
            break
        fi
        figures_lo=$started
    done
    launched=$(cat "$work/launched")
    tmux -L "$socket" kill-server 2>/dev/null || true
    if [ -z "$rows_hi" ] || [ -z "$figures_hi" ]; then
        printf '  %-10s run %d: not both within 10 s\n' "$name" "$run"
        return
    fi
    # A bound before the launch means the read started before it.
    ((rows_lo > launched)) || rows_lo=$launched
    ((figures_lo > launched)) || figures_lo=$launched
    printf '  %-10s run %d: rows after %4s to %4s ms, figures after %4s to %4s ms; by the rows CPU %3d ms, waiting %3d ms\n' \
        "$name" "$run" "$(ms "$rows_lo")" "$(ms "$rows_hi")" "$(ms "$figures_lo")" "$(ms "$figures_hi")" \
        $((cpu_ns / 1000000)) $((wait_ns / 1000000))
    summary[$name]+="$(ms "$rows_lo") $(ms "$rows_hi") $(ms "$figures_lo") $(ms "$figures_hi")"$'\n'
}

echo "processes: $(ls /proc | grep -c '^[0-9]') (with $IDLE idle ones), load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for ((run = 1; run <= RUNS; run++)); do
    for name in velto-tui btop htop; do
        measure "$name" "$run"
        sleep 1
    done
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
# The median of the numbers on standard input.
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) printf "%d", NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# The smallest and the largest, "min..max".
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%d..%d", lo, hi }'; }
echo "over $RUNS run(s), ms from the launch: the median of the runs' bounds (the range of the upper bounds)"
for name in velto-tui btop htop; do
    list=${summary[$name]:-}
    if [ -z "$list" ]; then
        printf '  %-10s no run saw both\n' "$name"
        continue
    fi
    column() { printf '%s' "$list" | cut -d' ' -f"$1"; }
    printf '  %-10s rows %s to %s (%s), figures %s to %s (%s)\n' "$name" \
        "$(column 1 | median)" "$(column 2 | median)" "$(column 2 | range)" \
        "$(column 3 | median)" "$(column 4 | median)" "$(column 4 | range)"
done
