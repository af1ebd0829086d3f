#!/bin/sh
# check_includes.sh on small trees: each include against the layers is
# found and named, and the includes along them pass.
check=${1:?usage: check_includes_test.sh CHECK_INCLUDES_SH}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0

# case FILE INCLUDE EXPECTED(pass|fail)
case_() {
    rm -rf "$tmp/src" && mkdir -p "$tmp/src/$(dirname "$1")"
    # A header given in <...> is a system header; any other is quoted.
    case "$2" in '<'*) included="$2" ;; *) included="\"$2\"" ;; esac
    printf '#pragma once\n#include <vector>\n#include %s\n' "$included" > "$tmp/src/$1"
    out=$(sh "$check" "$tmp/src" 2>&1)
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

[ "$failures" -eq 0 ] && echo "all cases hold"
exit "$failures"
