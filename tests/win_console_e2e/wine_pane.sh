# Sourced by the scripts here: velto-tui.exe under wine in a tmux pane of its
# own at 160x45, and what they look at on it. Needs `exe` and WINEPREFIX set.
socket="velto-win-console-$$"
work=$(mktemp -d)
failures=0

pane() { tmux -L "$socket" "$@"; }
screen() { pane capture-pane -p -t velto; }
fail() {
    echo "FAIL: $1"
    echo "--- screen ---"
    screen
    failures=$((failures + 1))
}
# Waits up to $2 seconds (default 30) for the screen to show $1 (an extended regex).
shows() {
    tries=$((${2:-30} * 5))
    while [ "$tries" -gt 0 ]; do
        screen | grep -Eq -- "$1" && return 0
        sleep 0.2
        tries=$((tries - 1))
    done
    return 1
}
# Waits up to $2 seconds (default 30) for the screen to stop showing $1.
gone() {
    tries=$((${2:-30} * 5))
    while [ "$tries" -gt 0 ]; do
        screen | grep -Eq -- "$1" || return 0
        sleep 0.2
        tries=$((tries - 1))
    done
    return 1
}
# One key. Wine's console reads a burst of escape sequences as one, and a
# terminal sends Escape and the key after it apart (together they are
# Alt+key): after a key that starts with ESC, wait for what it does on
# screen before the next.
key() { pane send-keys -t velto "$@"; }
# A command under wine's environment: NAME=VALUE ... wine PROGRAM ARGS...
wine_env() { env -u DISPLAY WINEDEBUG=-all WINEPREFIX="$WINEPREFIX" "$@"; }
cleanup() {
    pane kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Per-user folders of this run's own, in $work, as the environment words in
# `folders`; the telemetry question answered before.
use_own_folders() {
    folders="VELTO_ROAMING_APP_DATA_DIR=Z:$work/roaming VELTO_LOCAL_APP_DATA_DIR=Z:$work/local VELTO_PROFILE_DIR=Z:$work"
    mkdir -p "$work/roaming/velto" || exit 1
    printf 'telemetry_prompted = true\n' > "$work/roaming/velto/settings.toml"
}

# Starts velto-tui.exe in the pane with the environment given as arguments
# (NAME=VALUE ...); the terminal's mode before and after and the exit code
# go to $work. Ends the script when the dashboard does not come up.
start_velto() {
    inner="stty -g > '$work/before'; env -u DISPLAY -u NO_COLOR -u VELTO_LOG COLORTERM=truecolor WINEDEBUG=-all \
WINEPREFIX='$WINEPREFIX' $* wine '$exe'; echo \$? > '$work/code'; stty -g > '$work/after'; exec sleep 600"
    pane new-session -d -s velto -x 160 -y 45 "$inner" || exit 1
    # A cold wineserver (or a new prefix) takes a while.
    if ! shows '500ms' 90; then
        fail "the dashboard did not come up"
        exit 1
    fi
}

# Quits with q: the program ends with 0 and gives the terminal back as it was.
quit_velto() {
    key q
    tries=150
    while [ ! -s "$work/after" ] && [ "$tries" -gt 0 ]; do
        sleep 0.2
        tries=$((tries - 1))
    done
    [ -s "$work/after" ] || fail "velto-tui did not end on q"
    [ "$(cat "$work/code" 2>/dev/null)" = 0 ] || fail "exit code $(cat "$work/code" 2>/dev/null) after q"
    cmp -s "$work/before" "$work/after" || fail "the terminal's mode is not as before"
    [ "$(pane display -p -t velto '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
    [ "$(pane display -p -t velto '#{cursor_flag}')" = 1 ] || fail "the cursor is hidden after the quit"
}

finish() {
    [ "$failures" -eq 0 ] && echo "PASS" && exit 0
    exit 1
}
