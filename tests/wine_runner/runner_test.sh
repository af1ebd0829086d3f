#!/bin/sh
# The runner that puts Windows programs under wine passes their output, error
# output and exit status on, names a failure that wrote nothing and starts
# such a program once more, and ends
# with the program even when something the program started still runs with
# its streams, as wine's own system processes can: CTest waits for a test's
# streams to end.
# Usage: runner_test.sh SLEEPER_EXE RUNNER...
sleeper=$1
shift
work=$(mktemp -d)
child=
cleanup() {
    [ -n "$child" ] && kill $child 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

"$@" cmd.exe /c "echo out& echo err 1>&2& exit 7" >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" = 7 ] || fail "exit status $status, not 7"
grep -q '^out' "$work/out" || fail "output: $(cat "$work/out")"
grep -q '^err' "$work/err" || fail "error output: $(cat "$work/err")"

# A failure with no output of its own is named, with its status.
"$@" cmd.exe /c "exit 5" >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" = 5 ] || fail "exit status $status, not 5"
grep -q 'cmd.exe ended with status 5 and wrote nothing' "$work/err" || fail "silent failure: $(cat "$work/err")"

# One that ends so once is started once more, and said; the second run's
# output and status are the test's.
marker="$work/started-once"
win_marker=$(printf 'Z:%s' "$marker" | tr / '\\')
"$@" cmd.exe /c "if exist $win_marker (echo second run) else (type nul > $win_marker & exit 1)" \
    >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" = 0 ] || fail "a run that wrote nothing once: status $status, not 0"
grep -q '^second run' "$work/out" || fail "a run that wrote nothing once: output $(cat "$work/out")"
grep -q 'cmd.exe ended with status 1 and wrote nothing; started once more' "$work/err" ||
    fail "the second start untold: $(cat "$work/err")"

# A child of a name of its own, which sleeps ten minutes: this pipeline would
# last that long (past the test's time-out) if the runner waited for it.
name="velto-runner-child-$$.exe"
cp "$sleeper" "$work/$name" || exit 1
"$@" cmd.exe /c start /b "Z:$(printf '%s' "$work/$name" | tr / '\\')" </dev/null 2>&1 | cat >"$work/start"
child=$(pgrep -f "$name")
[ -n "$child" ] || fail "the child never ran: $(cat "$work/start")"

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1
