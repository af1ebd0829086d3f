# shellcheck shell=bash
# Shared by the bench scripts that run whole programs side by side: Debian
# packages installed when missing, idle extra processes, a private home, and
# what each program's process tree costs (CPU time, PSS and USS) over a window.
# Sourced by bash scripts, not run.

# The scripts' arguments: BUILD_DIR (default build), SECONDS (default 60)
# and ROUNDS (default 3). Also how many idle extra processes they start.
# shellcheck disable=SC2034 # read by the scripts
bench_arguments() {
  BENCH_BUILD=$(cd "${1:-build}" && pwd)
  BENCH_SECONDS=${2:-60}
  BENCH_ROUNDS=${3:-3}
  BENCH_IDLE=1000
}

# Installs the named Debian packages that are not installed yet.
bench_need_packages() {
  local missing=() p
  for p in "$@"; do
    [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" == *" installed" ]] || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "installing ${missing[*]}" >&2
  apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Starts N idle processes (children of this shell) and adds their ids to
# BENCH_IDLE_PIDS.
BENCH_IDLE_PIDS=()
bench_start_idle() {
  local i
  for ((i = 0; i < $1; i++)); do
    sleep 100000 &
    BENCH_IDLE_PIDS+=($!)
  done
}

# Ends them.
bench_stop_idle() {
  ((${#BENCH_IDLE_PIDS[@]} == 0)) || kill "${BENCH_IDLE_PIDS[@]}" 2>/dev/null || true
}

# Makes DIR a home of its own and points HOME and the XDG folders there.
# Velto finds its telemetry question answered and samples once a second
# (velto.toml's refresh_ms; the desktop program would raise the default of
# 500 ms to that anyway).
bench_private_home() {
  local home=$1
  mkdir -p "$home/.config/velto" "$home/.cache" "$home/.local/share" "$home/run"
  chmod 700 "$home/run"
  echo 'telemetry_prompted = true' >"$home/.config/velto/settings.toml"
  printf '[general]\nrefresh_ms = 1000\n' >"$home/.config/velto/velto.toml"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
    XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
}

# One listing of the process table: BENCH_KIDS[ppid] holds the ids of that
# process's children, BENCH_TABLE_SIZE how many processes there are.
declare -A BENCH_KIDS=()
BENCH_TABLE_SIZE=0
bench_list_table() {
  local pid ppid
  BENCH_KIDS=()
  BENCH_TABLE_SIZE=0
  while read -r pid ppid; do
    BENCH_KIDS[$ppid]+=" $pid"
    BENCH_TABLE_SIZE=$((BENCH_TABLE_SIZE + 1))
  done < <(ps -eo pid=,ppid=)
}

# BENCH_TREE: ROOT and its descendants, from the last listing.
BENCH_TREE=()
bench_tree() {
  local queue=("$1") pid
  BENCH_TREE=()
  while ((${#queue[@]})); do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    BENCH_TREE+=("$pid")
    # shellcheck disable=SC2206 # the ids are words
    queue+=(${BENCH_KIDS[$pid]:-})
  done
}

# BENCH_TICKS: user + system clock ticks of process PID and of its children
# that ended and were waited for; BENCH_PPID: its parent. Fails once the
# process is gone.
bench_read_stat() {
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  # shellcheck disable=SC2206 # the fields after the command name are words
  local f=(${line##*) })
  BENCH_PPID=${f[1]}
  BENCH_TICKS=$((f[11] + f[12] + f[13] + f[14]))
}

# BENCH_PSS_KIB: the proportional set of process PID (its shared pages
# divided among the processes that map them), and BENCH_USS_KIB: its unique
# set (the pages no other process maps, Private_Clean + Private_Dirty), in
# KiB; both 0 once it is gone. PSS moves with what else runs: a library
# another program maps too counts half; USS holds only what this process
# alone costs.
bench_read_pss() {
  local key value rest
  BENCH_PSS_KIB=0
  BENCH_USS_KIB=0
  while read -r key value rest; do
    case $key in
      Pss:) BENCH_PSS_KIB=$value ;;
      Private_Clean: | Private_Dirty:) BENCH_USS_KIB=$((BENCH_USS_KIB + value)) ;;
    esac
  done 2>/dev/null <"/proc/$1/smaps_rollup" || true
}

# bench_measure SECONDS NAME=PID...: watches each named program's process tree
# (the process and every descendant, listed again each second, so processes
# it starts meanwhile count too) for SECONDS seconds and sets, per name:
#   BENCH_CPU_PCT   CPU time of the whole tree, % of one core
#   BENCH_PSS_AVG   PSS of the whole tree, average of the samples, MiB
#   BENCH_PSS_PEAK  the same, largest sample, MiB
#   BENCH_USS_AVG   USS of the whole tree, average of the samples, MiB
#   BENCH_PROCS     the tree's processes by name ("name xN, ...")
# A process of the tree that ended and was waited for is counted through its
# parent's children's time, which then holds its whole life; what was counted
# for it before comes off again.
declare -A BENCH_CPU_PCT=() BENCH_PSS_AVG=() BENCH_PSS_PEAK=() BENCH_USS_AVG=() BENCH_PROCS=()
bench_measure() {
  local seconds=$1 spec name pid key sample pss uss
  shift
  local -A root=() first=() last=() parent=() alive=() pss_sum=() pss_peak=() uss_sum=() comm=()
  local order=()
  for spec; do
    root[${spec%%=*}]=${spec#*=}
    order+=("${spec%%=*}")
  done
  local start=$EPOCHREALTIME end
  for ((sample = 0; sample <= seconds; sample++)); do
    # Samples at whole seconds from the start, however long one took.
    ((sample)) && sleep "$(awk -v s="$start" -v now="$EPOCHREALTIME" -v n="$sample" \
      'BEGIN { d = s + n - now; printf "%.3f", (d > 0 ? d : 0) }')"
    bench_list_table
    alive=()
    for name in "${order[@]}"; do
      bench_tree "${root[$name]}"
      pss=0
      uss=0
      for pid in "${BENCH_TREE[@]}"; do
        bench_read_stat "$pid" || continue
        key=$name:$pid
        # A process first seen after the start began within the window.
        [[ -n "${first[$key]+set}" ]] || first[$key]=$((sample ? 0 : BENCH_TICKS))
        last[$key]=$BENCH_TICKS
        parent[$key]=$name:$BENCH_PPID
        alive[$key]=1
        if ((sample)); then
          bench_read_pss "$pid"
          pss=$((pss + BENCH_PSS_KIB))
          uss=$((uss + BENCH_USS_KIB))
        fi
        if [[ -z "${comm[$key]+set}" ]]; then
          read -r "comm[$key]" <"/proc/$pid/comm" || comm[$key]='?'
        fi
      done
      if ((sample)); then
        pss_sum[$name]=$((${pss_sum[$name]:-0} + pss))
        uss_sum[$name]=$((${uss_sum[$name]:-0} + uss))
        ((pss > ${pss_peak[$name]:-0})) && pss_peak[$name]=$pss
      fi
    done
  done
  end=$EPOCHREALTIME
  local hz ticks
  hz=$(getconf CLK_TCK)
  for name in "${order[@]}"; do
    ticks=0
    local -A count=()
    for key in "${!first[@]}"; do
      [[ "$key" == "$name:"* ]] || continue
      ticks=$((ticks + last[$key] - first[$key]))
      if [[ -z "${alive[$key]+set}" && -n "${alive[${parent[$key]}]+set}" ]]; then
        ticks=$((ticks - last[$key]))
      fi
      count[${comm[$key]}]=$((${count[${comm[$key]}]:-0} + 1))
    done
    BENCH_CPU_PCT[$name]=$(awk -v t="$ticks" -v hz="$hz" -v s="$start" -v e="$end" \
      'BEGIN { printf "%.2f", 100 * t / hz / (e - s) }')
    BENCH_PSS_AVG[$name]=$(awk -v k="${pss_sum[$name]:-0}" -v n="$seconds" 'BEGIN { printf "%.1f", k / n / 1024 }')
    BENCH_PSS_PEAK[$name]=$(awk -v k="${pss_peak[$name]:-0}" 'BEGIN { printf "%.1f", k / 1024 }')
    BENCH_USS_AVG[$name]=$(awk -v k="${uss_sum[$name]:-0}" -v n="$seconds" 'BEGIN { printf "%.1f", k / n / 1024 }')
    BENCH_PROCS[$name]=$(for n in "${!count[@]}"; do echo "$n x${count[$n]}"; done | sort | paste -sd, - | sed 's/,/, /g')
  done
}

# bench_rounds ROUNDS SECONDS START STOP NAME...: runs ROUNDS rounds; each
# calls START (which starts the programs and sets BENCH_ROOTS[NAME] to each
# one's process id), waits BENCH_WARMUP seconds, measures SECONDS seconds and
# calls STOP. Prints a table per round, then each program's figures over the
# rounds and its ratios to the first program named.
declare -A BENCH_ROOTS=()
bench_rounds() {
  local rounds=$1 seconds=$2 start_fn=$3 stop_fn=$4 round name load
  shift 4
  local programs=("$@") specs
  local -A cpu=() pss=() uss=()
  echo "side by side: ${programs[*]}; each refreshing once a second; ${BENCH_IDLE:-no} extra idle processes; ${BENCH_WARMUP:-15} s warm-up"
  for ((round = 1; round <= rounds; round++)); do
    BENCH_ROOTS=()
    "$start_fn"
    sleep "${BENCH_WARMUP:-15}"
    specs=()
    for name in "${programs[@]}"; do specs+=("$name=${BENCH_ROOTS[$name]}"); done
    bench_measure "$seconds" "${specs[@]}"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    "$stop_fn"
    echo
    echo "round $round of $rounds: ${seconds} s, $BENCH_TABLE_SIZE processes in the table, load average $load at the end"
    printf '  %-20s %8s %10s %10s %10s  %s\n' program "CPU %" "PSS avg" "PSS peak" "USS avg" "processes"
    for name in "${programs[@]}"; do
      printf '  %-20s %8s %6s MiB %6s MiB %6s MiB  %s\n' "$name" "${BENCH_CPU_PCT[$name]}" \
        "${BENCH_PSS_AVG[$name]}" "${BENCH_PSS_PEAK[$name]}" "${BENCH_USS_AVG[$name]}" "${BENCH_PROCS[$name]}"
      cpu[$name]+=" ${BENCH_CPU_PCT[$name]}"
      pss[$name]+=" ${BENCH_PSS_AVG[$name]}"
      uss[$name]+=" ${BENCH_USS_AVG[$name]}"
    done
  done
  echo
  echo "over $rounds round(s) (CPU: % of one core, whole process tree; PSS and USS in MiB; x: mean against ${programs[0]}'s mean)"
  printf '  %-20s %-22s %8s %12s %12s %8s %8s %8s\n' program "CPU % per round" "CPU mean" "PSS avg mean" "USS avg mean" \
    "CPU x" "PSS x" "USS x"
  local reference_cpu='' reference_pss='' reference_uss='' mean_cpu mean_pss mean_uss
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
  for name in "${programs[@]}"; do
    read -r mean_cpu mean_pss mean_uss < <(awk -v c="${cpu[$name]}" -v p="${pss[$name]}" -v u="${uss[$name]}" 'BEGIN {
      n = split(c, cs, " "); split(p, ps, " "); split(u, us, " ")
      for (i = 1; i <= n; i++) { tc += cs[i]; tp += ps[i]; tu += us[i] }
      printf "%.2f %.1f %.1f\n", tc / n, tp / n, tu / n }')
    [[ -n "$reference_cpu" ]] || { reference_cpu=$mean_cpu reference_pss=$mean_pss reference_uss=$mean_uss; }
    # shellcheck disable=SC2086 # the list is words
    printf '  %-20s %-22s %8s %12s %12s %8s %8s %8s\n' "$name" "$(echo ${cpu[$name]} | sed 's/ / \/ /g')" \
      "$mean_cpu" "$mean_pss" "$mean_uss" "$(ratio "$mean_cpu" "$reference_cpu")" \
      "$(ratio "$mean_pss" "$reference_pss")" "$(ratio "$mean_uss" "$reference_uss")"
  done
}
