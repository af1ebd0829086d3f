#!/usr/bin/env bash
# What velto-tui costs next to two terminal process monitors, measured side by
# side: velto-tui, btop and htop, all three at once and each refreshing once a
# second, each in a 160x45 tmux session of its own on one tmux server, with a
# private home and 1,000 extra idle processes in the table. Each round starts
# the three afresh, waits 10 s, then watches each one's whole process tree for
# SECONDS: CPU time as % of one core, PSS and USS. At the end, each program's
# figures over the rounds and its ratios to velto-tui. The tmux server, which
# takes in what all three write, is counted for none of them.
#
#   bench/terminal-peers.sh [BUILD_DIR=build] [SECONDS=60] [ROUNDS=3]
#
# Installs the two other programs from Debian when they are missing.
set -euo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_arguments "$@"

bench_need_packages btop htop
work=$(mktemp -d)
socket="velto-peers-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  bench_stop_idle
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

bench_private_home "$work/home"
# velto.toml is looked for in the current folder first.
cd "$HOME"
export LANG=C.UTF-8 COLORTERM=truecolor
# Refresh once a second: btop's setting in its settings file, htop's on its
# command line (tenths of a second).
mkdir -p "$XDG_CONFIG_HOME/btop"
echo 'update_ms = 1000' >"$XDG_CONFIG_HOME/btop/btop.conf"

bench_start_idle "$BENCH_IDLE"

# session NAME COMMAND...: the command in a session of its own; its pane's
# process is the program.
session() {
  local name=$1
  shift
  if tmux -L "$socket" has-session 2>/dev/null; then
    tmux -L "$socket" new-session -d -s "$name" -x 160 -y 45 -c "$HOME" "$*"
  else
    tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x 160 -y 45 -c "$HOME" "$*"
  fi
  BENCH_ROOTS[$name]=$(tmux -L "$socket" display -p -t "=$name:" '#{pane_pid}')
}

start_programs() {
  session velto-tui exec "$BENCH_BUILD/bin/velto-tui"
  session btop exec btop
  session htop exec htop -d 10
}

stop_programs() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  BENCH_ROOTS=()
}

BENCH_WARMUP=10
bench_rounds "$BENCH_ROUNDS" "$BENCH_SECONDS" start_programs stop_programs velto-tui btop htop
