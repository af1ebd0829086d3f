#!/usr/bin/env bash
# What velto-gui costs while it runs: CPU time and memory of the whole
# program (velto-gui and every process it starts, the web view's web and
# network processes included) over a measured window, at the default refresh,
# with extra idle processes in the table. Its own X server and session bus;
# a temporary home.
#
#   bench/gui-cost.sh [build/bin/velto-gui] [seconds=60] [idle processes=1000]
set -euo pipefail

program=$(realpath "${1:-build/bin/velto-gui}")
seconds=${2:-60}
idle=${3:-1000}
warmup=15

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" || -z "${VELTO_COST_INNER:-}" ]]; then
  exec env VELTO_COST_INNER=1 dbus-run-session -- "$0" "$program" "$seconds" "$idle"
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

mkdir -p "$work/home/.config/velto"
echo 'telemetry_prompted = true' > "$work/home/.config/velto/settings.toml"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" NO_AT_BRIDGE=1 "$program" >/dev/null 2>&1 &
gui=$!
pids+=($gui)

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
# Resident set (RSS) and proportional set (PSS, shared pages divided among
# their users) of these processes, in KiB.
memory() {
  local rss=0 pss=0
  for p in "$@"; do
    [[ -r /proc/$p/smaps_rollup ]] || continue
    rss=$((rss + $(awk '/^Rss:/ { print $2 }' "/proc/$p/smaps_rollup")))
    pss=$((pss + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup")))
  done
  echo "$rss $pss"
}

sleep "$warmup"
procs=$(tree)
start=$(ticks $procs)
declare -A started
for p in $procs; do started[$p]=$(ticks $p); done
peak_rss=0 peak_pss=0
for _ in $(seq "$seconds"); do
  sleep 1
  read -r rss pss < <(memory $(tree))
  ((rss > peak_rss)) && peak_rss=$rss
  ((pss > peak_pss)) && peak_pss=$pss
done
end=$(ticks $procs)
hz=$(getconf CLK_TCK)
for p in $procs; do
  awk -v t=$(($(ticks $p) - ${started[$p]})) -v hz="$hz" -v s="$seconds" -v name="$(cat /proc/$p/comm 2>/dev/null)" \
    'BEGIN { printf "  %-18s %.2f %% of one core\n", name, 100 * t / hz / s }'
done
echo "processes measured: $(echo $procs | wc -w) ($(for p in $procs; do cat /proc/$p/comm; done | sort | uniq -c | awk '{ printf "%s%s x%s", sep, $2, $1; sep=", " }'))"
echo "processes in the table: $(ls -d /proc/[0-9]* | wc -l)"
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "CPU: %.2f s in %d s = %.2f %% of one core\n", t / hz, s, 100 * t / hz / s }'
awk -v r="$peak_rss" -v p="$peak_pss" 'BEGIN { printf "memory (peak): RSS %.0f MiB, PSS %.0f MiB\n", r / 1024, p / 1024 }'
