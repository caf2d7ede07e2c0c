#!/usr/bin/env bash
# The remote-manager server benchmark under Wine: status replies per second and p99
# with 1 and 64 clients, and a new client beside 200 idle connections.
#   bash bench/remote.sh [--requests N]
set -euo pipefail
. "$(dirname "$0")/../scripts/testbed.sh"
kv_build --target kv_bench_remote >/dev/null
kv_start_wine
"$KV_WINE" "$KV_BUILD/bin/kv_bench_remote.exe" "$@"
