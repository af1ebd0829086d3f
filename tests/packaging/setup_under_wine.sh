#!/bin/sh
# The Windows setup program under wine, in a prefix of the test's own:
#   setup_under_wine.sh SETTINGS
# SETTINGS (written by the build) sets wine, makensis, script, setup, version,
# identifier, homepage, runtime_name, runtime_page, work, running_program,
# objdump, unstripped_tui_exe and the files the setup ships: the programs as
# stripped for it in the folder stripped, gui_exe and loader (empty when not
# built), fonts (the folder of the page's font files, empty when not built),
# manual, license, notices, uninstall_front, icon.
#
# An earlier version (made here from the same script, with stand-ins for the
# programs) is installed first, with one of its programs running: the setup
# must refuse and change nothing. Once it ends, the setup replaces the
# programs and keeps the user's files; the installed programs run and agree
# on the version; the earlier version is refused over it unless asked for; an
# install into another folder replaces the one before it, and an uninstaller
# left in a copy of a folder takes nothing of the live install's; the silent
# uninstaller refuses with status 2 while a program runs; uninstall.exe ends
# with its uninstaller's status once it has ended; the uninstaller removes
# everything of ours but the user's files, which go too only when asked, and
# then only what Velto wrote: an install folder among them, and the user's
# files in it, stay.
set -u

. "$(dirname "$0")/setup_prefix.sh" "$@"
start_menu="$roaming_dir/Microsoft/Windows/Start Menu/Programs/Velto"
users_dir=$(dirname "$(dirname "$local_dir")")

# The user's own files: settings, plugins, the window's layout, the log and
# the web view's data; one a line. The plugin registry names its plugin.
user_files="$roaming_dir/velto/settings.toml
$roaming_dir/velto/plugins.toml
$roaming_dir/velto/plugins/demo.exe
$roaming_dir/$identifier/.window-state.json
$local_dir/velto/velto.log
$local_dir/$identifier/WebView2/Local State"
user_dirs="$roaming_dir/velto $local_dir/velto $roaming_dir/$identifier $local_dir/$identifier"
seed_user_files() {
    while IFS= read -r file; do
        mkdir -p "$(dirname "$file")"
        echo "# the user's own: $file" >"$file"
    done <<EOF
$user_files
EOF
    echo 'command = "demo.exe"' >>"$roaming_dir/velto/plugins.toml"
}
user_files_intact() {
    while IFS= read -r file; do
        [ "$(head -n 1 "$file" 2>/dev/null)" = "# the user's own: $file" ] ||
            fail "$1: the user's file $file is gone or changed"
    done <<EOF
$user_files
EOF
}
# Every file of the install folder against the file it was made from.
installed_as() {
    expected="$1"
    listed=$(cd "$install_dir" 2>/dev/null && ls | sort | tr '\n' ' ')
    wanted=$(printf '%s\n' $expected uninstall-wizard.exe | sed 's/=.*//' | sort | tr '\n' ' ')
    [ "$listed" = "$wanted" ] || fail "the install folder holds '$listed', not '$wanted'"
    for pair in $expected; do
        cmp -s "$install_dir/${pair%%=*}" "${pair#*=}" || fail "installed ${pair%%=*} is not ${pair#*=}"
    done
}

