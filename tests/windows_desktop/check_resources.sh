#!/bin/sh
# Reads velto-gui.exe's resources back as a Windows file's reader sees them
# (icoutils' wrestool and icotool): a window program, icon group 32512 with
# six 32-bit images from 16 to 256 pixels, the version information and the
# side-by-side manifest.
#   check_resources.sh PROGRAM OBJDUMP
set -u
program=$1
objdump=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velto-resources.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
expect() { # what, text, expected line (fixed string)
    if ! printf '%s\n' "$2" | grep -qxF -- "$3"; then
        echo "$1: no line \"$3\" in:" >&2
        printf '%s\n' "$2" >&2
        failed=1
    fi
}

expect "subsystem" "$("$objdump" -p "$program" | sed -n 's/^Subsystem[[:space:]]*//p')" "00000002	(Windows GUI)"

wrestool --extract --type=group_icon --name=32512 --output="$work/icon.ico" "$program" || failed=1
icons=$(icotool --list "$work/icon.ico" | sed 's/ --index=[0-9]*//')
for size in 16 24 32 48 64 256; do
    expect "icon group 32512" "$icons" "--icon --width=$size --height=$size --bit-depth=32 --palette-size=0"
done
expect "icon group 32512" "$(printf '%s\n' "$icons" | wc -l | tr -d ' ')" 6

# The version resource: its strings, each with the one before it (a key and
# its value are neighbours), and the fixed part.
wrestool --extract --raw --type=version "$program" >"$work/version.bin" || failed=1
strings=$(strings -el "$work/version.bin" | awk 'NR > 1 { print previous "\t" $0 } { previous = $0 }')
for pair in "FileDescription	Velto" "ProductName	Velto" "FileVersion	1.5.1" "ProductVersion	1.5.1"; do
    expect "version strings" "$strings" "$pair"
done
expect "version strings" "$(strings -el "$work/version.bin")" "000004B0"
# VS_FIXEDFILEINFO after its signature: file and product version 1.5.1.0,
# then (after the flags and the system) the file type 1, an application.
fixed=$(od -An -v -tx4 -w4 "$work/version.bin" | tr -d ' ' | sed -n '/^feef04bd$/,$p' | sed -n '3,6p;10p' | paste -sd' ')
expect "fixed version" "$fixed" "00010005 00010000 00010005 00010000 00000001"
translation=$(od -An -v -tx2 -w2 "$work/version.bin" | tr -d ' ' | tail -n 2 | paste -sd' ')
expect "translation" "$translation" "0000 04b0"

manifest=$(wrestool --extract --raw --type=24 --name=1 "$program")
expect "manifest" "$(printf '%s\n' "$manifest" | grep -o 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"')" \
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
expect "manifest" "$(printf '%s\n' "$manifest" | grep -o '>PerMonitorV2<')" ">PerMonitorV2<"
exit $failed
