#!/usr/bin/env bash
# The control benchmark under Wine (about 7 minutes with the defaults):
#   bash bench/control.sh [--seconds 200] [--window 80] [--target 60] [--threads 4] [--rise 50]
# Run it on a quiet machine: the plant's load is the helper's real share of the processors.
set -euo pipefail
. "$(dirname "$0")/../scripts/testbed.sh"
kv_build --target kv_bench_control >/dev/null
trap 'kv_stop_wine; kv_stop_display' EXIT
kv_start_wine
"$KV_WINE" "$KV_BUILD/bin/kv_bench_control.exe" "$@"
