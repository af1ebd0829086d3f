#!/bin/sh
# The Windows setup program under wine, in a prefix of the test's own:
#   setup_under_wine.sh SETTINGS
# SETTINGS (written by the build) sets wine, makensis, script, setup, version,
# identifier, homepage, runtime_name, runtime_page, work, running_program and
# the files the setup ships: tui_exe, gui_exe and loader (empty when not
# built; the page's font beside gui_exe), manual, license, icon.
#
# An earlier version (made here from the same script, with stand-ins for the
# programs) is installed first, with one of its programs running: the setup
# must refuse and change nothing. Once it ends, the setup replaces the
# programs and keeps the user's files; the installed programs run; the
# uninstaller removes everything of ours but the user's files, which go too
# only when asked.
set -u
case $1 in
    */*) . "$1" ;;
    *) . "./$1" ;;
esac

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -f "$setup" ] || fail "$setup is missing: build the Windows build first (make build)"

rm -rf "$work"
mkdir -p "$work/home"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
# No menu entries, icons or file types of the host made from the setup's
# shortcuts; no display: a message box fails at once instead of waiting.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
unset DISPLAY WAYLAND_DISPLAY
stand_in=
cleanup() {
    wineserver -k 2>/dev/null
    [ -z "$stand_in" ] || wait "$stand_in" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a Windows program; its output without carriage returns.
win() {
    "$wine" "$@" >"$work/win.out"
    status=$?
    tr -d '\r' <"$work/win.out"
    return $status
}
# Waits until every process of the prefix has ended and its server is gone,
# with the registry written out: nothing of a step runs on into the next.
settle() {
    wineserver -w
}
unix_path() {
    win winepath -u "$1"
}

echo "a fresh prefix"
local_win=$(win cmd /c echo %LOCALAPPDATA%)
roaming_win=$(win cmd /c echo %APPDATA%)
local_dir=$(unix_path "$local_win")
roaming_dir=$(unix_path "$roaming_win")
[ -d "$local_dir" ] && [ -d "$roaming_dir" ] || fail "the prefix has no application-data folders"
install_win="$local_win\\Programs\\Velto"
install_dir="$local_dir/Programs/Velto"
start_menu="$roaming_dir/Microsoft/Windows/Start Menu/Programs/Velto"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velto'
users_dir=$(dirname "$(dirname "$local_dir")")

# The user's own files: settings, plugins, the window's layout, the log and
# the web view's data; one a line.
user_files="$roaming_dir/velto/settings.toml
$roaming_dir/velto/plugins.toml
$roaming_dir/velto/plugins/demo/demo.exe
$roaming_dir/$identifier/.window-state.json
$local_dir/velto/velto.log
$local_dir/$identifier/WebView2/Local State"
user_dirs="$roaming_dir/velto $local_dir/velto $roaming_dir/$identifier $local_dir/$identifier"
seed_user_files() {
    while IFS= read -r file; do
        mkdir -p "$(dirname "$file")"
        echo "the user's own: $file" >"$file"
    done <<EOF
$user_files
EOF
}
user_files_intact() {
    while IFS= read -r file; do
        [ "$(cat "$file" 2>/dev/null)" = "the user's own: $file" ] || fail "$1: the user's file $file is gone or changed"
    done <<EOF
$user_files
EOF
}
registry_value() {
    win reg query "$key" /v "$1" 2>/dev/null | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
# Every file of the install folder against the file it was made from.
installed_as() {
    expected="$1"
    listed=$(cd "$install_dir" 2>/dev/null && ls | sort | tr '\n' ' ')
    wanted=$(printf '%s\n' $expected uninstall.exe | sed 's/=.*//' | sort | tr '\n' ' ')
    [ "$listed" = "$wanted" ] || fail "the install folder holds '$listed', not '$wanted'"
    for pair in $expected; do
        cmp -s "$install_dir/${pair%%=*}" "${pair#*=}" || fail "installed ${pair%%=*} is not ${pair#*=}"
    done
}

current_files="velto-tui.exe=$tui_exe manual.html=$manual LICENSE.txt=$license velto.ico=$icon"
[ -z "$gui_exe" ] || current_files="$current_files velto-gui.exe=$gui_exe"
[ -z "$loader" ] || current_files="$current_files WebView2Loader.dll=$loader"
# The page's font, beside the desktop program as the build puts it.
if [ -n "$gui_exe" ]; then
    for font in JetBrainsMono-Light.ttf JetBrainsMono-Regular.ttf JetBrainsMono-Medium.ttf JetBrainsMono-SemiBold.ttf \
        JetBrainsMono-Bold.ttf JetBrainsMono-LICENSE.txt; do
        current_files="$current_files $font=$(dirname "$gui_exe")/$font"
    done
fi

echo "an earlier version installed, one of its programs running"
echo "<p>the earlier manual</p>" >"$work/earlier-manual.html"
echo "the earlier loader" >"$work/earlier-loader.dll"
earlier_defines="-DTUI_EXE=$running_program"
earlier_files="velto-tui.exe=$running_program manual.html=$work/earlier-manual.html LICENSE.txt=$license velto.ico=$icon"
if [ -n "$gui_exe" ]; then
    earlier_defines="$earlier_defines -DGUI_EXE=$running_program -DLOADER=$work/earlier-loader.dll"
    earlier_files="$earlier_files velto-gui.exe=$running_program WebView2Loader.dll=$work/earlier-loader.dll"
