#!/usr/bin/env bash
# The process scanner's cost under Wine: processor time per scan with about 300 running
# processes, for the scanning process and for the wineserver that serves it.
#   bash bench/scanner.sh [PROCESSES [SCANS]]
set -euo pipefail
. "$(dirname "$0")/../scripts/testbed.sh"
kv_build --target kv_bench_scanner >/dev/null
trap 'kv_stop_wine; kv_stop_display' EXIT
kv_start_wine

# utime + stime of a Linux process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# This prefix's wineserver works in the folder of its socket.
server=""
dir=$(dirname "$(kv_server_socket)")
for p in $(pgrep -f wineserver || true); do
    [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$dir" ] && server=$p
done
hz=$(getconf CLK_TCK)
[ -n "$server" ] || echo "this prefix's wineserver was not found: its share is not measured"
"$KV_WINE" "$KV_BUILD/bin/kv_bench_scanner.exe" "${1:-300}" "${2:-10}" | while IFS= read -r line; do
    line=${line%$'\r'}
    case "$line" in
    measuring) [ -n "$server" ] && t0=$(cpu_ticks "$server") && s0=$(date +%s%N) ;;
    measured)
        if [ -n "$server" ]; then
            t1=$(cpu_ticks "$server")
            s1=$(date +%s%N)
            awk -v t="$((t1 - t0))" -v hz="$hz" -v ns="$((s1 - s0))" \
                'BEGIN { printf "the wineserver: %.0f ms, %.3f%% of one core\n", t * 1000 / hz, t * 1e11 / hz / ns }'
        fi ;;
    *) echo "$line" ;;
    esac
done
