#!/usr/bin/env bash
# Builds both targets and runs every test. Run it through scripts/isolated.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
require_isolated

export TOLSA_WINEPREFIX="${TOLSA_WINEPREFIX:-$PWD/build/wineprefix}"

# tolsa-bridge.exe links a static libmosquitto and, for its Sparkplug B mode,
# a static nanopb runtime, built from Debian's source packages.
bash scripts/build-mingw-deps.sh >/dev/null
# Every part is required here: a missing dependency fails the configure.
cmake --preset windows -DTOLSA_REQUIRE_ALL=ON >/dev/null
cmake --build --preset windows
cmake --preset native -DTOLSA_REQUIRE_ALL=ON >/dev/null
cmake --build --preset native
# Every header and library both builds read is the tree's, a build's or a
# Debian package's: nothing installed by hand may stand in for a missing step.
python3 scripts/check-build-inputs.py build/native build/windows

ctest --preset native
ctest --preset windows

# Further checks (sanitizers, fuzzing, benchmarks, packaging) add a script here.
echo "== builds and tests of both targets: ${SECONDS}s"
for step in scripts/check.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $step"
  start=$SECONDS
  bash "$step"
  echo "== $step: $((SECONDS - start))s"
done
echo "== all checks passed in ${SECONDS}s"
