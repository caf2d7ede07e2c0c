#!/usr/bin/env bash
# Installs what is missing, builds Kelvane and starts it under Wine: on $DISPLAY when
# set, else on a private Xvfb display (take a screenshot with:
# DISPLAY=<shown display> import -window root shot.png).
# By default with the live demo beside it (scripts/demo.sh): a simulated hot core that
# Kelvane holds at its target by throttling a busy demo program. With --bare as the first
# option, the plain program with its driver.
set -euo pipefail
here="$(dirname "$0")"
bare=0
if [ "${1:-}" = "--bare" ]; then bare=1; shift; fi
. "$here/install-deps.sh"
kv_install_deps || { echo "error: could not install what the build and the run need" >&2; exit 1; }
. "$here/testbed.sh"
kv_find_wine || exit 1
kv_build --target Kelvane heatprobe || exit 1
kv_start_display || exit 1
trap 'kv_demo_stop 2>/dev/null || true; kv_stop_wine; kv_stop_display' EXIT
kv_start_wine || exit 1
echo "Kelvane runs on DISPLAY=$DISPLAY (WINEPREFIX=$WINEPREFIX)"
cd "$KV_BUILD/bin"
if [ "$bare" = 1 ]; then
    echo "It starts its driver service heatprobe first; under Wine the driver has no temperature sensors."
    "$KV_WINE" ./Kelvane.exe "$@"
    exit
fi
# Under Wine the driver cannot suspend processes, so the demo throttles with the
# program's own regulators: without the service, Kelvane tries to start it three times,
# 10 s apart, before its window appears.
"$KV_WINE" sc stop heatprobe </dev/null >/dev/null 2>&1 || true
"$KV_WINE" sc delete heatprobe </dev/null >/dev/null 2>&1 || true
echo "Demo without the driver: Kelvane's window appears after its two 10 s tries to start the driver."
. "$KV_ROOT/scripts/demo.sh"
kv_demo_start || exit 1
"$KV_WINE" ./Kelvane.exe "$@"
