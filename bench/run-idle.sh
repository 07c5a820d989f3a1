#!/usr/bin/env bash
# Idle processor cost, as a share of one core, and wakeups per second (voluntary context switches
# over all threads), each program measured from outside by its threads' run time
# (/proc/PID/task/*/schedstat and status) in SAMPLES samples of SECONDS each (defaults 5 and 5;
# at least 3 samples), on a virtual display of its own (a free one) with openbox:
#   bare-qt            a bare Qt program showing the remote's two windows, no timer: the floor
#   bare-qt, 1 ms timer the same with a precise 1 ms timer, as a program that polls would be
#   the remote rolled up; rolled down and connected to the console stand-in; with its FTP window
#   open (bench/states/remote_states.cpp inside tools/in-sandbox.sh: no root, loopback only).
# Usage: bench/run-idle.sh [SECONDS [SAMPLES]]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
seconds=${1:-5}
samples=${2:-5}
((samples >= 3)) || { echo "at least 3 samples" >&2; exit 2; }

if [[ ${BENCH_INSIDE:-} != 1 ]]; then
    . tools/packages.sh
    ensure_packages $TAVISK_DEMO_PACKAGES xvfb openbox x11-utils libx11-dev libxtst-dev
    [[ -d build ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake -S . -B build >/dev/null
    cmake --build build --target bare-qt x-startup-probe remote-states -j6 >/dev/null
    start_display
    trap stop_display EXIT
    BENCH_INSIDE=1 tools/in-sandbox.sh --quiet -- "$0" "$@"
    exit
fi

export QT_QPA_PLATFORM=xcb
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-idle.XXXXXX")
trap 'rm -rf "$work"' EXIT
wakeups_of() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches:/ {s+=$2} END {print s+0}'; }
spread() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {printf "%s %s %s\n", a[int((NR+1)/2)], a[1], a[NR]}'; }
printf '%-36s %26s %26s\n' "$samples samples of $seconds s each" "% of one core: median (range)" "wakeups/s: median (range)"
share() {   # pid label
    local before after w0 w1 cpu= wake= i
    sleep 0.5 # start-up settles
    for i in $(seq "$samples"); do
        before=$(cpu_ns_of "$1") w0=$(wakeups_of "$1")
        sleep "$seconds"
        after=$(cpu_ns_of "$1") w1=$(wakeups_of "$1")
        cpu+="$(awk -v n=$((after - before)) -v s="$seconds" 'BEGIN {printf "%.3f", 100*n/1e9/s}') "
        wake+="$(awk -v n=$((w1 - w0)) -v s="$seconds" 'BEGIN {printf "%.1f", n/s}') "
    done
    read -r cm clo chi < <(echo "$cpu" | spread)
    read -r wm wlo whi < <(echo "$wake" | spread)
    printf '%-36s %8.2f%% (%.2f-%.2f) %12.1f (%.1f-%.1f)\n' "$2" "$cm" "$clo" "$chi" "$wm" "$wlo" "$whi"
}

bare() {   # label args...
    local label=$1 out=$work/probe.out pid
    shift
    # Into a file: the program keeps the probe's output open.
    build/x-startup-probe "bare-qt dialog" "bare-qt strip" -- build/bare-qt "$@" >"$out"
    pid=$(sed 's/^pid=\([0-9]*\).*/\1/' "$out")
    share "$pid" "$label"
    kill "$pid"
}
bare "bare-qt, no timer"
bare "bare-qt, 1 ms precise timer" --timer 1

coproc DRIVER { exec build/remote-states 2>&1; }
pid=$DRIVER_PID
declare -A labels=([rolled-up]="remote, rolled up" [rolled-down-connected]="remote, rolled down and connected"
    [ftp-open]="remote, FTP window open")
while read -r -u "${DRIVER[0]}" kind state; do
    [[ $kind == state ]] || { echo "remote-states: $kind $state" >&2; continue; }
    share "$pid" "${labels[$state]}"
    echo >&"${DRIVER[1]}"
done
wait "$pid"
