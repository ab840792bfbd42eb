#!/usr/bin/env bash
# The cost check: instructions per operation of every library path under
# callgrind (bench/counts.py), against bench/counts.json. Fails when a path
# costs more than 10% over its committed count, unless the same commit
# updates the file. Deterministic (fixed data and sequences), a few seconds.
# Runs inside scripts/isolated.sh (from run-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "${TOLSA_ISOLATED:-}" = 1 ] || { echo "52-counts.sh: run through scripts/isolated.sh" >&2; exit 2; }
build="${BENCH_BUILD_DIR:-build/native}"
cmake --build "$build" --target tolsa_bench_counts tolsa_bench_startup
trap 'rm -f /kestor/* /dev/shm/tolsavariables*' EXIT
rm -f /kestor/* /dev/shm/tolsavariables*
"$build/bin/tolsa_bench_startup" --write-definitions /kestor/ 1000
python3 bench/counts.py --build "$build"
