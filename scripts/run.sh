#!/usr/bin/env bash
# Builds Kelvane and starts it under Wine: on $DISPLAY when set, else on an Xvfb display
# (take a screenshot with: DISPLAY=<shown display> import -window root shot.png).
# With the live demo (scripts/demo.sh) beside it unless the first option is --bare.
set -euo pipefail
. "$(dirname "$0")/testbed.sh"
bare=0
if [ "${1:-}" = "--bare" ]; then bare=1; shift; fi
kv_build --target Kelvane
kv_start_display
kv_start_wine
echo "Kelvane runs on DISPLAY=$DISPLAY (WINEPREFIX=$WINEPREFIX)"
cd "$KV_BUILD/bin"
[ "$bare" = 1 ] && exec "$KV_WINE" ./Kelvane.exe "$@"
. "$KV_ROOT/scripts/demo.sh"
kv_demo_start
"$KV_WINE" ./Kelvane.exe "$@"
