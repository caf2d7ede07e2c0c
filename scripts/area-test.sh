#!/usr/bin/env bash
# Runs one test program in a Wine prefix of its own (a fresh clone of the base prefix),
# with its own wineserver and display, so that ctest can run the areas side by side.
# Usage: area-test.sh AREA PROGRAM.exe [ARGS...]
set -uo pipefail
area="$1"; shift
. "$(dirname "$0")/testbed.sh" || exit 1
kv_find_wine || exit 1
export WINEPREFIX="$KV_BUILD/test-prefixes/$area"
kv_prepare_base_prefix || exit 1
kv_clone_prefix "$WINEPREFIX" || exit 1
# Each area gets its own display unless one is forced.
[ -n "${KV_TEST_DISPLAY:-}" ] && export DISPLAY="$KV_TEST_DISPLAY" || unset DISPLAY
kv_start_display || exit 1
cleanup() { kv_stop_wine; kv_stop_display; }
trap cleanup EXIT
kv_start_wine || exit 1
"$KV_WINE" "$@"
rc=$?
exit $rc
