#!/bin/sh
# A plugin installed with `velto-tui.exe plugins add` (the Windows build of
# the test plugin) shows its panel on the dashboard under wine, and its
# process does not outlive the quit.
# Usage: plugin_panel_under_wine.sh VELTO_TUI_EXE WINEPREFIX TEST_PLUGIN_EXE
set -u
exe=$1
export WINEPREFIX=$2
plugin=$3
. "$(dirname "$0")/wine_pane.sh"

use_own_folders
mkdir -p "$work/downloads" || exit 1
cp "$plugin" "$work/downloads/gpu-watch.exe" || exit 1

# shellcheck disable=SC2086 # the folders are words of their own
if ! wine_env $folders wine "$exe" plugins add "Z:$work/downloads/gpu-watch.exe" -- answer --name gpu-watch \
    --entry jobs:3:warn --entry model:llama:normal > "$work/add.log" 2>&1; then
    echo "FAIL: plugins add: $(cat "$work/add.log")"
    exit 1
fi
grep -q 'installed gpu-watch' "$work/add.log" || fail "plugins add said: $(cat "$work/add.log")"

start_velto "$folders"
shows ' PLUGINS ─' 15 || fail "no plugins panel"
shows '│● GPU-WATCH  3  llama ' 30 || fail "the plugin's panel does not show its entries"

quit_velto
# The plugin's process (the installed copy) ends with the program.
tries=50
while pgrep -f 'plugins.gpu-watch\.exe' > /dev/null && [ "$tries" -gt 0 ]; do
    sleep 0.2
    tries=$((tries - 1))
done
pgrep -af 'plugins.gpu-watch\.exe' && fail "the plugin's process outlived the program"

finish
