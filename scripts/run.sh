#!/usr/bin/env bash
# Builds Kelvane and starts it under Wine: on $DISPLAY when set, else on an Xvfb display
# (take a screenshot with: DISPLAY=<shown display> import -window root shot.png).
set -euo pipefail
. "$(dirname "$0")/testbed.sh"
kv_build --target Kelvane
kv_start_display
kv_start_wine
echo "Kelvane runs on DISPLAY=$DISPLAY (WINEPREFIX=$WINEPREFIX)"
cd "$KV_BUILD/bin"
exec "$KV_WINE" ./Kelvane.exe "$@"
