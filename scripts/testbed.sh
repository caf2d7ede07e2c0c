# Sourced by the build, test and run scripts: the build, private Wine prefixes, a
# persistent wineserver per prefix and, when no display is set, a private Xvfb display.
# Every failure says what failed; nothing is swallowed.
KV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KV_BUILD="${KV_BUILD:-$KV_ROOT/build}"
# The pristine prefix that each test area and the run prefix are cloned from.
KV_BASE_PREFIX="$KV_BUILD/wineprefix-base"
export WINEPREFIX="${KV_WINEPREFIX:-$KV_BUILD/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

kv_fail() {
    echo "error: $*" >&2
    return 1
}

kv_find_wine() {
    KV_WINE="$(command -v wine64 2>/dev/null || true)"
    [ -n "$KV_WINE" ] || { [ -x /usr/lib/wine/wine64 ] && KV_WINE=/usr/lib/wine/wine64; }
    [ -n "$KV_WINE" ] || KV_WINE="$(command -v wine 2>/dev/null || true)"
    [ -n "$KV_WINE" ] || kv_fail "Wine is not installed (run scripts/install-deps.sh's kv_install_deps as root, or apt-get install wine wine64)" || return 1
    KV_WINESERVER="$(command -v wineserver 2>/dev/null || true)"
    [ -n "$KV_WINESERVER" ] || { [ -x /usr/lib/wine/wineserver ] && KV_WINESERVER=/usr/lib/wine/wineserver; }
    [ -n "$KV_WINESERVER" ] || kv_fail "wineserver not found" || return 1
    export KV_WINE KV_WINESERVER
}

kv_configure() {
    cmake -S "$KV_ROOT" -B "$KV_BUILD" -DCMAKE_TOOLCHAIN_FILE="$KV_ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE="${KV_BUILD_TYPE:-RelWithDebInfo}" >/dev/null ||
        kv_fail "cmake could not configure the build in $KV_BUILD (see the messages above)"
}

kv_build() {
    kv_configure || return 1
    cmake --build "$KV_BUILD" -j"${KV_JOBS:-$(nproc)}" "$@" || kv_fail "the build failed (see the compiler's messages above)"
}

# A display: $DISPLAY when it answers, else a private Xvfb on a display number that no
# one else holds (Xvfb picks it and tells us).
kv_start_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
    command -v Xvfb >/dev/null 2>&1 || kv_fail "Xvfb is not installed (apt-get install xvfb)" || return 1
    local fdfile
    fdfile="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" </dev/null >/dev/null 2>&1 &
    KV_XVFB_PID=$!
    local n=""
    for _ in $(seq 300); do
        n="$(tr -dc 0-9 <"$fdfile")"
        [ -n "$n" ] && break
        kill -0 "$KV_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$fdfile"
    [ -n "$n" ] || kv_fail "Xvfb did not start" || return 1
    export DISPLAY=":$n"
    xdpyinfo >/dev/null 2>&1 || kv_fail "Xvfb started on $DISPLAY but does not answer"
}

kv_stop_display() {
    if [ -n "${KV_XVFB_PID:-}" ]; then
        kill "$KV_XVFB_PID" 2>/dev/null || true
        wait "$KV_XVFB_PID" 2>/dev/null || true
        KV_XVFB_PID=""
    fi
}

# The socket of this prefix's wineserver: in the folder that the prefix's "wineserver"
# file names (Debian's Wine), else in /tmp/.wine-<uid>, named after the prefix folder's
# device and inode.
kv_server_socket() {
    local dev ino dir
    dev="$(stat -c %d "$WINEPREFIX")" && ino="$(stat -c %i "$WINEPREFIX")" || return 1
    if [ -f "$WINEPREFIX/wineserver" ]; then
        dir="${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver")"
    else
        dir="/tmp/.wine-$(id -u)"
    fi
    printf '%s/server-%x-%x/socket' "$dir" "$dev" "$ino"
}

kv_wait_server() {
    local sock=""
    for _ in $(seq 300); do
        sock="$(kv_server_socket)" || return 1
        [ -S "$sock" ] && return 0
        sleep 0.1
    done
    kv_fail "the wineserver of $WINEPREFIX did not come up ($sock)"
}

