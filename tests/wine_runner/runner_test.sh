#!/bin/sh
# The runner that puts Windows programs under wine passes their output, error
# output and exit status on, names a failure that wrote nothing, starts once
# more only a program that wine ended before it started, and ends with the
# program even when something the program started still runs with its
# streams, as wine's own system processes can: CTest waits for a test's
# streams to end.
# Usage: runner_test.sh SLEEPER_EXE PROBE_EXE WINE RUNNER...
# (RUNNER... takes the wine to use as its next argument.)
sleeper=$1
probe=$2
wine=$3
shift 3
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

"$@" "$wine" cmd.exe /c "echo out& echo err 1>&2& exit 7" >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" = 7 ] || fail "exit status $status, not 7"
grep -q '^out' "$work/out" || fail "output: $(cat "$work/out")"
grep -q '^err' "$work/err" || fail "error output: $(cat "$work/err")"

# A failure with no output of its own is named, with its status.
"$@" "$wine" cmd.exe /c "exit 5" >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" = 5 ] || fail "exit status $status, not 5"
grep -q 'cmd.exe ended with status 5 and wrote nothing' "$work/err" || fail "silent failure: $(cat "$work/err")"

# A program that ran is never started again, though it failed in silence:
# this one has read its input, which a second run would find empty, and then
# end with 0.
printf 'work\n' >"$work/input"
"$@" "$wine" "$probe" fail-on-input <"$work/input" >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 1 ] || fail "a program that read its input and failed: status $status, not 1"
grep -q 'started once more' "$work/out" "$work/err" && fail "a program that ran was started again: $(cat "$work/out")"
grep -q 'velto-runner-probe.exe ended with status 1 and wrote nothing' "$work/err" ||
    fail "its silent failure untold: $(cat "$work/err")"

# A wine that ends the probe before it starts, as many times as "$work/fails"
# says, then runs it.
cat >"$work/wine" <<WINE
#!/bin/sh
case "\$1" in
*velto-runner-probe.exe)
    starts=\$((\$(cat "$work/starts" 2>/dev/null || echo 0) + 1))
    echo \$starts >"$work/starts"
    [ \$starts -le \$(cat "$work/fails") ] && exit 3 ;;
esac
exec "$wine" "\$@"
WINE
chmod +x "$work/wine"

# The probe's echo through the runner (the arguments after the first), with
# that wine ending it before it starts as many times as the first argument
# says: sets status and starts.
echo_with_failed_starts() {
    echo "$1" >"$work/fails"
    rm -f "$work/starts"
    shift
    "$@" "$work/wine" "$probe" echo <"$work/input" >"$work/out" 2>"$work/err"
    status=$?
    starts=$(cat "$work/starts")
}

# Ended so once: started once more with the whole input, and the test's own
# output says so.
echo_with_failed_starts 1 "$@"
[ "$status" = 0 ] || fail "a program wine did not start once: status $status, not 0"
[ "$starts" = 2 ] || fail "a program wine did not start once: started $starts times"
grep -q '^work' "$work/out" || fail "the second start did not get the input: $(cat "$work/out")"
grep -q 'velto-runner-probe.exe with status 3 before it started; started once more' "$work/out" ||
    fail "the second start untold in the output: $(cat "$work/out")"

# Ended so twice: no third start, and the test fails.
echo_with_failed_starts 2 "$@"
[ "$status" = 3 ] || fail "a program wine did not start twice: status $status, not 3"
[ "$starts" = 2 ] || fail "a program wine did not start twice: started $starts times"
grep -q 'before it started, twice' "$work/out" || fail "the second failed start untold: $(cat "$work/out")"

# A child of a name of its own, which sleeps ten minutes: this pipeline would
# last that long (past the test's time-out) if the runner waited for it.
name="velto-runner-child-$$.exe"
cp "$sleeper" "$work/$name" || exit 1
"$@" "$wine" cmd.exe /c start /b "Z:$(printf '%s' "$work/$name" | tr / '\\')" </dev/null 2>&1 | cat >"$work/start"
child=$(pgrep -f "$name")
[ -n "$child" ] || fail "the child never ran: $(cat "$work/start")"

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1
