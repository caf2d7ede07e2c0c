#!/usr/bin/env bash
# Installs what is missing, builds Kelvane and its driver and starts it under Wine: on
# $DISPLAY when set, else on a private Xvfb display (take a screenshot with:
# DISPLAY=<shown display> import -window root shot.png).
set -euo pipefail
here="$(dirname "$0")"
. "$here/install-deps.sh"
kv_install_deps || { echo "error: could not install what the build and the run need" >&2; exit 1; }
. "$here/testbed.sh"
kv_find_wine || exit 1
kv_build --target Kelvane heatprobe || exit 1
kv_start_display || exit 1
trap 'kv_stop_wine; kv_stop_display' EXIT
kv_start_wine || exit 1
echo "Kelvane runs on DISPLAY=$DISPLAY (WINEPREFIX=$WINEPREFIX)"
echo "It starts the driver service heatprobe first; under Wine the driver has no temperature sensors."
cd "$KV_BUILD/bin"
"$KV_WINE" ./Kelvane.exe "$@"
