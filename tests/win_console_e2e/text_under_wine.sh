#!/bin/sh
# velto-tui.exe's own text outside the full screen under wine: a console is
# given UTF-16, so a non-ASCII path in an error and the plugins command's
# answers show as written; a file gets the same text as UTF-8. And a console
# whose virtual-terminal output can be switched on shows 24-bit colour
# without COLORTERM: no colour warning.
# Usage: text_under_wine.sh VELTO_TUI_EXE WINEPREFIX TEST_PLUGIN_EXE
set -u
exe=$1
export WINEPREFIX=$2
plugin=$3
. "$(dirname "$0")/wine_pane.sh"

use_own_folders
name='Välto €'
mkdir -p "$work/$name" "$work/downloads" || exit 1
cp "$plugin" "$work/downloads/gauge.exe" || exit 1
printf '[general\n' > "$work/$name/velto.toml"

# shellcheck disable=SC2086 # the folders are words of their own
wine_env $folders wine "$exe" plugins add "Z:$work/downloads/gauge.exe" -- answer --name gauge > "$work/add.log" 2>&1
grep -qF '✓ installed gauge' "$work/add.log" || fail "plugins add to a file said: $(cat "$work/add.log")"

# The same words on the console: an error naming the broken file, then the
# plugins command's answers.
inner="env -u DISPLAY WINEDEBUG=-all WINEPREFIX='$WINEPREFIX' $folders wine '$exe' --config 'Z:$work/$name/velto.toml'; \
env -u DISPLAY WINEDEBUG=-all WINEPREFIX='$WINEPREFIX' $folders wine '$exe' plugins disable gauge; \
env -u DISPLAY WINEDEBUG=-all WINEPREFIX='$WINEPREFIX' $folders wine '$exe' plugins enable 'nöne ✗'; \
echo finished; exec sleep 600"
pane new-session -d -s velto -x 160 -y 45 "$inner" || exit 1
shows '^finished' 90 || fail "the commands did not finish"
screen | grep -qF "$name" || fail "the console does not show the path with '$name'"
screen | grep -qF '✓ disabled gauge' || fail "the console does not show the disable's answer"
screen | grep -qF 'nöne ✗' || fail "the console does not show the name in the error"
pane kill-server

# An error to a file: the path's UTF-8 bytes as they are.
# shellcheck disable=SC2086
wine_env $folders wine "$exe" --config "Z:$work/$name/velto.toml" </dev/null >/dev/null 2> "$work/error.log"
grep -qF "$name" "$work/error.log" || fail "the error in a file: $(cat "$work/error.log")"

# No COLORTERM: no warning, on the main screen after the quit either.
# shellcheck disable=SC2086
printf 'telemetry_prompted = true\n' > "$work/roaming/velto/settings.toml"
inner="env -u DISPLAY -u NO_COLOR -u VELTO_LOG -u COLORTERM -u TERM_PROGRAM WINEDEBUG=-all \
WINEPREFIX='$WINEPREFIX' $folders wine '$exe'; echo \$? > '$work/code'; exec sleep 600"
pane new-session -d -s velto -x 160 -y 45 "$inner" || exit 1
shows '500ms' 90 || fail "the dashboard did not come up without COLORTERM"
key q
tries=150
while [ ! -s "$work/code" ] && [ "$tries" -gt 0 ]; do
    sleep 0.2
    tries=$((tries - 1))
done
[ "$(cat "$work/code" 2>/dev/null)" = 0 ] || fail "exit code $(cat "$work/code" 2>/dev/null) after q"
screen | grep -qiE 'truecolor|COLORTERM|Starting anyway' && fail "a colour warning on a console that shows 24-bit colour"

finish
