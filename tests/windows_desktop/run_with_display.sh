#!/bin/sh
# Runs a Windows test program under wine with an X server of its own (Xvfb)
# in the wine prefix PREFIX (made on first use), then ends the prefix's wine
# server and the X server, however the program ended:
#   run_with_display.sh WINE PREFIX PROGRAM [ARGUMENTS...]
# The system's handler for web addresses is, for the run, a stand-in browser
# that writes each address it is given to $VELTO_TEST_BROWSER_LOG, one a line.
set -u
wine=$1
prefix=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/velto-windesk.XXXXXX") || exit 1
xvfb=
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb writes the number of the display it took once it accepts clients.
# -noreset: a server that resets when its last client leaves drops a client
# connecting just then.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
if ! read -r display <"$work/display"; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$display" WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export VELTO_TEST_BROWSER_LOG="$work/opened.txt"
: >"$VELTO_TEST_BROWSER_LOG"
cat >"$work/browser" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" >>"$VELTO_TEST_BROWSER_LOG"
SCRIPT
chmod +x "$work/browser"
# Wine hands web addresses to the first program of this list that it can start.
"$wine" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/browser" /f >/dev/null 2>&1

"$wine" "$@"
