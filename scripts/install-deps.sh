# Sourced by .ci/run, scripts/test.sh and scripts/run.sh: installs the Debian packages the
# build, the tests and the run need, only those that are missing. Quick when none is.
KV_PACKAGES=(
    cmake make python3
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    googletest
    wine wine64
    xvfb x11-utils xauth imagemagick
    pci.ids boinc-client python3-aiosmtpd
)

kv_missing_packages() {
    local pkg status
    for pkg in "${KV_PACKAGES[@]}"; do
        status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
        [ "$status" = "install ok installed" ] || echo "$pkg"
    done
}

kv_install_deps() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "error: this machine has no dpkg; install by hand: ${KV_PACKAGES[*]}" >&2
        return 1
    fi
    local missing
    missing="$(kv_missing_packages | tr '\n' ' ')"
    [ -n "${missing// /}" ] || return 0
    echo "Installing missing packages: $missing"
    local sudo=()
    if [ "$(id -u)" != 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "error: missing packages ($missing) and not root; run as root, or: apt-get install $missing" >&2
            return 1
        fi
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! "${sudo[@]}" apt-get update -q >/tmp/kv-apt-update.log 2>&1; then
        echo "error: apt-get update failed (log: /tmp/kv-apt-update.log):" >&2
        tail -5 /tmp/kv-apt-update.log >&2
        return 1
    fi
    # shellcheck disable=SC2086
    if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/tmp/kv-apt-install.log 2>&1; then
        echo "error: apt-get install failed (log: /tmp/kv-apt-install.log):" >&2
        tail -15 /tmp/kv-apt-install.log >&2
        return 1
    fi
    # Debian starts boinc-client's system service on install; the tests start their own client.
    if command -v systemctl >/dev/null 2>&1; then
        "${sudo[@]}" systemctl disable --now boinc-client >/dev/null 2>&1 || true
    fi
    missing="$(kv_missing_packages | tr '\n' ' ')"
    if [ -n "${missing// /}" ]; then
        echo "error: still missing after install: $missing" >&2
        return 1
    fi
}
