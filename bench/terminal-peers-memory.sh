#!/usr/bin/env bash
# Where each terminal monitor's memory goes: velto-tui, btop and htop side by
# side, each in a 160x45 tmux session of one tmux server, refreshing once a
# second, with a private home and 1,000 extra idle processes in the table.
# After SECONDS, each one's /proc/PID/smaps_rollup, then its proportional
# (PSS), resident (RSS), private dirty and private clean KiB by mapping
# (added up by file; "[anon]": anonymous memory, thread stacks among it),
# the largest first.
#
#   bench/terminal-peers-memory.sh [BUILD_DIR=build] [SECONDS=20]
#
# Installs the two other programs from Debian when they are missing.
set -euo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_arguments "${1:-build}" "${2:-20}"

bench_need_packages btop htop
work=$(mktemp -d)
socket="velto-peers-memory-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  bench_stop_idle
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

bench_private_home "$work/home"
cd "$HOME"
export LANG=C.UTF-8 COLORTERM=truecolor
mkdir -p "$XDG_CONFIG_HOME/btop"
echo 'update_ms = 1000' >"$XDG_CONFIG_HOME/btop/btop.conf"
bench_start_idle "$BENCH_IDLE"

tmux -L "$socket" -f /dev/null new-session -d -s velto-tui -x 160 -y 45 -c "$HOME" "exec $BENCH_BUILD/bin/velto-tui"
tmux -L "$socket" new-session -d -s btop -x 160 -y 45 -c "$HOME" "exec btop"
tmux -L "$socket" new-session -d -s htop -x 160 -y 45 -c "$HOME" "exec htop -d 10"
sleep "$BENCH_SECONDS"

echo "processes: $(ls /proc | grep -c '^[0-9]') (with $BENCH_IDLE idle ones), load average $(cut -d' ' -f1-3 /proc/loadavg)"
for name in velto-tui btop htop; do
  pid=$(tmux -L "$socket" display -p -t "=$name:" '#{pane_pid}')
  echo
  echo "$name (pid $pid): $(grep -E '^(Rss|Pss|Private_Clean|Private_Dirty):' "/proc/$pid/smaps_rollup" |
    awk '{ printf "%s%s %s KiB", sep, $1, $2; sep = ", " }')"
  printf '  %8s %8s %9s %9s  %s\n' Pss Rss PrivDirty PrivClean mapping
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = $6; if (name == "") name = "[anon]"; sub(".*/", "", name); key = name; next }
    /^Pss:/ { pss[key] += $2 }
    /^Rss:/ { rss[key] += $2 }
    /^Private_Dirty:/ { dirty[key] += $2 }
    /^Private_Clean:/ { clean[key] += $2 }
    END { for (k in pss) if (pss[k] > 0) printf "  %8d %8d %9d %9d  %s\n", pss[k], rss[k], dirty[k], clean[k], k }
  ' "/proc/$pid/smaps" | sort -rn | head -12
done
