#!/usr/bin/env bash
# Runs clang-tidy 14 with the .clang-tidy at the top over the library and the
# two programs (src/, gui/src/) as the plain build compiles them; fails on
# any finding.
#   tools/check-tidy.sh [build folder, default build] [jobs, default nproc]
# The build folder must be configured (its compile_commands.json is read);
# the sanitized variants' entries and other folders are left out.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build}")
jobs=${2:-$(nproc)}
tidy=${CLANG_TIDY:-clang-tidy-14}
runner=${RUN_CLANG_TIDY:-run-clang-tidy-14}
command -v "$tidy" >/dev/null || { echo "check-tidy: $tidy not found (apt-get install clang-tidy-14)" >&2; exit 2; }
[[ -f $build/compile_commands.json ]] || { echo "check-tidy: no $build/compile_commands.json; configure first" >&2; exit 2; }

db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
python3 - "$build/compile_commands.json" "$root" "$db/compile_commands.json" <<'PY'
import json, sys
entries, root, out = json.load(open(sys.argv[1])), sys.argv[2] + "/", sys.argv[3]
kept, seen = [], set()
for e in entries:
    path = e["file"]
    rel = path[len(root):] if path.startswith(root) else path
    if not rel.startswith(("src/", "gui/src/")) or "-fsanitize" in e.get("command", " ".join(e.get("arguments", []))):
        continue
    if path not in seen:
        seen.add(path)
        kept.append(e)
json.dump(kept, open(out, "w"))
PY

if command -v "$runner" >/dev/null; then
  "$runner" -clang-tidy-binary "$(command -v "$tidy")" -p "$db" -j "$jobs" -quiet "$root/(src|gui/src)/"
else
  python3 -c 'import json,sys; print("\0".join(e["file"] for e in json.load(open(sys.argv[1]))), end="")' \
    "$db/compile_commands.json" | xargs -0 -n 4 -P "$jobs" "$tidy" -p "$db" --quiet
fi
