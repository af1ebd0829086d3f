#!/bin/sh
# Every library that a build compiles or links into its programs is named in
# the notices its installer ships:
#   notices_name_static_libraries.sh NINJA BUILD NOTICES WORK PROGRAM...
# A library is known by the Debian package it comes from. The programs' link
# commands are run again (into WORK) with the linker's trace, which names
# every archive and shared library it reads; the compiler's record of the
# headers each object of a program included names the header-only ones. A
# package counts as linked into the programs when a static archive of it is
# read, or when headers of it are included but none of its shared libraries
# is linked. The system's C and C++ runtime on Linux is linked dynamically
# or under licences that ask no notice of programs (the GCC runtime library
# exception, glibc's and the kernel headers' own exceptions); it is left out.
# On Windows everything is linked statically, so nothing is left out there.
set -eu
ninja=$1
build=$2
notices=$3
work=$4
shift 4

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -s "$notices" ] || fail "$notices is missing or empty"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$build"

# The objects of an archive built here, from its archiving command.
objects_of_archive() {
    "$ninja" -t commands "$1" | tail -n 1 | tr ' ' '\n' | grep -E '\.(o|obj)$' || true
}

: >"$work/inputs"
: >"$work/objects"
for program in "$@"; do
    link=$("$ninja" -t commands "$program" | tail -n 1)
    [ -n "$link" ] || fail "the build has no program $program"
    # The same link, into the work folder, with the trace.
    traced=$(printf '%s\n' "$link" | sed "s| -o [^ ]*| -o $work/$program.out -s -Wl,--trace|; s| -Wl,--out-implib,[^ ]*||")
    sh -c "$traced" >"$work/$program.trace" 2>&1 || {
        cat "$work/$program.trace" >&2
        fail "relinking $program failed"
    }
    # A file read is named by its path, a library asked for with -l as
    # "-lname (path)", a member of an archive as "(archive)member".
    sed -n 's/^-l[^ ]* (\(.*\))$/\1/p; s/^(\(\/[^)]*\)).*/\1/p; s/^\(\/[^ ]*\)$/\1/p' \
        "$work/$program.trace" >>"$work/inputs"
    for word in $link; do
        case $word in
            *.o | *.obj) echo "$word" >>"$work/objects" ;;
            /* | -*) ;;
            *.a) objects_of_archive "$word" >>"$work/objects" ;;
        esac
    done
done

# The headers the objects included, outside the source and build folders
# once links are followed (the Windows build reaches the header-only
# libraries through links of its own).
sort -u "$work/objects" | xargs "$ninja" -t deps | sed -n 's/^    \(.*\)$/\1/p' | sort -u |
    xargs realpath | sort -u | grep -v -e "^$source_dir/" -e "^$(pwd)/" >"$work/headers" || true

# The Debian packages holding the files listed in $1, each file found by its
# path as given or with links followed (a library's .so link is its -dev
# package's, the file it leads to the library's own); a file no package
# holds is a fault of its own.
packages_of() {
    [ -s "$1" ] || return 0
    sort -u "$1" | xargs realpath -s >"$1.given"
    xargs realpath <"$1.given" >"$1.followed"
    # dpkg may record a file of /usr/lib under /lib, which links to it.
    sed -n 's|^/usr/lib/|/lib/|p' "$1.given" "$1.followed" >"$1.merged"
    cat "$1.given" "$1.followed" "$1.merged" | sort -u >"$1.paths"
    grep -H -F -x -f "$1.paths" /var/lib/dpkg/info/*.list >"$1.owners" || true
    sed 's|^/var/lib/dpkg/info/[^/]*\.list:||' "$1.owners" | sort -u >"$1.owned"
    paste -d ' ' "$1.given" "$1.followed" | while read -r given followed; do
        grep -q -F -x -e "$given" -e "$followed" -e "${followed#/usr}" "$1.owned" || echo "$given"
    done >"$1.unowned"
    if [ -s "$1.unowned" ]; then
        cat "$1.unowned" >&2
        fail "the files above, read into the programs, come from no Debian package"
    fi
    sed 's|^/var/lib/dpkg/info/||; s|\.list:.*||; s|:[a-z0-9]*$||' "$1.owners" | sort -u
}
grep -E '\.(a|o)$' "$work/inputs" >"$work/archives" || true
grep -E '\.so(\.[0-9]+)*$' "$work/inputs" >"$work/shared" || true
static=$(packages_of "$work/archives")
shared=$(packages_of "$work/shared")
headers=$(packages_of "$work/headers")

linked_in=$( (
    printf '%s\n' $static
    for package in $headers; do
        case " $(echo $shared) " in *" $package "*) continue ;; esac
        echo "$package"
    done
) | sort -u | grep -v -E '^(libc6-dev|libgcc-[0-9]+-dev|libstdc\+\+-[0-9]+-dev|linux-libc-dev)$' || true)
[ -n "$linked_in" ] || fail "no library found linked into $*: the check itself is broken"

missing=
for package in $linked_in; do
    grep -q -w -F "$package" "$notices" || missing="$missing $package"
done
[ -z "$missing" ] || fail "$notices does not name these libraries linked into the programs:$missing"
echo "named: $(echo $linked_in)"
rm -rf "$work"
echo "ok"
