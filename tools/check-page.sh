#!/usr/bin/env bash
# Fails when eslint finds a fault in the desktop page's scripts (gui/frontend,
# rules in gui/frontend/eslint.config.js); prints each finding. eslint is
# installed beside the browser tests by tools/setup-debian.sh.
set -euo pipefail

cd "$(dirname "$0")/.."
eslint=$PWD/tests/browser/node_modules/.bin/eslint
[[ -x $eslint ]] || { echo "check-page: $eslint not found (run tools/setup-debian.sh)" >&2; exit 2; }

# Run from the page's folder: the config's file patterns are relative to it.
cd gui/frontend
"$eslint" --max-warnings 0 .
