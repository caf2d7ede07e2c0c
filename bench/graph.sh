#!/usr/bin/env bash
# The graph benchmarks under Wine: seven days of hour files for all 44 series written by
# the program's own writer (once, kept in build/bench-history), then the start-up
# read-back with the one-day and the seven-day buffer, the memory, and the drawing times.
#   bash bench/graph.sh [--regenerate]
set -euo pipefail
. "$(dirname "$0")/../scripts/testbed.sh"
kv_build --target kv_bench_graph >/dev/null
trap 'kv_stop_wine; kv_stop_display' EXIT
kv_start_display
kv_start_wine
folder="$KV_BUILD/bench-history"
if [ "${1:-}" = "--regenerate" ] || [ ! -f "$folder/hour_27.log" ]; then
    rm -rf "$folder"
    "$KV_WINE" "$KV_BUILD/bin/kv_bench_graph.exe" generate "$(winepath -w "$folder")" 7 2>/dev/null
fi
for days in 1 7; do
    "$KV_WINE" "$KV_BUILD/bin/kv_bench_graph.exe" read "$(winepath -w "$folder")" "$days" 2>/dev/null
done
