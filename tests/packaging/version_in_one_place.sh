#!/bin/sh
# The version is project()'s: a configure whose project() gives another
# version than the manifest, the manual or the Debian change log's first entry
# stops, naming the file; one that agrees makes core/version.hpp with it.
#   version_in_one_place.sh CMAKE SOURCE WORK
set -eu
cmake=$1
source=$2
work=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
rm -rf "$work"
mkdir -p "$work"

# Configures a project of copies of the files the version check reads, with
# project() of version $2, the manual $3 and the change log $4 (the source's
# when not given): configure NAME VERSION MANUAL [CHANGELOG].
configure() {
    tree="$work/$1"
    mkdir -p "$tree/gui/manual" "$tree/src/core" "$tree/cmake" "$tree/packaging/debian"
    cp "$source/gui/velto.manifest.json" "$tree/gui/"
    cp "$3" "$tree/gui/manual/manual.html"
    cp "${4:-$source/packaging/debian/changelog.in}" "$tree/packaging/debian/changelog.in"
    cp "$source/src/core/version.hpp.in" "$tree/src/core/"
    cp "$source/cmake/VeltoVersion.cmake" "$tree/cmake/"
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(velto VERSION %s LANGUAGES NONE)\ninclude(cmake/VeltoVersion.cmake)\n' \
        "$2" >"$tree/CMakeLists.txt"
    "$cmake" -S "$tree" -B "$tree/build" >"$work/$1.log" 2>&1
}

# The configure's log NAME says TEXT (CMake wraps its messages' lines).
log_says() {
    tr -s ' \n' '  ' <"$work/$1.log" | grep -q -F "$2"
}

version=$(sed -n 's/^ *"version": "\([0-9.]*\)",$/\1/p' "$source/gui/velto.manifest.json" | head -n 1)
[ -n "$version" ] || fail "the manifest gives no version"
manual="$source/gui/manual/manual.html"

echo "the versions agree: the header is made from project()'s"
configure agree "$version" "$manual" || { cat "$work/agree.log" >&2; fail "the configure failed though the versions agree"; }
grep -q "kAppVersion = \"$version\"" "$work/agree/build/generated/core/version.hpp" ||
    fail "the generated header does not give $version"

echo "a project() of another version stops the configure at the manifest"
! configure bumped 9.9.9 "$manual" || fail "the configure went through with project() 9.9.9 and the manifest $version"
log_says bumped "velto.manifest.json gives version $version, the project 9.9.9" ||
    fail "the configure did not name the manifest: $(cat "$work/bumped.log")"

echo "a manual of another version stops it too"
sed "s/version $version\\./version 0.0.1./" "$manual" >"$work/manual.html"
grep -q "version 0\\.0\\.1\\." "$work/manual.html" || fail "the manual names its version otherwise than 'version $version.'"
! configure stale-manual "$version" "$work/manual.html" || fail "the configure went through with a manual of version 0.0.1"
log_says stale-manual "manual.html names version 0.0.1, the project $version" ||
    fail "the configure did not name the manual: $(cat "$work/stale-manual.log")"

echo "a change log whose first entry is for another version stops it too"
sed "1s/^velto ($version) /velto (0.0.2) /" "$source/packaging/debian/changelog.in" >"$work/changelog.in"
grep -q "^velto (0\.0\.2) " "$work/changelog.in" || fail "the change log does not begin with 'velto ($version) '"
! configure stale-changelog "$version" "$manual" "$work/changelog.in" ||
    fail "the configure went through with a change log of version 0.0.2"
log_says stale-changelog "changelog.in's first entry is for version 0.0.2, the project $version" ||
    fail "the configure did not name the change log: $(cat "$work/stale-changelog.log")"

rm -rf "$work"
echo "ok"
