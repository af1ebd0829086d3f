#!/bin/sh
# Every library that a build compiles or links into its programs is named in
# the notices its installer ships, with the text of its licence:
#   notices_name_static_libraries.sh [--texts DIR] NINJA BUILD NOTICES WORK PROGRAM... [-- SHIPPED...]
# SHIPPED names the files of others that the installer puts beside the
# programs (the web view's loader, the font): each needs a paragraph of its
# own, not Velto's "Files: *".
# A licence's text may be a pointer to a file that holds it, its name in
# quotes (`/usr/share/common-licenses/GPL-3'): a file name is looked for in
# the folder DIR, the texts shipped beside the notices, and a path on the
# machine the notices are read on, which without --texts is this one (the
# Debian packages'). A pointer to a file that is not there is no text.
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
texts=
if [ "$1" = --texts ]; then
    texts=$2
    shift 2
fi
ninja=$1
build=$2
notices=$3
work=$4
shift 4
programs=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    programs="$programs $1"
    shift
done
[ $# -eq 0 ] || shift
shipped=$*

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
for program in $programs; do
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
# A shared library linked by its own file name is its package's (libfmt9);
# the headers it was compiled against are the -dev package's that holds its
# link lib<name>.so (libfmt-dev): those are not compiled in either.
while read -r library; do
    link="${library%%.so*}.so"
    if [ "$link" != "$library" ] && [ -e "$link" ] && [ "$(realpath "$link")" = "$(realpath "$library")" ]; then
        echo "$link"
    fi
done <"$work/shared" >"$work/shared.links"
cat "$work/shared.links" >>"$work/shared"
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
[ -n "$linked_in" ] || fail "no library found linked into$programs: the check itself is broken"

missing=
for package in $linked_in; do
    grep -q -w -F "$package" "$notices" || missing="$missing $package"
done
[ -z "$missing" ] || fail "$notices does not name these libraries linked into the programs:$missing"
echo "named: $(echo $linked_in)"

# The notices in the machine-readable copyright form: the Windows notices
# have a title line before it and the mingw-w64 runtime's own copyright file,
# checked by its packagers, after a rule.
dep5() {
    tr -d '\r' <"$1" | awk '/^------/ { exit } /^Format: / { on = 1 } on'
}
# One paragraph a line, its continuation lines joined, for the checks below.
paragraphs() {
    awk 'NF == 0 { if (p != "") print p; p = ""; next }
         { sub(/^[ \t]+/, ""); p = p (p == "" ? "" : " ") $0 }
         END { if (p != "") print p }'
}

# The files the text on standard input points to, a line each: quoted
# names without blanks that are paths or text files.
pointers() {
    grep -o "\`[^\` ']*'" | tr -d "\`'" | grep -E '/|\.txt$' || true
}

# Prints each pointer of the text on standard input to a file that is not there.
missing_pointed_files() {
    pointers | while read -r file; do
        case $file in
            /*) [ -z "$texts" ] && [ -f "$file" ] && continue ;;
            *) [ -n "$texts" ] && [ -f "$texts/$file" ] && continue ;;
        esac
        echo "$file"
    done
}

# Every licence a Files paragraph names has its text: in that paragraph, or
# in a License paragraph of its own, and each file that text points to is
# there. Prints each one without.
licences_without_text() {
    dep5 "$1" | awk -v missing="$(dep5 "$1" | missing_pointed_files | tr '\n' '|')" '
        BEGIN { n = split(missing, list, "|"); for (i = 1; i <= n; i++) if (list[i] != "") absent["`" list[i] "'"'"'"] = 1 }
        function flush(   n, i, part) {
            if (name != "") {
                n = split(name, part, / (or|and) /)
                for (i = 1; i <= n; i++) {
                    if (text && !pointer_missing) has[part[i]] = 1
                    else if (files) used[part[i]] = 1
                }
            }
            name = ""; text = 0; files = 0; in_licence = 0; pointer_missing = 0
        }
        /^[ \t]*$/ { flush(); next }
        /^Files:/ { files = 1 }
        /^License:/ { name = $0; sub(/^License:[ \t]*/, "", name); sub(/[ \t]+$/, "", name); in_licence = 1; next }
        /^[ \t]/ {
            if (in_licence) {
                text = 1
                for (pointer in absent) if (index($0, pointer)) pointer_missing = 1
            }
            next
        }
        { in_licence = 0 }
        END { flush(); for (licence in used) if (!(licence in has)) print licence }'
}

