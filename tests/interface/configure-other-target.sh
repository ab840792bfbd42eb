#!/usr/bin/env bash
# configure-other-target.sh SOURCE_DIR CLANG CLANG++: configuring for a target other
# than x86-64 (aarch64 here, through clang's --target) must stop at once with
# the message that names why, not fail later inside the value copies.
set -euo pipefail
src=$1 clang=$2 clangxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
cmake -S "$src" -B "$work" -G Ninja "-DCMAKE_CXX_COMPILER=$clangxx" "-DCMAKE_C_COMPILER=$clang" \
  -DCMAKE_CXX_FLAGS=--target=aarch64-linux-gnu -DCMAKE_C_FLAGS=--target=aarch64-linux-gnu \
  -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY >"$work.log" 2>&1 || status=$?
out=$(tr -s ' \n' ' ' <"$work.log"); rm -f "$work.log"
if [ "$status" = 0 ]; then echo "FAIL: configure for aarch64 succeeded" >&2; exit 1; fi
grep -q 'tolsa builds for x86-64 only: its value copies use SSE2 and prefetchw' <<<"$out" ||
  { echo "FAIL: configure for aarch64 failed without naming the reason:" >&2; echo "$out" >&2; exit 1; }
echo "ok: configure for aarch64 stops, naming the x86-64 requirement"
