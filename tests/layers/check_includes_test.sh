#!/bin/sh
# check_includes.sh on small trees: each include against the layers is
# found and named, and the includes along them pass.
check=${1:?usage: check_includes_test.sh CHECK_INCLUDES_SH}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0

# case_ FILE INCLUDE EXPECTED(pass|fail) [ROOT]: FILE under ROOT (src, or
# tests for the unit tests' folder) includes INCLUDE.
case_() {
    root=${4:-src}
    rm -rf "$tmp/src" "$tmp/tests" && mkdir -p "$tmp/src" "$tmp/tests" "$tmp/$root/$(dirname "$1")"
    # A header given in <...> is a system header; any other is quoted.
    case "$2" in '<'*) included="$2" ;; *) included="\"$2\"" ;; esac
    printf '#pragma once\n#include <vector>\n#include %s\n' "$included" > "$tmp/$root/$1"
    out=$(sh "$check" "$tmp/src" "$tmp/tests" 2>&1)
    rc=$?
    if [ "$3" = fail ]; then
        if [ "$rc" -eq 0 ] || ! printf '%s' "$out" | grep -qF "$1:3:#include $included"; then
            echo "FAIL: $1 including $2 was not reported (exit $rc): $out"
            failures=$((failures + 1))
        fi
    elif [ "$rc" -ne 0 ]; then
        echo "FAIL: $1 including $2 was refused: $out"
        failures=$((failures + 1))
    fi
}

case_ ui/draw.hpp tui/app.hpp fail
case_ ui/draw.cpp tui/keys.hpp fail
case_ model/state.hpp ui/format.hpp fail
case_ model/rows.cpp tui/app.hpp fail
case_ model/state.hpp term/key.hpp fail
case_ term/buffer.hpp model/state.hpp fail
case_ term/buffer.cpp ui/palette.hpp fail
case_ term/events.hpp tui/input.hpp fail
case_ data/snapshot.hpp model/state.hpp fail
case_ core/log.cpp term/output.hpp fail
case_ ui/draw.hpp model/state.hpp pass
case_ ui/draw.hpp term/buffer.hpp pass
case_ model/rows.hpp data/snapshot.hpp pass
case_ term/session.cpp core/panic.hpp pass
case_ term/session.cpp "<termios.h>" fail
case_ data/sampler.cpp plugin/manager.hpp fail
case_ tui/keys.hpp ui/draw.hpp pass
case_ tui/app.hpp model/state.hpp pass
# A folder whose name only starts like a layer's is no layer.
case_ model/state.hpp uicore/x.hpp pass
# No system header, POSIX or Windows, in the terminal layer, the model or the views.
case_ term/events.cpp "<windows.h>" fail
case_ term/events.cpp "<wincon.h>" fail
case_ term/events.cpp "<consoleapi.h>" fail
case_ model/state.cpp "<unistd.h>" fail
case_ ui/ticker.cpp "<sys/time.h>" fail
case_ ui/ticker.cpp "<ctime>" pass
# The unit tests keep to the layers of what they test.
case_ term/buffer_test.cpp model/state.hpp fail tests
case_ term/buffer_test.cpp unit/ui/view_grid.hpp fail tests
case_ model/rows_test.cpp tui/app.hpp fail tests
case_ model/rows_test.cpp unit/tui/app_fixture.hpp fail tests
case_ model/rows_test.cpp term/key.hpp fail tests
case_ ui/draw_test.cpp unit/tui/app_fixture.hpp fail tests
case_ ui/draw_test.cpp tui/keys.hpp fail tests
case_ ui/draw_test.cpp unit/model/state_fixture.hpp pass tests
case_ ui/draw_test.cpp term/buffer.hpp pass tests
case_ tui/keys_test.cpp unit/tui/app_fixture.hpp pass tests

[ "$failures" -eq 0 ] && echo "all cases hold"
exit "$failures"