# The patterns of each Files paragraph, a line each.
files_patterns() {
    sed -n '/^Files: /{s/ \(Copyright\|License\): .*//; s/^Files: //; p}'
}

# Every file of others shipped beside the programs is covered by a Files
# paragraph of its own. Prints each one without.
shipped_without_paragraph() {
    dep5 "$1" | paragraphs | files_patterns >"$work/patterns"
    # The patterns are matched, not expanded.
    set -f
    for file in $shipped; do
        covered=
        while read -r patterns; do
            for pattern in $patterns; do
                [ "$pattern" != "*" ] || continue
                case $file in $pattern) covered=yes ;; esac
            done
        done <"$work/patterns"
        [ -n "$covered" ] || echo "$file"
    done
    set +f
}

# What a paragraph says of how a library is in the programs agrees with the
# build: "compiled into the programs from the headers of the Debian package
# P" only of a package linked in, "linked as the system's shared library from
# the Debian package P" only of one whose shared library the programs load.
untrue_claims() {
    dep5 "$1" | paragraphs >"$work/claims"
    sed -n 's/.*compiled into the programs from the headers of the Debian package \([a-z0-9.+-]*[a-z0-9+]\).*/\1/p' \
        "$work/claims" | while read -r package; do
        case " $(echo $linked_in) " in *" $package "*) ;; *) echo "$package is said to be compiled in" ;; esac
    done
    sed -n "s/.*linked as the system's shared library from the Debian package \([a-z0-9.+-]*[a-z0-9+]\).*/\1/p" \
        "$work/claims" | while read -r package; do
        case " $(echo $shared) " in *" $package "*) ;; *) echo "$package is said to be linked as a shared library" ;; esac
    done
}

problems() {
    licences_without_text "$1" | sed 's/^/the licence /; s/$/ is named without its text/'
    # Also in the copyright file of others after the rule.
    tr -d '\r' <"$1" | missing_pointed_files | sed 's/^/the licence text /; s/$/ is pointed to but not there/'
    shipped_without_paragraph "$1" | sed 's/^/the shipped file /; s/$/ has no paragraph of its own/'
    untrue_claims "$1"
}
found=$(problems "$notices")
[ -z "$found" ] || fail "$notices: $found"
echo "every licence named has its text; every file shipped beside the programs its paragraph"

# The checks see what they are for: the notices without the text of the
# licence CLI11's paragraph names, or without the paragraph of a file
# shipped beside the programs, are refused.
without_paragraph() {
    tr -d '\r' <"$notices" | awk -v first="$1" '
        NF == 0 { skip = 0; starts = 1; print; next }
        starts && index($0, first) == 1 && !done { skip = 1; done = 1 }
        { starts = 0 }
        !skip'
}
without_paragraph "License: BSD-3-clause" >"$work/mutated"
grep -q '^Files: CLI/\*' "$work/mutated" || fail "the notices have no paragraph for CLI11's headers"
problems "$work/mutated" | grep -q "BSD-3-clause is named without its text" ||
    fail "without the BSD-3-clause text, the notices pass the check: it proves nothing"
# Nor do they with the files their licence texts point to gone.
pointed=$(tr -d '\r' <"$notices" | pointers | head -n 1)
if [ -n "$pointed" ]; then
    mkdir "$work/no-texts"
    (
        texts=$work/no-texts
        problems "$notices"
    ) | grep -q -F "$pointed" || fail "without $pointed, the notices pass the check: it proves nothing"
fi
for file in $shipped; do
    dep5 "$notices" | paragraphs | files_patterns | while read -r patterns; do
        set -f
        for pattern in $patterns; do
            [ "$pattern" != "*" ] || continue
            case $file in $pattern) echo "Files: $patterns" ;; esac
        done
        set +f
    done | sort -u | while read -r first; do
        without_paragraph "$first" >"$work/mutated"
        problems "$work/mutated" | grep -q -F "shipped file $file " ||
            fail "without its paragraph ($first), $file passes the check: it proves nothing"
    done || exit 1
done

rm -rf "$work"
echo "ok"