tui_exe="$stripped/velto-tui.exe"
current_files="velto-tui.exe=$tui_exe velto-sample.exe=$stripped/velto-sample.exe manual.html=$manual LICENSE.txt=$license THIRD-PARTY-NOTICES.txt=$notices velto.ico=$icon uninstall.exe=$uninstall_front"
[ -z "$gui_exe" ] || current_files="$current_files velto-gui.exe=$stripped/velto-gui.exe"
# The page's font and its licence, beside velto-gui.exe.
if [ -n "$fonts" ]; then
    for font in "$fonts"/*; do
        current_files="$current_files $(basename "$font")=$font"
    done
fi
[ -z "$loader" ] || current_files="$current_files WebView2Loader.dll=$loader"
# The licence texts the notices point to, beside them.
for text in "$licence_texts"/*; do
    current_files="$current_files $(basename "$text")=$text"
done

echo "an earlier version installed, one of its programs running"
echo "<p>the earlier manual</p>" >"$work/earlier-manual.html"
echo "the earlier loader" >"$work/earlier-loader.dll"
earlier_defines="-DTUI_EXE=$running_program -DSAMPLE_EXE=$running_program"
earlier_files="velto-tui.exe=$running_program velto-sample.exe=$running_program manual.html=$work/earlier-manual.html LICENSE.txt=$license THIRD-PARTY-NOTICES.txt=$notices velto.ico=$icon uninstall.exe=$uninstall_front"
for text in "$licence_texts"/*; do
    earlier_files="$earlier_files $(basename "$text")=$text"
done
if [ -n "$gui_exe" ]; then
    earlier_defines="$earlier_defines -DGUI_EXE=$running_program -DLOADER=$work/earlier-loader.dll"
    earlier_files="$earlier_files velto-gui.exe=$running_program WebView2Loader.dll=$work/earlier-loader.dll"
fi
"$makensis" -V4 -DVERSION=1.0.0 "-DOUTFILE=$work/earlier-setup.exe" $earlier_defines "-DMANUAL=$work/earlier-manual.html" \
    "-DLICENSE=$license" "-DNOTICES=$notices" "-DLICENCE_TEXTS=$licence_texts" "-DUNINSTALL_FRONT=$uninstall_front" "-DICON=$icon" "-DIDENTIFIER=$identifier" "-DHOMEPAGE=$homepage" \
    "-DRUNTIME_NAME=$runtime_name" "-DRUNTIME_PAGE=$runtime_page" "$script" >"$work/makensis.earlier.log" 2>&1 ||
    { cat "$work/makensis.earlier.log" >&2; fail "the earlier setup could not be made"; }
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
# Each entry leads to its file and says what it opens.
shortcuts_lead_to() {
    for entry in "Velto.lnk=$main_program=window" "Velto (terminal).lnk=velto-tui.exe=console" \
        "Velto manual.lnk=manual.html=manual"; do
        name=${entry%%=*}
        rest=${entry#*=}
        link="$start_menu/$name"
        [ "$name" != Velto.lnk ] || [ -n "$gui_exe" ] || continue
        [ -f "$link" ] || fail "no Start-menu entry $name"
        tr -d '\000' <"$link" | grep -q "$1.${rest%%=*}" || fail "$name does not lead to $1\\${rest%%=*}"
        tr -d '\000' <"$link" | grep -q "${rest#*=}" || fail "$name has no description"
    done
}
shortcuts_lead_to "Programs.Velto"
[ "$(registry_value DisplayName)" = "Velto" ] || fail "the installed programs' list shows no Velto"
[ "$(registry_value DisplayVersion)" = "$version" ] || fail "the installed programs' list shows not version $version"
[ -n "$(registry_value Publisher)" ] || fail "the installed programs' list shows no publisher"
[ "$(registry_value DisplayIcon)" = "$install_win\\velto.ico" ] || fail "the installed programs' list shows not Velto's icon"
[ "$(registry_value InstallLocation)" = "$install_win" ] || fail "the installed programs' list has another folder"
[ "$(registry_value UninstallString)" = "\"$install_win\\uninstall.exe\"" ] || fail "the uninstall command is not the installed uninstaller"
[ "$(registry_value QuietUninstallString)" = "\"$install_win\\uninstall.exe\" /S" ] || fail "no silent uninstall command"
size_kib=$(($(registry_value EstimatedSize)))
[ "$size_kib" -ge $(($(wc -c <"$tui_exe") / 1024)) ] || fail "the recorded size, $size_kib KiB, is less than velto-tui.exe's"

echo "the setup ships its programs stripped, packed to a fraction of their size"
for program in "$install_dir"/*.exe; do
    ! "$objdump" -h "$program" | grep -q '\.debug' || fail "$(basename "$program") is shipped with debugging sections"
done
"$objdump" -h "$unstripped_tui_exe" | grep -q '\.debug' || fail "the build's velto-tui.exe has no debugging sections: the check above proves nothing"
programs_size=$(cat "$install_dir"/*.exe | wc -c)
setup_size=$(wc -c <"$setup")
[ $((setup_size * 2)) -le "$programs_size" ] ||
    fail "the setup, $setup_size bytes, is more than half of the programs it installs ($programs_size bytes)"

echo "the installed programs run from the install folder and agree on the version"
# Every program the setup installs, with what its --version prints.
programs="velto-tui.exe=velto velto-sample.exe=velto-sample"
[ -z "$gui_exe" ] || programs="$programs velto-gui.exe=velto-gui"
[ "$(cd "$install_dir" && ls velto-*.exe | sort | tr '\n' ' ')" = "$(printf '%s\n' $programs | sed 's/=.*//' | sort | tr '\n' ' ')" ] ||
    fail "the setup installs programs the test does not know: $(cd "$install_dir" && ls velto-*.exe)"
for pair in $programs; do
    program=${pair%%=*}
    out=$(win "$install_win\\$program" --version) || fail "$program --version failed: $out"
    [ "$out" = "${pair#*=} $version" ] || fail "$program --version printed '$out', not '${pair#*=} $version'"
    # What the system shows of a program file: its icon and its manifest.
    wrestool -l -t 14 "$install_dir/$program" 2>/dev/null | grep -q . || fail "$program has no icon"
    wrestool -l -t 24 "$install_dir/$program" 2>/dev/null | grep -q . || fail "$program has no manifest"
