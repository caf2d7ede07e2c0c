#!/usr/bin/env bash
# The expert settings file's start-up cost under Wine: reading a kelvane.xml of 1 MiB.
#   bash bench/xml.sh
set -euo pipefail
. "$(dirname "$0")/../scripts/testbed.sh"
kv_build --target kv_bench_xml >/dev/null
trap 'kv_stop_wine; kv_stop_display' EXIT
kv_start_wine
"$KV_WINE" "$KV_BUILD/bin/kv_bench_xml.exe"
