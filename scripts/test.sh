#!/usr/bin/env bash
# Builds everything and runs every test under Wine.
set -euo pipefail
. "$(dirname "$0")/testbed.sh"
kv_build
kv_start_display
trap kv_stop_display EXIT
kv_start_wine
cd "$KV_BUILD"
ctest --output-on-failure --timeout 900 "$@"
