# Sourced by the setup's tests under wine, with their arguments: SETTINGS
# [WORK]. Reads the settings file the build writes, then makes a fresh prefix
# of the test's own in the folder WORK (the settings' work when not given),
# which it empties first, and sets what the tests use of it.
case $1 in
    */*) . "$1" ;;
    *) . "./$1" ;;
esac
[ $# -lt 2 ] || work=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -f "$setup" ] || fail "$setup is missing: build the Windows build first (make build)"

rm -rf "$work"
mkdir -p "$work/home"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
# No menu entries, icons or file types of the host made from the setup's
# shortcuts; no display: a message box fails at once instead of waiting.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
unset DISPLAY WAYLAND_DISPLAY
stand_in=
cleanup() {
    wineserver -k 2>/dev/null
    [ -z "$stand_in" ] || wait "$stand_in" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a Windows program; its output without carriage returns.
win() {
    "$wine" "$@" >"$work/win.out"
    status=$?
    tr -d '\r' <"$work/win.out"
    return $status
}
# Waits until every process of the prefix has ended and its server is gone,
# with the registry written out: nothing of a step runs on into the next.
settle() {
    wineserver -w
}
unix_path() {
    win winepath -u "$1"
}

echo "a fresh prefix"
local_win=$(win cmd /c echo %LOCALAPPDATA%)
roaming_win=$(win cmd /c echo %APPDATA%)
local_dir=$(unix_path "$local_win")
roaming_dir=$(unix_path "$roaming_win")
[ -d "$local_dir" ] && [ -d "$roaming_dir" ] || fail "the prefix has no application-data folders"
install_win="$local_win\\Programs\\Velto"
install_dir="$local_dir/Programs/Velto"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velto'

registry_value() {
    win reg query "$key" /v "$1" 2>/dev/null | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
