# Sourced by the build, test and run scripts: a private Wine prefix, a persistent
# wineserver and, when no display is set, an Xvfb display.
KV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KV_BUILD="${KV_BUILD:-$KV_ROOT/build}"
export WINEPREFIX="${KV_WINEPREFIX:-$KV_BUILD/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
KV_WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)"
[ -x "$KV_WINE" ] || KV_WINE="$(command -v wine)"
export KV_WINE

kv_configure() {
    cmake -S "$KV_ROOT" -B "$KV_BUILD" -DCMAKE_TOOLCHAIN_FILE="$KV_ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE="${KV_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
}

kv_build() {
    kv_configure && cmake --build "$KV_BUILD" -j"$(nproc)" "$@"
}

kv_start_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
    local n=${KV_DISPLAY_NUM:-$(( 90 + $$ % 100 ))}
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    KV_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "Xvfb did not start on $DISPLAY" >&2
    return 1
}

kv_start_wine() {
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$KV_WINE" wineboot -i >/dev/null 2>&1 || true
        wineserver -w
    fi
    # Persistent server: each test program then starts in a fraction of a second.
    (wineserver -p </dev/null >/dev/null 2>&1 &)
    for _ in $(seq 50); do
        ls /tmp/.wine-"$(id -u)"/server-*/socket >/dev/null 2>&1 && break
        sleep 0.1
    done
    # Start Wine's own services now, detached: started later by a test, they would
    # inherit its output pipes and keep ctest waiting after the test ended.
    "$KV_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
    if [ -f "$KV_ROOT/scripts/driver-service.sh" ]; then
        # shellcheck source=/dev/null
        . "$KV_ROOT/scripts/driver-service.sh"
        kv_install_driver_service || return 1
    fi
}

kv_stop_display() {
    if [ -n "${KV_XVFB_PID:-}" ]; then kill "$KV_XVFB_PID" 2>/dev/null || true; fi
}
