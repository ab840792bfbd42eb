#!/usr/bin/env bash
# Runs tolsa_bench_serve_load: 1,000 variables of which 100 change every
# 100 ms (tolsa_bench_serve_feeder), the web view on Boost.Beast (`tolsa
# serve`) and today's on cpp-httplib (tolsa_bench_serve_peer serve), both on
# free ports of 127.0.0.1 and over the same area, then the load client.
# Usage (inside scripts/isolated.sh): bench/serve-load.sh [BUILD_DIR] [harness arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}; shift || true
bin=$(cd "$build/bin" && pwd)
[ "${TOLSA_ISOLATED:-}" = 1 ] || { echo "serve-load.sh: run through scripts/isolated.sh" >&2; exit 2; }
interval=100
work=$(mktemp -d /tmp/tolsa-serve-load.XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT
ulimit -n "$(ulimit -Hn)"

rm -f /kestor/iorsh.mem /kestor/memsh.mem
"$bin/tolsa_bench_startup" --write-definitions /kestor/ 1000
"$bin/tolsa_bench_serve_feeder" 100 "$interval" &
pids+=($!)
sleep 1
# Each server prints its address first: "tolsa serve: http://127.0.0.1:PORT/ (...)".
serve() {
  local name=$1; shift
  "$@" serve --listen 127.0.0.1:0 --interval "$interval" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  local pid=$! port=""
  for _ in $(seq 100); do
    port=$(sed -n 's|^tolsa serve: http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/$name.out" 2>/dev/null || true)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "serve-load.sh: $name printed no address: $(cat "$work/$name.err")" >&2; exit 1; }
  served="$port $pid"
}
serve new "$bin/tolsa"
new=$served
serve today "$bin/tolsa_bench_serve_peer"
today=$served
TOLSA_BENCH_SERVE_NEW=$new TOLSA_BENCH_SERVE_TODAY=$today TOLSA_BENCH_SERVE_INTERVAL=$interval \
  "$bin/tolsa_bench_serve_load" "$@"
