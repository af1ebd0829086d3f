#!/usr/bin/env bash
# The terminal program's resident set, by mapping: velto-tui in a 160x45 tmux
# pane (a temporary home whose settings already answer the telemetry question,
# refresh_ms = 1000 in velto.toml in its folder) with 1,000 extra idle
# processes. Its resident set is read every half second for SECONDS; at the
# end the peak, /proc/PID/smaps_rollup, and the resident (Rss), private dirty
# and private clean KiB of each mapping, added up by file and permissions
# ("[anon]": anonymous memory, thread stacks among it).
#
#   bench/tui_memory.sh [BUILD_DIR=build] [SECONDS=20]
set -eu

BUILD=$(cd "${1:-build}" && pwd)
SECONDS_WATCHED=${2:-20}
IDLE=1000

. "$(dirname "$0")/idle_processes.sh"
. "$(dirname "$0")/tui_home.sh"

tui_bench_home memory
tmux -L "$socket" -f /dev/null new-session -d -s memory -x 160 -y 45 -c "$work" \
    "exec env HOME=$work XDG_CONFIG_HOME=$work/.config COLORTERM=truecolor LANG=C.UTF-8 $BUILD/bin/velto-tui"
pid=$(tmux -L "$socket" display -p -t '=memory:' '#{pane_pid}')

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
peak=0
reads=$((SECONDS_WATCHED * 2))
while [ "$reads" -gt 0 ]; do
    sleep 0.5
    rss=$(rss_kib)
    [ "$rss" -gt "$peak" ] && peak=$rss
    reads=$((reads - 1))
done

echo "processes: $(ls /proc | grep -c '^[0-9]') (with $IDLE idle ones), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "velto-tui resident: peak $peak KiB over ${SECONDS_WATCHED} s, now $(rss_kib) KiB; threads $(ls "/proc/$pid/task" | wc -l)"
grep -E '^(Rss|Pss|Private_Clean|Private_Dirty|Anonymous):' "/proc/$pid/smaps_rollup" | awk '{ printf "%s %s KiB  ", $1, $2 } END { print "" }'
printf '%8s %8s %8s  %s\n' "Rss" "PrivDirty" "PrivClean" "mapping"
awk '
/^[0-9a-f]+-[0-9a-f]+ / { name = $6; if (name == "") name = "[anon]"; sub(".*/", "", name); key = name " " $2; next }
/^Rss:/ { rss[key] += $2 }
/^Private_Dirty:/ { dirty[key] += $2 }
/^Private_Clean:/ { clean[key] += $2 }
END { for (k in rss) if (rss[k] > 0) printf "%8d %8d %8d  %s\n", rss[k], dirty[k], clean[k], k }
' "/proc/$pid/smaps" | sort -rn
tmux -L "$socket" send-keys -t '=memory:' q
sleep 0.5