fi
"$makensis" -V2 -DVERSION=1.0.0 "-DOUTFILE=$work/earlier-setup.exe" $earlier_defines "-DMANUAL=$work/earlier-manual.html" \
    "-DLICENSE=$license" "-DICON=$icon" "-DIDENTIFIER=$identifier" "-DHOMEPAGE=$homepage" \
    "-DRUNTIME_NAME=$runtime_name" "-DRUNTIME_PAGE=$runtime_page" "$script" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log" >&2; fail "the earlier setup could not be made"; }
seed_user_files
"$wine" "$work/earlier-setup.exe" /S || fail "the earlier version's setup failed"
[ "$(registry_value DisplayVersion)" = "1.0.0" ] || fail "the earlier version is not recorded"
installed_as "$earlier_files"

"$wine" "$install_win\\velto-tui.exe" "$(win winepath -w "$work/running")" &
stand_in=$!
# A generous limit: wine starts slowly on a busy machine; a stand-in that
# ended ends the wait at once.
tries=3000
while [ ! -e "$work/running" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] && kill -0 "$stand_in" 2>/dev/null || fail "the earlier velto-tui.exe did not start"
    sleep 0.1
done

echo "the setup refuses while it runs, and changes nothing"
"$wine" "$setup" /S
status=$?
[ "$status" -eq 2 ] || fail "the setup ended with $status, not 2 (refused), while velto-tui.exe was running"
[ "$(registry_value DisplayVersion)" = "1.0.0" ] || fail "a refused setup changed the recorded version"
installed_as "$earlier_files"
user_files_intact "a refused setup"
wineserver -k
settle
wait "$stand_in" 2>/dev/null
stand_in=

echo "once it has ended, the setup replaces the programs and keeps the user's files"
"$wine" "$setup" /S || fail "the setup failed over the earlier version"
installed_as "$current_files"
user_files_intact "the upgrade"
main_program=velto-tui.exe
[ -z "$gui_exe" ] || main_program=velto-gui.exe
for entry in "Velto.lnk=$main_program" "Velto manual.lnk=manual.html"; do
    link="$start_menu/${entry%%=*}"
    [ -f "$link" ] || fail "no Start-menu entry ${entry%%=*}"
    tr -d '\000' <"$link" | grep -q "Programs.Velto.${entry#*=}" || fail "${entry%%=*} does not lead to ${entry#*=}"
done
[ "$(registry_value DisplayName)" = "Velto" ] || fail "the installed programs' list shows no Velto"
[ "$(registry_value DisplayVersion)" = "$version" ] || fail "the installed programs' list shows not version $version"
[ -n "$(registry_value Publisher)" ] || fail "the installed programs' list shows no publisher"
[ "$(registry_value DisplayIcon)" = "$install_win\\velto.ico" ] || fail "the installed programs' list shows not Velto's icon"
[ "$(registry_value InstallLocation)" = "$install_win" ] || fail "the installed programs' list has another folder"
[ "$(registry_value UninstallString)" = "\"$install_win\\uninstall.exe\"" ] || fail "the uninstall command is not the installed uninstaller"
[ "$(registry_value QuietUninstallString)" = "\"$install_win\\uninstall.exe\" /S" ] || fail "no silent uninstall command"
size_kib=$(($(registry_value EstimatedSize)))
[ "$size_kib" -ge $(($(wc -c <"$tui_exe") / 1024)) ] || fail "the recorded size, $size_kib KiB, is less than velto-tui.exe's"

echo "the installed programs run from the install folder"
out=$(win "$install_win\\velto-tui.exe" --version) || fail "velto-tui.exe --version failed"
[ "$out" = "velto $version" ] || fail "velto-tui.exe --version printed '$out'"
if [ -n "$gui_exe" ]; then
    # Wine has no web view runtime: the program says so and ends with an error.
    "$wine" "$install_win\\velto-gui.exe" >"$work/gui.out" 2>"$work/gui.err" && fail "velto-gui.exe ran without the web view's runtime"
    grep -q "WebView2 Runtime" "$work/gui.err" || fail "velto-gui.exe did not say the runtime is missing: $(cat "$work/gui.err")"
fi
settle

# Nothing named after Velto is left in the user's folders but the user's own
# files, and nothing in the registry.
leaves_only_user_files() {
    find "$users_dir" -iname '*velto*' | while IFS= read -r path; do
        for dir in $user_dirs; do
            case $path in "$dir" | "$dir"/*) continue 2 ;; esac
        done
        echo "$path"
    done >"$work/left"
    [ ! -s "$work/left" ] || fail "$1 left: $(cat "$work/left")"
    [ ! -e "$start_menu" ] || fail "$1 left the Start-menu folder"
    if grep -i -n velto "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg"; then
        fail "$1 left the registry entries above"
    fi
}

echo "the uninstaller removes Velto and keeps the user's files"
"$wine" "$install_win\\uninstall.exe" /S || fail "the uninstaller failed"
# It runs on from a copy of itself: done once every process has ended.
settle
[ ! -e "$install_dir" ] || fail "the install folder is still there: $(ls "$install_dir")"
user_files_intact "the uninstaller"
leaves_only_user_files "the uninstaller"

echo "asked to, the uninstaller removes the user's files too"
"$wine" "$setup" /S || fail "the setup failed again"
"$wine" "$install_win\\uninstall.exe" /S /REMOVEUSERDATA || fail "the uninstaller failed"
settle
for dir in $user_dirs; do
    [ ! -e "$dir" ] || fail "$dir was kept though its removal was asked for"
done
leaves_only_user_files "the uninstaller asked to remove the user's files"

rm -rf "$work"
echo "ok"
