# Sourced by testbed.sh after Wine is up: registers the driver heatprobe with the
# prefix's service manager, as an installer would on Windows. Idempotent; does
# nothing when the driver was not built. The program itself never installs it.
kv_install_driver_service() {
    local sys="$KV_BUILD/bin/heatprobe.sys"
    [ -f "$sys" ] || return 0
    local drivers="$WINEPREFIX/drive_c/windows/system32/drivers"
    mkdir -p "$drivers"
    # A running driver host maps the old image: stop it, then replace the file by rename.
    "$KV_WINE" sc stop heatprobe </dev/null >/dev/null 2>&1 || true
    if ! cmp -s "$sys" "$drivers/heatprobe.sys"; then
        cp "$sys" "$drivers/.heatprobe.sys.new" && mv -f "$drivers/.heatprobe.sys.new" "$drivers/heatprobe.sys" || return 0
    fi
    if ! "$KV_WINE" sc query heatprobe </dev/null >/dev/null 2>&1; then
        "$KV_WINE" sc create heatprobe type= kernel start= demand \
            binPath= 'C:\windows\system32\drivers\heatprobe.sys' </dev/null >/dev/null 2>&1 || true
    fi
    return 0
}
