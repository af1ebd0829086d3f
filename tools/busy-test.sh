#!/usr/bin/env bash
# make test on a busy machine: two spinning processes per core run beside the
# whole suite, as on a loaded contributor's machine or CI runner. The suite
# must pass like this; a test that fails only here asserts this machine's
# speed rather than what the code promises.
set -euo pipefail
cd "$(dirname "$0")/.."
spinners=()
stop_spinners() { kill "${spinners[@]}" 2>/dev/null || true; }
trap stop_spinners EXIT
for _ in $(seq $(( $(nproc) * 2 ))); do
	sh -c 'while :; do :; done' &
	spinners+=($!)
done
make test "$@"
