#!/usr/bin/env bash
# The regulator benchmark under Wine, and Debian's cpulimit on the same helper at the
# same limits beside it when cpulimit is installed.
#   bash bench/run.sh [--seconds S] [--threads 1,4,16] [--percent 10,30,50,70,90]
# S defaults to 20 s per point; --seconds 5 gives a quick run. Run it on a quiet
# machine: the "drift" column shows how much other load moved the baseline.
set -euo pipefail
. "$(dirname "$0")/../scripts/testbed.sh"

seconds=20 threads=1,4,16 percents=10,30,50,70,90
args=("$@")
while [ $# -gt 1 ]; do
    case "$1" in
        --seconds) seconds=$2 ;;
        --threads) threads=$2 ;;
        --percent) percents=$2 ;;
    esac
    shift 2
done

kv_build --target kv_bench_regulator >/dev/null
trap 'kv_stop_wine; kv_stop_display' EXIT
kv_start_wine
"$KV_WINE" "$KV_BUILD/bin/kv_bench_regulator.exe" "${args[@]}"

command -v cpulimit >/dev/null || { echo "cpulimit not installed: no comparison"; exit 0; }

ticks=$(getconf CLK_TCK)
# utime + stime of a Linux process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# CPU use of the process over a window, in cores.
rate() {
    local pid=$1 window=$2 c0 c1 t0 t1
    c0=$(cpu_ticks "$pid"); t0=$(date +%s.%N)
    sleep "$window"
    c1=$(cpu_ticks "$pid"); t1=$(date +%s.%N)
    echo "($c1 - $c0) / $ticks / ($t1 - $t0)" | bc -l
}
base_window=$(( seconds < 5 ? seconds : 5 ))

echo "cpulimit on the same helper (its Linux process under Wine)"
printf "%7s %7s %9s %7s %10s\n" threads percent "share %" error "drift %"
for n in ${threads//,/ }; do
    "$KV_WINE" "$KV_BUILD/bin/kv_busy.exe" "$n" 3600 </dev/null >/dev/null 2>&1 &
    wine_pid=$!
    pid=""
    for _ in $(seq 100); do
        pid=$(pgrep -n -f 'kv_busy.exe' || true)
        [ -n "$pid" ] && break
        sleep 0.1
    done
    sleep 4
    for p in ${percents//,/ }; do
        before=$(rate "$pid" "$base_window")
        limit=$(echo "$p * $before" | bc -l | awk '{ printf "%d", $1 + 0.5 }')
        [ "$limit" -lt 1 ] && limit=1
        cpulimit -q -p "$pid" -l "$limit" >/dev/null 2>&1 &
        limiter=$!
        sleep 2
        got=$(rate "$pid" "$seconds")
        kill "$limiter" 2>/dev/null || true
        wait "$limiter" 2>/dev/null || true
        kill -CONT "$pid" 2>/dev/null || true
        sleep 1
        after=$(rate "$pid" "$base_window")
        echo "$n $p $got $before $after" | awk '{
            base = ($4 + $5) / 2; share = base > 0 ? 100 * $3 / base : 0
            drift = $4 > 0 ? 100 * ($4 > $5 ? $4 - $5 : $5 - $4) / $4 : 0
            printf "%7d %7d %9.2f %+7.2f %10.2f\n", $1, $2, share, share - $2, drift }'
    done
    kill "$pid" 2>/dev/null || true
    wait "$wine_pid" 2>/dev/null || true
done
