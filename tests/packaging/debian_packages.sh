#!/bin/sh
# The Debian packages, installed, run and removed in a throwaway root with a
# dpkg database of the test's own; the machine itself is not changed:
#   debian_packages.sh TUI_DEB GUI_DEB VERSION WORK
# The database starts with the machine's records of the packages ours depend
# on, so dpkg checks the dependencies against what is installed here.
set -eu
tui_deb=$1
gui_deb=$2
version=$3
work=$4

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for deb in "$tui_deb" "$gui_deb"; do
    [ -f "$deb" ] || fail "$deb is missing: build the packages first (make package)"
done

rm -rf "$work"
mkdir -p "$work/home"
# lintian and the programs read and write under HOME and the XDG folders:
# the test's own, never the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state"

echo "lintian"
lintian --fail-on error,warning "$tui_deb" "$gui_deb" || fail "lintian found errors or warnings"

# The package names of a Depends-like field, alternatives included.
names_of() {
    printf '%s\n' "$1" | tr ',|' '\n\n' | sed 's/([^)]*)//; s/:any//; s/[[:space:]]//g' | grep -v '^$' || true
}

root="$work/root"
admin="$root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates"
: >"$admin/available"
: >"$admin/status"
for name in $(names_of "$(dpkg-deb -f "$tui_deb" Depends), $(dpkg-deb -f "$gui_deb" Depends)" | sort -u); do
    case $name in velto-*) continue ;; esac
    if dpkg-query -s "$name" >"$work/record" 2>/dev/null; then
        cat "$work/record" >>"$admin/status"
        echo >>"$admin/status"
        # None of its files is in the root.
        for recorded in $(dpkg-query -W -f='${binary:Package}\n' "$name"); do
            : >"$admin/info/$recorded.list"
        done
    fi
done
# Without root's rights, dpkg runs under fakeroot: the root is the test's own.
as_root=
[ "$(id -u)" -eq 0 ] || as_root=fakeroot
dpkg_root() {
    $as_root dpkg --root="$root" --log="$work/dpkg.log" "$@"
}
installed() {
    [ "$(dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

echo "velto-gui depends on velto-tui of its own version"
case ", $(dpkg-deb -f "$gui_deb" Depends), " in
    *", velto-tui (= $version), "*) ;;
    *) fail "velto-gui's Depends does not name velto-tui (= $version)" ;;
esac

echo "velto-tui alone pulls in no desktop libraries"
# Everything installing it brings along here (dependencies and the
# recommendations apt installs by default, followed through the machine's
# package records).
seen=" "
queue=$(names_of "$(dpkg-deb -f "$tui_deb" Depends), $(dpkg-deb -f "$tui_deb" Recommends)")
while [ -n "$queue" ]; do
    set -- $queue
    name=$1
    shift
    queue=$*
    case $seen in *" $name "*) continue ;; esac
    seen="$seen$name "
    fields=$(dpkg-query -W -f='${Depends}, ${Pre-Depends}, ${Recommends}' "$name" 2>/dev/null | head -n 1) || continue
    queue="$queue $(names_of "$fields" | tr '\n' ' ')"
done
echo "  $(echo $seen | wc -w) packages come with it"
for name in $seen; do
    case $name in
        libgtk* | libgdk* | libwebkit2gtk* | libjavascriptcoregtk* | libayatana*)
            fail "installing velto-tui brings $name along" ;;
    esac
done

echo "velto-tui installs alone and runs from the root"
dpkg_root -i "$tui_deb" || fail "velto-tui did not install"
installed velto-tui || fail "velto-tui is not recorded as installed"
[ ! -e "$root/usr/bin/velto-gui" ] || fail "velto-tui installed velto-gui"
out=$("$root/usr/bin/velto-tui" --version) || fail "velto-tui --version failed"
[ "$out" = "velto $version" ] || fail "velto-tui --version printed '$out', not 'velto $version'"
out=$("$root/usr/bin/velto-sample" --cycles 1 --interval-ms 0) || fail "velto-sample failed"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "velto-sample --cycles 1 printed more or less than one line"
case $out in
    "{"*'"cpu"'*"}") ;;
    *) fail "velto-sample did not print a snapshot: $out" ;;
esac
# Where the desktop program's manual button looks: beside bin/.
[ -s "$root/usr/bin/../share/velto/manual.html" ] || fail "the manual is not in share/velto beside bin/"
for page in velto-tui velto-sample; do
    [ -s "$root/usr/share/man/man1/$page.1.gz" ] || fail "no manual page for $page"