# A new prefix, booted, with the driver service registered; shut down cleanly so that
# its registry is on disk.
kv_boot_prefix() {
    mkdir -p "$WINEPREFIX" || return 1
    echo "Creating the Wine prefix $WINEPREFIX (once; takes a while)" >&2
    if ! "$KV_WINE" wineboot -i </dev/null >"$WINEPREFIX.boot.log" 2>&1; then
        tail -20 "$WINEPREFIX.boot.log" >&2
        kv_fail "wineboot failed for $WINEPREFIX (log: $WINEPREFIX.boot.log)" || return 1
    fi
    # A driver host that a loaded machine starts slowly must not miss the service
    # manager's start bound (10 s by default).
    "$KV_WINE" reg add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout /t REG_DWORD /d 120000 /f \
        </dev/null >/dev/null 2>&1 || kv_fail "could not set the service start bound in $WINEPREFIX" || return 1
    kv_install_driver_service || return 1
    "$KV_WINE" wineboot -s </dev/null >/dev/null 2>&1 || true
    "$KV_WINESERVER" -w || true
    [ -f "$WINEPREFIX/system.reg" ] || kv_fail "wineboot left no registry in $WINEPREFIX" || return 1
}

# The pristine base prefix, made once and guarded against parallel test areas.
kv_prepare_base_prefix() {
    mkdir -p "$KV_BUILD" || return 1
    (
        flock 9 || exit 1
        [ -f "$KV_BASE_PREFIX/.kv-ready" ] && exit 0
        rm -rf "$KV_BASE_PREFIX"
        export WINEPREFIX="$KV_BASE_PREFIX"
        kv_boot_prefix || exit 1
        touch "$KV_BASE_PREFIX/.kv-ready"
    ) 9>"$KV_BUILD/.wineprefix-base.lock" || kv_fail "could not prepare the base Wine prefix $KV_BASE_PREFIX"
}

# A clone of the base prefix at $1: the system folder hard-linked (it is only read), the
# rest copied, so that nothing a test writes reaches the base.
kv_clone_prefix() {
    local dest="$1"
    rm -rf "$dest" && mkdir -p "$dest" || return 1
    (cd "$KV_BASE_PREFIX" && find . -mindepth 1 -maxdepth 1 ! -name drive_c ! -name .kv-ready ! -name wineserver -exec cp -a {} "$dest/" \;) &&
        mkdir -p "$dest/drive_c/windows" &&
        (cd "$KV_BASE_PREFIX/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$dest/drive_c/" \;) &&
        (cd "$KV_BASE_PREFIX/drive_c/windows" && find . -mindepth 1 -maxdepth 1 ! -name system32 -exec cp -a {} "$dest/drive_c/windows/" \;) &&
        cp -al "$KV_BASE_PREFIX/drive_c/windows/system32" "$dest/drive_c/windows/system32" ||
        kv_fail "could not clone the Wine prefix into $dest"
}

# Wine up in $WINEPREFIX (made from the base when missing), with a persistent server and
# Wine's own services started, and the current driver registered.
kv_start_wine() {
    kv_find_wine || return 1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        kv_prepare_base_prefix || return 1
        kv_clone_prefix "$WINEPREFIX" || return 1
    fi
    # Persistent server: each test program then starts in a fraction of a second.
    ("$KV_WINESERVER" -p </dev/null >/dev/null 2>&1 &)
    kv_wait_server || return 1
    # Start Wine's own services now, detached: started later by a test, they would
    # inherit its output pipes and keep ctest waiting after the test ended.
    "$KV_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || kv_fail "Wine cannot run a program in $WINEPREFIX" || return 1
    kv_install_driver_service
}

# Ends every Wine process of this prefix, the driver host among them, and its server.
kv_stop_wine() {
    [ -n "${KV_WINESERVER:-}" ] && [ -d "$WINEPREFIX" ] || return 0
    "$KV_WINESERVER" -k >/dev/null 2>&1 || true
    "$KV_WINESERVER" -w >/dev/null 2>&1 || true
}

# shellcheck source=scripts/driver-service.sh
. "$KV_ROOT/scripts/driver-service.sh"
kv_find_wine >/dev/null 2>&1 || true
