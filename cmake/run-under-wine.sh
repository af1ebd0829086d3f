#!/bin/sh
# Runs a Windows program of the build under wine (CTest and test discovery put
# this before every test command), in the prefix WINEPREFIX names.
#
# The prefix's wine server, and the system processes (services.exe, rpcss.exe,
# ...) that its first program brings up, outlive that program and keep its
# standard streams open. So the server is started here, detached, with a first
# program that has none of the caller's streams; the lock keeps a test that
# comes meanwhile from being that first program instead. The server stays 30 s
# after its last program, so that short pauses in a run do not start all this
# again.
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

# That start can still be missed: a program that comes while a server is
# ending its system processes brings them up again itself, and they then
# keep its streams for as long as other programs run. CTest and the build
# wait for a command's output to end, so such a test would last past its
# time-out. The program therefore writes to files of its own, copied out as
# they grow until it ends; whatever it leaves behind holds only those files.
out=$(mktemp "${TMPDIR:-/tmp}/velto-wine-out.XXXXXX") || exit 1
err=$(mktemp "${TMPDIR:-/tmp}/velto-wine-err.XXXXXX") || exit 1
# A Windows test program of ours creates this file first thing
# (tests/wine_runner/start_mark.cpp).
mark="$out.started"
mark_variable=VELTO_WINE_START_MARK
export VELTO_WINE_START_MARK="Z:$(printf '%s' "$mark" | tr / '\\')"
trap 'rm -f "$out" "$err" "$mark"' EXIT
# An asynchronous command's standard input would be /dev/null: keep ours.
exec 8<&0
run_once() {
    : >"$out"
    : >"$err"
    rm -f "$mark"
    "$wine" "$@" <&8 >"$out" 2>"$err" 8<&- &
    program=$!
    tail -s 0.05 -n +1 -f --pid=$program "$out" &
    copy_out=$!
    tail -s 0.05 -n +1 -f --pid=$program "$err" >&2 &
    copy_err=$!
    wait $program
    status=$?
    wait $copy_out $copy_err
}
# Whether the program marks its start: its file holds the variable's name,
# as the UTF-16 text its system call takes.
marks_its_start() {
    [ -f "$1" ] && LC_ALL=C grep -q -a -P "$(printf '%s' "$mark_variable" | sed 's/./&\\x00/g')" "$1"
}
# Under load wine now and then ends a program before it has started (with
# WINEDEBUG=-all, without a word), and the same program started again runs.
# Only such a program is started once more: one that ran may have read its
# input, or left files behind, which a second run would find. The test's
# output says so.
run_once "$@"
if [ "$status" -ne 0 ] && [ ! -e "$mark" ] && marks_its_start "$1"; then
    echo "run-under-wine.sh: wine ended $1 with status $status before it started; started once more"
    run_once "$@"
    if [ "$status" -ne 0 ] && [ ! -e "$mark" ]; then
        echo "run-under-wine.sh: wine ended $1 with status $status before it started, twice"
    fi
fi
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "run-under-wine.sh: $1 ended with status $status and wrote nothing" >&2
fi
exec 8<&-
exit $status
