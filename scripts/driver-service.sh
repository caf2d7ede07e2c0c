# Sourced by testbed.sh: registers the driver heatprobe with the prefix's service
# manager, as an installer would on Windows, and keeps its image current. Idempotent.
# The program itself never installs it.
kv_install_driver_service() {
    local sys="$KV_BUILD/bin/heatprobe.sys"
    if [ ! -f "$sys" ]; then
        echo "note: $sys is not built; Kelvane will run without its driver" >&2
        return 0
    fi
    local drivers="$WINEPREFIX/drive_c/windows/system32/drivers"
    mkdir -p "$drivers" || kv_fail "cannot create $drivers" || return 1
    if ! cmp -s "$sys" "$drivers/heatprobe.sys"; then
        # A running driver host maps the old image: stop it, then replace the file by rename.
        "$KV_WINE" sc stop heatprobe </dev/null >/dev/null 2>&1 || true
        cp "$sys" "$drivers/.heatprobe.sys.new" && mv -f "$drivers/.heatprobe.sys.new" "$drivers/heatprobe.sys" ||
            kv_fail "could not install $sys into $drivers" || return 1
    fi
    # On a loaded machine the service manager can still be starting: a failed query or
    # create is asked again until one of them answers, within a generous bound.
    for _ in $(seq 60); do
        "$KV_WINE" sc query heatprobe </dev/null >/dev/null 2>&1 && return 0
        "$KV_WINE" sc create heatprobe type= kernel start= demand \
            binPath= 'C:\windows\system32\drivers\heatprobe.sys' </dev/null >/dev/null 2>&1 && return 0
        sleep 1
    done
    kv_fail "could not register the service heatprobe in $WINEPREFIX"
}
