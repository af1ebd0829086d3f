#!/bin/sh
# Runs a Windows program of the build under wine (CTest and test discovery put
# this before every test command), in the prefix WINEPREFIX names.
#
# The prefix's wine server, and the system processes (services.exe, rpcss.exe,
# ...) that its first program brings up, outlive that program and keep its
# standard streams open. CTest and the build wait for a command's output to
# end, so a test that happened to be first would last until they end: the
# whole run when other tests keep them busy, past the test's time-out. So the
# server is started here, detached, with a first program that has none of the
# caller's streams. The lock keeps a test that comes meanwhile from being
# that first program instead. The server stays 30 s after its last program,
# so that short pauses in a run do not start all this again.
wine=$1
shift
lock="$WINEPREFIX.start-lock"
mkdir -p "$(dirname "$lock")"
(
    flock 9
    # A prefix not made yet is made by that first program. Neither gets the
    # lock: what they leave running would hold it.
    if [ ! -d "$WINEPREFIX" ] || wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
        "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"$lock"
exec "$wine" "$@"
