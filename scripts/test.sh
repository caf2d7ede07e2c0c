#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine, each test
# area in its own Wine prefix, side by side. Extra arguments go to ctest.
set -euo pipefail
here="$(dirname "$0")"
. "$here/install-deps.sh"
kv_install_deps || { echo "error: could not install what the build and the tests need" >&2; exit 1; }
. "$here/testbed.sh"
kv_find_wine || exit 1
kv_build || exit 1
kv_prepare_base_prefix || exit 1
cd "$KV_BUILD"
ctest --output-on-failure --no-tests=error --timeout 900 -j"${KV_TEST_JOBS:-$(nproc)}" "$@" || {
    echo "error: some tests failed (see above; rerun one area with: cd $KV_BUILD && ctest -R <area> --output-on-failure)" >&2
    exit 1
}
