# Sourced by the bench scripts: start_idle_processes COUNT starts COUNT idle
# processes and adds their PIDs to $idle_pids; stop_idle_processes ends them.
idle_pids=""
start_idle_processes() {
    i=0
    while [ "$i" -lt "$1" ]; do
        sleep 100000 &
        idle_pids="$idle_pids $!"
        i=$((i + 1))
    done
}
stop_idle_processes() {
    # shellcheck disable=SC2086
    [ -n "$idle_pids" ] && kill $idle_pids 2>/dev/null || true
}