done
# The version information of the setup, the uninstaller and the programs.
for program in "$setup" "$install_dir/uninstall.exe" "$install_dir"/velto-*.exe; do
    wrestool -x --raw -t 16 "$program" >"$work/version.res" 2>/dev/null || fail "$program has no version information"
    # The texts are UTF-16: without their zero bytes, each name runs into its value.
    tr -d '\000' <"$work/version.res" >"$work/version.txt"
    for name in ProductVersion FileVersion; do
        grep -a -q "$name.\{0,2\}$version" "$work/version.txt" ||
            fail "$program's version information does not give $name $version"
    done
done
if [ -n "$gui_exe" ]; then
    # Wine has no web view runtime: the program says so and ends with an error.
    "$wine" "$install_win\\velto-gui.exe" >"$work/gui.out" 2>"$work/gui.err" && fail "velto-gui.exe ran without the web view's runtime"
    grep -q "WebView2 Runtime" "$work/gui.err" || fail "velto-gui.exe did not say the runtime is missing: $(cat "$work/gui.err")"
    grep -q "The terminal program works without it" "$work/gui.err" ||
        fail "velto-gui.exe did not point to the terminal program: $(cat "$work/gui.err")"
fi
settle

echo "the earlier version is refused over this one unless asked for"
"$wine" "$work/earlier-setup.exe" /S
status=$?
[ "$status" -eq 2 ] || fail "the older setup ended with $status, not 2 (refused), over version $version"
[ "$(registry_value DisplayVersion)" = "$version" ] || fail "a refused downgrade changed the recorded version"
installed_as "$current_files"
"$wine" "$work/earlier-setup.exe" /S /ALLOWDOWNGRADE || fail "the older setup, asked to, failed"
[ "$(registry_value DisplayVersion)" = "1.0.0" ] || fail "the downgrade asked for did not happen"
"$wine" "$setup" /S || fail "the setup failed over the downgraded version"
installed_as "$current_files"
settle

echo "an install into another folder replaces the earlier one"
other_win='C:\VeltoOther'
other_dir=$(unix_path "$other_win")
"$wine" "$setup" /S "/D=$other_win" || fail "the setup into $other_win failed"
settle
[ ! -e "$install_dir" ] || fail "the earlier install folder is still there: $(ls "$install_dir")"
live_dir=$install_dir
install_dir=$other_dir
installed_as "$current_files"
[ "$(registry_value InstallLocation)" = "$other_win" ] || fail "the entry does not name the new folder"
[ "$(registry_value UninstallString)" = "\"$other_win\\uninstall.exe\"" ] || fail "the entry's uninstaller is not the new one"
shortcuts_lead_to "VeltoOther"

echo "an uninstaller in a copy of that folder removes its copy and nothing of the live install's"
stale_win='C:\VeltoStale'
stale_dir=$(unix_path "$stale_win")
cp -r "$other_dir" "$stale_dir"
"$wine" "$stale_win\\uninstall.exe" /S || fail "the stale copy's uninstaller failed"
settle
# The folder is the user's copy, which no setup made: it stays, empty.
[ -d "$stale_dir" ] && [ -z "$(ls -A "$stale_dir")" ] || fail "the stale copy's folder is not left empty: $(ls -A "$stale_dir")"
rm -r "$stale_dir"
[ "$(registry_value InstallLocation)" = "$other_win" ] || fail "the stale copy's uninstaller took the live install's entry"
shortcuts_lead_to "VeltoOther"
installed_as "$current_files"

echo "the silent uninstaller refuses with status 2 while a program runs"
"$wine" "$other_win\\velto-sample.exe" --cycles 100000 --interval-ms 200 >"$work/sample.out" 2>&1 &
stand_in=$!
tries=3000
while [ ! -s "$work/sample.out" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] && kill -0 "$stand_in" 2>/dev/null || fail "velto-sample.exe did not start: $(cat "$work/sample.out")"
    sleep 0.1
done
"$wine" "$other_win\\uninstall.exe" /S
status=$?
[ "$status" -eq 2 ] || fail "the silent uninstaller ended with $status, not 2 (refused), while velto-sample.exe was running"
installed_as "$current_files"
[ "$(registry_value InstallLocation)" = "$other_win" ] || fail "a refused uninstaller removed the entry"
wineserver -k
settle
wait "$stand_in" 2>/dev/null
stand_in=

