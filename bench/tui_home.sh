# Sourced by the terminal program's bench scripts, after idle_processes.sh:
# tui_bench_home NAME makes a private home in $work (settings that have
# answered the telemetry question, a velto.toml that refreshes once a second),
# names a tmux server of the script's own in $socket, starts $IDLE idle
# processes, and removes all of it when the script ends.
tui_bench_cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    stop_idle_processes
    rm -rf "$work"
}
tui_bench_home() {
    work=$(mktemp -d)
    socket="velto-$1-$$"
    trap tui_bench_cleanup EXIT INT TERM
    start_idle_processes "$IDLE"
    mkdir -p "$work/.config/velto"
    echo 'telemetry_prompted = true' >"$work/.config/velto/settings.toml"
    printf '[general]\nrefresh_ms = 1000\n' >"$work/velto.toml"
}
