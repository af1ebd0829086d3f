#!/usr/bin/env bash
# What velto-gui costs while it runs: CPU time and memory of the whole
# program (velto-gui and every process it starts, the web view's web and
# network processes included) over a measured window, at the default refresh,
# with extra idle processes in the table. Its own X server and session bus;
# a temporary home. Side by side, over the same window, velto-sample alone at
# the same interval (one sample a second), its JSON lines to /dev/null.
#
#   bench/gui-cost.sh [build/bin/velto-gui] [seconds=60] [idle processes=1000] [shown|hidden]
#
# hidden: the window is minimized (under a window manager of its own) once it
# is up, and measured so.
set -euo pipefail

program=$(realpath "${1:-build/bin/velto-gui}")
seconds=${2:-60}
idle=${3:-1000}
mode=${4:-shown}
sampler=$(dirname "$program")/velto-sample
warmup=15
case "$mode" in shown | hidden) ;; *) echo "mode: shown or hidden, not $mode" >&2; exit 2 ;; esac

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" || -z "${VELTO_COST_INNER:-}" ]]; then
  exec env VELTO_COST_INNER=1 dbus-run-session -- "$0" "$program" "$seconds" "$idle" "$mode"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

for _ in $(seq "$idle"); do
  sleep 100000 &
  pids+=($!)
done

if [[ "$mode" == hidden ]]; then
  HOME="$work" openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
fi

mkdir -p "$work/home/.config/velto"
echo 'telemetry_prompted = true' > "$work/home/.config/velto/settings.toml"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" NO_AT_BRIDGE=1 "$program" >/dev/null 2>&1 &
gui=$!
pids+=($gui)
"$sampler" --interval-ms 1000 --cycles 1000000 >/dev/null 2>&1 &
sample=$!
pids+=($sample)

if [[ "$mode" == hidden ]]; then
  window=$(xdotool search --sync --onlyvisible --name '^Velto — system monitor$' | head -1)
  sleep 2
  xdotool windowminimize "$window"
  sleep 1
  echo "window: $(xwininfo -id "$window" | awk -F': ' '/Map State/ { print $2 }')"
fi

# The program's process tree: the program and its descendants.
tree() {
  local all=" $gui " grew=1
  while ((grew)); do
    grew=0
    while read -r pid ppid; do
      if [[ "$all" == *" $ppid "* && "$all" != *" $pid "* ]]; then all+="$pid "; grew=1; fi
    done < <(ps -eo pid=,ppid= | awk '$2 != 1')
  done
  echo $all
}
# Clock ticks of user + system time of these processes (and of their
# children that ended and were waited for).
ticks() {
  local sum=0
  for p in "$@"; do
    [[ -r /proc/$p/stat ]] || continue
    sum=$((sum + $(awk '{ sub(/^.*\) /, ""); print $12 + $13 + $14 + $15 }' "/proc/$p/stat")))
  done
  echo $sum
}
# Resident set (RSS), proportional set (PSS, shared pages divided among
# their users) and unique set (USS, the pages no other process maps) of these
# processes, in KiB.
memory() {
  local rss=0 pss=0 uss=0
  for p in "$@"; do
    [[ -r /proc/$p/smaps_rollup ]] || continue
    read -r r q u < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } /^Private_(Clean|Dirty):/ { u += $2 }
                           END { print r + 0, p + 0, u + 0 }' "/proc/$p/smaps_rollup")
    rss=$((rss + r)) pss=$((pss + q)) uss=$((uss + u))
  done
  echo "$rss $pss $uss"
}

sleep "$warmup"
procs=$(tree)
start=$(ticks $procs)
sample_start=$(ticks $sample)
declare -A started
for p in $procs; do started[$p]=$(ticks $p); done
peak_rss=0 peak_pss=0 peak_uss=0
for _ in $(seq "$seconds"); do
  sleep 1
  read -r rss pss uss < <(memory $(tree))
  ((rss > peak_rss)) && peak_rss=$rss
  ((pss > peak_pss)) && peak_pss=$pss
  ((uss > peak_uss)) && peak_uss=$uss
done
end=$(ticks $procs)
sample_end=$(ticks $sample)
hz=$(getconf CLK_TCK)
for p in $procs; do
  awk -v t=$(($(ticks $p) - ${started[$p]})) -v hz="$hz" -v s="$seconds" -v name="$(cat /proc/$p/comm 2>/dev/null)" \
    'BEGIN { printf "  %-18s %.2f %% of one core\n", name, 100 * t / hz / s }'
done
echo "processes measured: $(echo $procs | wc -w) ($(for p in $procs; do cat /proc/$p/comm; done | sort | uniq -c | awk '{ printf "%s%s x%s", sep, $2, $1; sep=", " }'))"
echo "processes in the table: $(ls -d /proc/[0-9]* | wc -l)"
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "CPU: %.2f s in %d s = %.2f %% of one core\n", t / hz, s, 100 * t / hz / s }'
awk -v r="$peak_rss" -v p="$peak_pss" -v u="$peak_uss" \
  'BEGIN { printf "memory (peak): RSS %.0f MiB, PSS %.0f MiB, USS %.0f MiB\n", r / 1024, p / 1024, u / 1024 }'
awk -v t=$((sample_end - sample_start)) -v g=$((end - start)) -v hz="$hz" -v s="$seconds" -v m="$mode" \
  'BEGIN { printf "velto-sample at the same interval, same window: %.2f s = %.2f %% of one core\n", t / hz, 100 * t / hz / s
           if (t > 0) printf "velto-gui (%s) / velto-sample: %.2f\n", m, g / t }'
