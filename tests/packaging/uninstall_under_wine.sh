#!/bin/sh
# The uninstaller under wine removes only what Velto wrote, and never goes
# through a link:
#   uninstall_under_wine.sh SETTINGS WORK
# SETTINGS is the setup test's (setup_under_wine.sh); this test uses wine,
# setup, identifier, fake_plugin (a plugin to install) and tmux of it, and
# the folder WORK.
#
# Velto's own programs write the user's files (a plugin installed with
# velto-tui plugins add, the telemetry answer saved by velto-tui in a console,
# so the registry's and the settings' lock files are the real ones), beside
# the user's own files and a folder of the user's linked into the plugins
# folder; the uninstaller asked to remove the user's files removes Velto's,
# locks and leftovers included, and keeps the user's and the linked folder's.
# A plugins folder that is a link is not emptied. The install folder goes
# only when the setup made it: an empty folder chosen stays, and a folder
# with files of the user's gets Velto in a folder of its own, which goes.
# Nothing of the uninstaller is left in the temporary folder.
set -u
. "$(dirname "$0")/setup_prefix.sh" "$@"

socket="velto-uninstall-test-$$"
pane() { "$tmux" -L "$socket" "$@"; }
cleanup_pane() {
    pane kill-server 2>/dev/null
    cleanup
}
trap cleanup_pane EXIT
temp_dir=$(unix_path "$(win cmd /c echo %TEMP%)")
roaming_velto="$roaming_dir/velto"
drive_c=$(unix_path 'C:\')

# Every path below FOLDER, a line each, sorted.
tree() {
    (cd "$1" && find . -mindepth 1 | sort)
}
# Waits for the pane to show TEXT (a fixed string); a generous limit: wine
# starts slowly on a busy machine.
pane_shows() {
    tries=900
    until pane capture-pane -p -t velto | grep -q -F "$1"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "velto-tui.exe did not show '$1': $(pane capture-pane -p -t velto)"
        sleep 0.2
    done
}
# Uninstalls silently, with the user's files, and waits for the last process.
uninstall_all() {
    "$wine" "$1\\uninstall.exe" /S /REMOVEUSERDATA || fail "the uninstaller in $1 failed"
    settle
}

echo "Velto's programs write the user's files"
"$wine" "$setup" /S || fail "the setup failed"
settle
temp_before=$(tree "$temp_dir")
cp "$fake_plugin" "$work/demo.exe"
win "$install_win\\velto-tui.exe" plugins add "$(win winepath -w "$work/demo.exe")" -- answer --name demo >/dev/null ||
    fail "velto-tui plugins add failed: $(cat "$work/win.out")"
[ -f "$roaming_velto/plugins/demo.exe" ] || fail "the plugin was not installed: $(tree "$roaming_velto")"
[ -f "$roaming_velto/.lock" ] || fail "the plugin registry's lock is not where the test looks: $(tree "$roaming_velto")"
# The first run asks the telemetry question and saves the answer.
pane new-session -d -s velto -x 160 -y 45 \
    "env -u DISPLAY WINEDEBUG=-all WINEPREFIX='$WINEPREFIX' '$wine' '$install_win\\velto-tui.exe'; echo ended > '$work/tui-ended'; exec sleep 600" ||
    fail "tmux did not start"
pane_shows "Help improve Velto"
pane send-keys -t velto n
pane_shows "CPU"
pane send-keys -t velto q
tries=900
until [ -e "$work/tui-ended" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "velto-tui.exe did not end on q"
    sleep 0.2
done
settle
for file in settings.toml settings.toml.lock; do
    [ -f "$roaming_velto/$file" ] || fail "velto-tui.exe did not write $file: $(tree "$roaming_velto")"
done
[ -f "$local_dir/velto/velto.log" ] || fail "velto-tui.exe wrote no log"
# What a save, an install or the web view cut short leaves, and the web view's data.
touch "$roaming_velto/settings.toml.tmp-0a1b2c" "$roaming_velto/plugins/.install-4242-0a1b2c3d4e5f-demo.exe"
mkdir -p "$roaming_dir/$identifier" "$local_dir/$identifier/WebView2/EBWebView/Default"
touch "$roaming_dir/$identifier/.window-state.json" "$roaming_dir/$identifier/.window-state.json.tmp-3c4d5e" \
    "$local_dir/$identifier/WebView2/EBWebView/Default/Preferences" "$local_dir/$identifier/WebView2/Local State"

echo "beside the user's own files and linked folders"
echo "the user's notes" >"$roaming_velto/plugins/notes.txt"
mkdir -p "$roaming_velto/plugins/mine" "$drive_c/Projects/my-plugin-dev/src" "$drive_c/Projects/browser-cache"
echo "the user's own" >"$roaming_velto/plugins/mine/keep.txt"
echo "the user's plugin" >"$drive_c/Projects/my-plugin-dev/my-plugin.exe"
echo "the user's source" >"$drive_c/Projects/my-plugin-dev/src/main.cpp"
echo "the user's cache" >"$drive_c/Projects/browser-cache/entry"
# Links to folders, which wine reports as reparse points, as Windows does
# for a junction.
ln -s "$drive_c/Projects/my-plugin-dev" "$roaming_velto/plugins/my-plugin-dev"
ln -s "$drive_c/Projects/browser-cache" "$local_dir/$identifier/WebView2/EBWebView/cache"
projects_before=$(tree "$drive_c/Projects")

uninstall_all "$install_win"
[ ! -e "$install_dir" ] || fail "the install folder, which the setup made, is still there: $(tree "$install_dir")"
[ "$(tree "$drive_c/Projects")" = "$projects_before" ] || fail "the linked folders lost files: $(tree "$drive_c/Projects")"
for file in notes.txt mine/keep.txt; do
    [ -f "$roaming_velto/plugins/$file" ] || fail "the user's plugins/$file is gone"
done
[ "$(tree "$roaming_velto")" = "$(printf '%s\n' ./plugins ./plugins/mine ./plugins/mine/keep.txt ./plugins/my-plugin-dev \
    ./plugins/notes.txt)" ] || fail "the uninstaller left in $roaming_velto: $(tree "$roaming_velto")"
[ -L "$roaming_velto/plugins/my-plugin-dev" ] || fail "the user's link in the plugins folder is gone"
[ ! -e "$roaming_dir/$identifier" ] || fail "the window's layout is left: $(tree "$roaming_dir/$identifier")"
[ ! -e "$local_dir/velto" ] || fail "the log is left: $(tree "$local_dir/velto")"
[ "$(tree "$local_dir/$identifier")" = "$(printf '%s\n' ./WebView2 ./WebView2/EBWebView ./WebView2/EBWebView/cache)" ] ||
    fail "the uninstaller left of the web view's data: $(tree "$local_dir/$identifier")"
[ "$(tree "$temp_dir")" = "$temp_before" ] ||
    fail "the uninstaller left in the temporary folder: $(tree "$temp_dir")"
rm -rf "$roaming_velto" "$local_dir/$identifier"

echo "a plugins folder that is a link is not emptied"
"$wine" "$setup" /S || fail "the setup failed again"
mkdir -p "$drive_c/Synced/plugins" "$roaming_velto"
echo "the user's synced plugin" >"$drive_c/Synced/plugins/demo.exe"
printf '[[plugins]]\nname = "demo"\ncommand = "demo.exe"\n' >"$roaming_velto/plugins.toml"
ln -s "$drive_c/Synced/plugins" "$roaming_velto/plugins"
uninstall_all "$install_win"
[ -f "$drive_c/Synced/plugins/demo.exe" ] || fail "the linked plugins folder was emptied"
[ -L "$roaming_velto/plugins" ] || fail "the link that is the plugins folder is gone"
[ "$(tree "$roaming_velto")" = ./plugins ] || fail "the uninstaller left in $roaming_velto: $(tree "$roaming_velto")"
rm -rf "$roaming_velto"

echo "an empty folder chosen for the install stays"
# Its name holds what the command processor reads as its syntax.
empty_win='C:\Empty&(50%TEMP%)^'
empty_dir="$drive_c/Empty&(50%TEMP%)^"
mkdir "$empty_dir"
"$wine" "$setup" /S "/D=$empty_win" || fail "the setup into $empty_win failed"
[ "$(registry_value InstallLocation)" = "$empty_win" ] || fail "the setup did not install into the empty folder"
uninstall_all "$empty_win"
[ -d "$empty_dir" ] && [ -z "$(ls -A "$empty_dir")" ] ||
    fail "the folder the setup did not make is not left as it was: $(ls -A "$empty_dir" 2>&1)"

echo "a folder with the user's files gets Velto in a folder of its own"
mkdir "$drive_c/Documents"
echo "the user's licence" >"$drive_c/Documents/LICENSE.txt"
echo "the user's manual" >"$drive_c/Documents/manual.html"
documents_before=$(cd "$drive_c/Documents" && cat LICENSE.txt manual.html)
"$wine" "$setup" /S '/D=C:\Documents' || fail "the setup into C:\\Documents failed"
[ "$(registry_value InstallLocation)" = 'C:\Documents\Velto' ] ||
    fail "the setup into C:\\Documents installed in $(registry_value InstallLocation)"
[ "$(cd "$drive_c/Documents" && cat LICENSE.txt manual.html)" = "$documents_before" ] ||
    fail "the setup replaced the user's files in C:\\Documents"
[ -f "$drive_c/Documents/Velto/velto-tui.exe" ] || fail "nothing installed in C:\\Documents\\Velto"
uninstall_all 'C:\Documents\Velto'
[ "$(tree "$drive_c/Documents")" = "$(printf '%s\n' ./LICENSE.txt ./manual.html)" ] ||
    fail "the uninstall left C:\\Documents with: $(tree "$drive_c/Documents")"
[ "$(cd "$drive_c/Documents" && cat LICENSE.txt manual.html)" = "$documents_before" ] ||
    fail "the uninstaller changed the user's files in C:\\Documents"

rm -rf "$work"
echo "ok"
