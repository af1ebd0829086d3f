#!/usr/bin/env bash
# What velto-gui costs next to two desktop process monitors, measured side by
# side: velto-gui, gnome-system-monitor (on its process list) and
# xfce4-taskmanager, all three at once and each refreshing once a second, in
# one X server (Xvfb, wide enough for the three windows side by side, no
# window manager) and one session bus, with a private home and 1,000 extra
# idle processes in the table. Each round starts the three afresh, waits 15 s,
# then watches each one's whole process tree (velto-gui's web view processes
# included) for SECONDS: CPU time as % of one core, PSS and USS. At the end, each
# program's figures over the rounds and its ratios to velto-gui.
#
#   bench/desktop-peers.sh [BUILD_DIR=build] [SECONDS=60] [ROUNDS=3]
#
# Installs the two other programs from Debian when they are missing.
set -euo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_arguments "$@"

if [[ -z "${VELTO_PEERS_WORK:-}" ]]; then
  bench_need_packages gnome-system-monitor xfce4-taskmanager libglib2.0-bin dconf-gsettings-backend
  work=$(mktemp -d)
  # The home is set before the bus starts, so that the settings services it
  # starts keep their files there too.
  bench_private_home "$work/home"
  # Without the notes of the bus and of the services it starts.
  set +e
  VELTO_PEERS_WORK=$work dbus-run-session -- "$0" "$BENCH_BUILD" "$BENCH_SECONDS" "$BENCH_ROUNDS" \
    2> >(grep --line-buffered -v -e '^dbus-daemon\[' -e 'xfconfd-CRITICAL.*lost on the message dbus' >&2) |
    grep --line-buffered -v '^SpiRegistry daemon is running'
  status=${PIPESTATUS[0]}
  set -e
  rm -rf "$work"
  exit "$status"
fi

work=$VELTO_PEERS_WORK
# velto.toml is looked for in the current folder first.
cd "$HOME"
export NO_AT_BRIDGE=1

# Refresh once a second and list every process. gnome-system-monitor's
# process list is started with -p; xfce4-taskmanager's settings go to its
# file in the private home before its settings service first reads them.
gsettings set org.gnome.gnome-system-monitor update-interval 1000
gsettings set org.gnome.gnome-system-monitor show-whose-processes all
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
cat >"$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-taskmanager.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-taskmanager" version="1.0">
  <property name="interface" type="empty">
    <property name="refresh-rate" type="uint" value="1000"/>
    <property name="show-all-processes" type="bool" value="true"/>
  </property>
</channel>
EOF

xvfb=
cleanup() {
  stop_programs
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  bench_stop_idle
  return 0
}
trap cleanup EXIT

# Windows, left to right: velto-gui at its default size, then each other
# program at 800 x 850.
Xvfb -displayfd 9 -screen 0 3000x1000x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY

bench_start_idle "$BENCH_IDLE"

# place NAME X [WIDTH HEIGHT]: moves the program's window to X (and sizes it).
place() {
  local window
  window=$(timeout 60 xdotool search --sync --onlyvisible --pid "${BENCH_ROOTS[$1]}" | head -1) || true
  if [[ -z "$window" ]]; then
    echo "no window from $1 within 60 s" >&2
    return 1
  fi
  xdotool windowmove "$window" "$2" 0
  [[ -z "${3:-}" ]] || xdotool windowsize "$window" "$3" "$4"
}

start_programs() {
  "$BENCH_BUILD/bin/velto-gui" >/dev/null 2>&1 &
  BENCH_ROOTS[velto-gui]=$!
  gnome-system-monitor -p >/dev/null 2>&1 &
  BENCH_ROOTS[gnome-system-monitor]=$!
  xfce4-taskmanager >/dev/null 2>&1 &
  BENCH_ROOTS[xfce4-taskmanager]=$!
  place velto-gui 0
  place gnome-system-monitor 1400 800 850
  place xfce4-taskmanager 2200 800 850
}

# Ends every process of the three trees.
stop_programs() {
  local name pids=()
  ((${#BENCH_ROOTS[@]})) || return 0
  bench_list_table
  for name in "${!BENCH_ROOTS[@]}"; do
    bench_tree "${BENCH_ROOTS[$name]}"
    pids+=("${BENCH_TREE[@]}")
  done
  kill "${pids[@]}" 2>/dev/null || true
  wait "${BENCH_ROOTS[@]}" 2>/dev/null || true
  BENCH_ROOTS=()
}

BENCH_WARMUP=15
bench_rounds "$BENCH_ROUNDS" "$BENCH_SECONDS" start_programs stop_programs velto-gui gnome-system-monitor xfce4-taskmanager
