#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format 14 makes
# of it under the .clang-format at the top; prints each difference.
#   tools/check-format.sh          check every file
#   tools/check-format.sh --fix    rewrite the files in place instead
# Third-party and generated files are left alone: folders named third_party
# or node_modules, and files that say "generated" in their first five lines.
set -euo pipefail

cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "check-format: $format not found (apt-get install clang-format-14)" >&2; exit 2; }

mode=(--dry-run --Werror)
if [[ ${1:-} == --fix ]]; then
  mode=(-i)
elif [[ $# -gt 0 ]]; then
  echo "usage: $0 [--fix]" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' file; do
  head -n 5 "$file" | grep -qi 'generated' && continue
  files+=("$file")
done < <(find src gui/src tests bench tools \
  \( -name node_modules -o -name third_party \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print0 | sort -z)

# One clang-format per batch of files, four at a time; any difference fails.
printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P 4 "$format" --style=file "${mode[@]}"
