#!/usr/bin/env bash
# The remote-manager server benchmark under Wine: status replies per second and p99
# with 1 and 64 clients (plain and under a password), and a new client beside 200 idle
# connections; then the same server against a native Linux client.
#   bash bench/remote.sh [--requests N]
set -euo pipefail
. "$(dirname "$0")/../scripts/testbed.sh"
kv_build --target kv_bench_remote >/dev/null
# The server below, Wine's processes and the wineserver end with the script, however it ends.
server="" log=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    [ -z "$log" ] || rm -f "$log"
    kv_stop_wine
    kv_stop_display
}
trap cleanup EXIT
kv_start_wine
"$KV_WINE" "$KV_BUILD/bin/kv_bench_remote.exe" "$@"

log=$(mktemp)
"$KV_WINE" "$KV_BUILD/bin/kv_bench_remote.exe" --serve 60 >"$log" 2>&1 &
server=$!
port=""
for _ in $(seq 300); do
    port=$(grep -o 'port [0-9]*' "$log" | cut -d' ' -f2 || true)
    [ -n "$port" ] && break
    sleep 0.1
done
python3 "$(dirname "$0")/remote_client.py" "$port" 1 2000
python3 "$(dirname "$0")/remote_client.py" "$port" 64 100
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
server=""
rm -f "$log"
log=""
