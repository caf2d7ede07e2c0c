# The live demo beside Kelvane under Wine, sourced by scripts/run.sh after testbed.sh.
# Wine has no temperature sensors, so the demo brings its own: the stand-in monitor
# publishes a simulated core through HWiNFO's shared-memory layout, whose temperature
# follows the processor share of a demo busy program (ambient 35 °C, +50 °C at full
# load, time constant 8 s). The profile in the run prefix points the Extern page's
# HWiNFO source and the program list at them, with AutoActive on and a target of 60 °C.
# Nothing of this is part of the program. Override with KV_DEMO_THREADS, KV_DEMO_RISE,
# KV_DEMO_TARGET.

KV_DEMO_PROGRAM=kvdemo_busy
KV_DEMO_PIDS=()

# Writes one value of the program's profile in the run prefix.
kv_demo_profile() {
    local section=$1 name=$2 type=$3 data=$4
    "$KV_WINE" reg add "HKCU\\Software\\Zandrel\\Kelvane\\$section" /v "$name" /t "$type" /d "$data" /f \
        </dev/null >/dev/null 2>&1 ||
        kv_fail "could not write $section\\$name to the demo profile in $WINEPREFIX"
}

kv_demo_stop() {
    local pid
    for pid in "${KV_DEMO_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    KV_DEMO_PIDS=()
}

# Builds the stand-ins, sets up the profile, starts the busy program and the monitor.
# The caller runs Kelvane and then kv_demo_stop.
kv_demo_start() {
    local bin="$KV_BUILD/bin" threads=${KV_DEMO_THREADS:-4}
    # Called as "kv_demo_start || exit 1", where set -e does not apply: every step checks.
    kv_build --target kv_standin_monitors kv_busy ||
        kv_fail "could not build the demo's stand-ins" || return 1
    cp "$bin/kv_busy.exe" "$bin/$KV_DEMO_PROGRAM.exe" ||
        kv_fail "could not copy kv_busy.exe to $bin/$KV_DEMO_PROGRAM.exe" || return 1

    kv_demo_profile extern hwinfo REG_DWORD 1 &&
        kv_demo_profile extern cpu REG_SZ "CPU - CPU Package" &&
        kv_demo_profile settings process-a REG_SZ "$KV_DEMO_PROGRAM" &&
        kv_demo_profile settings autoactive REG_DWORD 1 &&
        kv_demo_profile settings temperature REG_SZ "${KV_DEMO_TARGET:-60}" &&
        kv_demo_profile settings showdlg REG_DWORD 1 &&
        # No update reminder: its dialog would wait for the network first.
        kv_demo_profile general updatecount REG_DWORD 0 || return 1

    "$KV_WINE" "$bin/$KV_DEMO_PROGRAM.exe" "$threads" 86400 </dev/null >/dev/null 2>&1 &
    KV_DEMO_PIDS+=($!)
    "$KV_WINE" "$bin/kv_standin_monitors.exe" --simulate "$KV_DEMO_PROGRAM" --threads "$threads" \
        --ambient 35 --rise "${KV_DEMO_RISE:-50}" --tau 8 --period 100 </dev/null >"$KV_BUILD/demo-sensor.log" 2>&1 &
    KV_DEMO_PIDS+=($!)

    echo "Demo: $KV_DEMO_PROGRAM.exe with $threads threads in the program list, its simulated core in"
    echo "HWiNFO's block (log: $KV_BUILD/demo-sensor.log); target ${KV_DEMO_TARGET:-60} °C, AutoActive on."
}