done

echo "velto-gui installs beside it, with its menu entry and icons"
dpkg_root -i "$gui_deb" || fail "velto-gui did not install"
installed velto-gui || fail "velto-gui is not recorded as installed"
[ -x "$root/usr/bin/velto-gui" ] || fail "velto-gui is not in /usr/bin"
for package in velto-tui velto-gui; do
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
        "$root/usr/share/doc/$package/copyright" || fail "$package has no machine-readable copyright file"
    grep -q '^License: Expat$' "$root/usr/share/doc/$package/copyright" || fail "$package's copyright names no MIT (Expat) licence"
done

set -- "$root"/usr/share/applications/*.desktop
[ $# -eq 1 ] && [ -f "$1" ] || fail "velto-gui installs $# menu entries, not one"
entry=$1
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
value_of() {
    sed -n "s/^$1=//p" "$entry" | head -n 1
}
program=$(value_of Exec | cut -d' ' -f1)
[ -x "$root/usr/bin/$program" ] || fail "the menu entry starts $program, which is not in /usr/bin"
icon=$(value_of Icon)
[ -n "$icon" ] || fail "the menu entry names no icon"
# The menu finds a named icon in the hicolor theme, in the folder of each
# size, and expects each file to have that size.
for size in 16 24 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon $icon.png in the hicolor theme"
    set -- $(od -An -tu1 -j16 -N8 "$png")
    [ $(($1 * 16777216 + $2 * 65536 + $3 * 256 + $4)) -eq "$size" ] &&
        [ $(($5 * 16777216 + $6 * 65536 + $7 * 256 + $8)) -eq "$size" ] ||
        fail "$png is not ${size}x${size}"
done

echo "the packages, their programs, manual pages and change log agree on the version"
for deb in "$tui_deb" "$gui_deb"; do
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is version $(dpkg-deb -f "$deb" Version), not $version"
done
# Every program the packages ship, each with the name it gives itself.
programs=$(for deb in "$tui_deb" "$gui_deb"; do dpkg-deb -c "$deb"; done | sed -n 's|.* \./usr/bin/\([^ /]\{1,\}\)$|\1|p')
[ "$(printf '%s\n' $programs | sort | tr '\n' ' ')" = "velto-gui velto-sample velto-tui " ] ||
    fail "the packages ship programs the test does not know: $(echo $programs)"
for program in $programs; do
    case $program in
        velto-tui) expected="velto $version" ;;
        *) expected="$program $version" ;;
    esac
    out=$("$root/usr/bin/$program" --version) || fail "$program --version failed: $out"
    [ "$out" = "$expected" ] || fail "$program --version printed '$out', not '$expected'"
done
for page in "$root"/usr/share/man/man1/*.1.gz; do
    gzip -dc "$page" | head -n 1 | grep -q "\"Velto $version\"" || fail "$(basename "$page") is not for version $version"
done
for package in velto-tui velto-gui; do
    gzip -dc "$root/usr/share/doc/$package/changelog.gz" | head -n 1 | grep -q "^velto ($version) " ||
        fail "$package's change log does not begin with version $version"
done

echo "velto-gui's manual page names its options"
gzip -dc "$root/usr/share/man/man1/velto-gui.1.gz" >"$work/velto-gui.1"
for option in '\-h ", " \-\-help' '\-V ", " \-\-version'; do
    grep -q -F -- "$option" "$work/velto-gui.1" || fail "velto-gui(1) does not name $option"
done

echo "removing both leaves nothing behind"
dpkg_root --purge velto-gui || fail "velto-gui did not purge"
[ ! -e "$root/usr/bin/velto-gui" ] || fail "velto-gui is still there after its purge"
"$root/usr/bin/velto-tui" --version >/dev/null || fail "velto-tui no longer runs once velto-gui is gone"
dpkg_root --purge velto-tui || fail "velto-tui did not purge"
for package in velto-tui velto-gui; do
    ! installed "$package" || fail "$package is still recorded as installed"
done
left=$(cd "$root" && find . -mindepth 1 -path ./var/lib/dpkg -prune -o -print | grep -v -x -e ./var -e ./var/lib || true)
[ -z "$left" ] || fail "left behind after both purges: $left"

rm -rf "$work"
echo "ok"