echo "uninstall.exe waits for the uninstaller proper and ends with its status"
# A copy of the folder with a stand-in for the uninstaller proper that
# notes how it was started and ends with status 7.
front_win='C:\VeltoFront'
front_dir=$(unix_path "$front_win")
cp -r "$other_dir" "$front_dir"
cat >"$work/stand-in.nsi" <<'END'
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"
Section
  FileOpen $0 "${NOTE}" w
  FileWrite $0 "$CMDLINE"
  FileClose $0
  SetErrorLevel 7
SectionEnd
END
"$makensis" -V2 "-DOUTFILE=$front_dir/uninstall-wizard.exe" "-DNOTE=$(win winepath -w "$work/stand-in.txt")" \
    "$work/stand-in.nsi" >"$work/makensis.log" 2>&1 || { cat "$work/makensis.log" >&2; fail "the stand-in could not be made"; }
"$wine" "$front_win\\uninstall.exe" /S
status=$?
[ "$status" -eq 7 ] || fail "uninstall.exe ended with $status, not its uninstaller's 7"
case $(cat "$work/stand-in.txt" 2>/dev/null) in
    *" /S _?=$front_win") ;;
    *) fail "uninstall.exe started its uninstaller as '$(cat "$work/stand-in.txt" 2>/dev/null)'" ;;
esac
settle
# A failed uninstall leaves the front where it was.
[ -f "$front_dir/uninstall.exe" ] || fail "uninstall.exe is gone though its uninstaller failed"
rm -rf "$front_dir"

echo "that uninstaller removes the live install, and has when it ends"
"$wine" "$other_win\\uninstall.exe" /S || fail "the uninstaller failed"
[ -z "$(registry_value InstallLocation)" ] || fail "uninstall.exe ended before its uninstaller removed the entry"
[ ! -e "$other_dir/velto-tui.exe" ] || fail "uninstall.exe ended before its uninstaller removed the programs"
settle
[ ! -e "$other_dir" ] || fail "the install folder is still there: $(ls "$other_dir")"
[ -z "$(registry_value InstallLocation)" ] || fail "the uninstaller left the entry"
[ ! -e "$start_menu" ] || fail "the uninstaller left the Start-menu folder"
install_dir=$live_dir
"$wine" "$setup" /S || fail "the setup into the default folder failed"
installed_as "$current_files"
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

echo "its tick fits the list of components, and the text above it names each kind of file it removes"
label=$(sed -n 's/^Section: "un\.\(Your [^"]*\)".*/\1/p' "$work/makensis.earlier.log")
[ -n "$label" ] || fail "the uninstaller has no section for the user's files"
# The list cut a tick of 55 characters after 54.
[ "${#label}" -le 45 ] || fail "the tick '$label' is longer than the list of components shows"
above=$(sed -n 's/^!define MUI_COMPONENTSPAGE_TEXT_TOP "\(.*\)"$/\1/p' "$script")
for kind in settings plugins "window layout" log "web-view data"; do
    case $above in *"$kind"*) ;; *) fail "the text above the tick, '$above', does not name the $kind it removes" ;; esac
done

# Installed where Velto keeps the user's files (names ignore case: Velto is
# velto), removing those files removes Velto's and nothing of the user's.
for place in "$local_win|$local_dir" "$roaming_win|$roaming_dir"; do
    place_win="${place%%|*}\\Velto"
    place_dir="${place#*|}/velto"
    printf '%s\n' "installed in $place_win, the uninstaller asked to remove the user's files keeps the user's own there"
    seed_user_files
    "$wine" "$setup" /S "/D=$place_win" || fail "the setup into $place_win failed"
    echo "the user's notes" >"$place_dir/notes.txt"
    # The folder held the user's files: Velto went into a folder of its own in it.
    placed_win=$(registry_value InstallLocation)
    [ "$placed_win" = "$place_win\\Velto" ] || fail "the setup into $place_win installed in $placed_win"
    "$wine" "$placed_win\\uninstall.exe" /S /REMOVEUSERDATA || fail "the uninstaller in $placed_win failed"
    settle
    [ "$(cat "$place_dir/notes.txt" 2>/dev/null)" = "the user's notes" ] ||
        fail "the user's notes.txt in $place_win went with the user's Velto files"
    [ "$(cd "$place_dir" && ls -A)" = "notes.txt" ] || fail "$place_win holds more than the user's file: $(ls -A "$place_dir")"
    for dir in $user_dirs; do
        [ "$dir" = "$place_dir" ] || [ ! -e "$dir" ] || fail "$dir was kept though its removal was asked for"
    done
    rm -r "$place_dir"
    leaves_only_user_files "the uninstaller in $place_win"
done

rm -rf "$work"
echo "ok"
