#!/usr/bin/env bash
# The process scanner's cost under Wine: processor time per scan with about 300 running
# processes.   bash bench/scanner.sh [PROCESSES [SCANS]]
set -euo pipefail
. "$(dirname "$0")/../scripts/testbed.sh"
kv_build --target kv_bench_scanner >/dev/null
kv_start_wine
"$KV_WINE" "$KV_BUILD/bin/kv_bench_scanner.exe" "${1:-300}" "${2:-10}"
