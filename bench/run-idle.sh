#!/usr/bin/env bash
# Idle processor cost, as a share of one core over SECONDS (default 10), each program measured
# from outside by its threads' run time (/proc/PID/task/*/schedstat), on a virtual display of its
# own (a free one) with openbox:
#   bare-qt            a bare Qt program showing the remote's two windows, no timer: the floor
#   bare-qt, 1 ms timer the same with a precise 1 ms timer, as a program that polls would be
#   the remote rolled up; rolled down and connected to the console stand-in; with its FTP window
#   open (bench/states/remote_states.cpp inside tools/in-sandbox.sh: no root, loopback only).
# Usage: bench/run-idle.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
seconds=${1:-10}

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
share() {   # pid label
    local before after
    sleep 0.5 # start-up settles
    before=$(cpu_ns_of "$1")
    sleep "$seconds"
    after=$(cpu_ns_of "$1")
    awk -v n=$((after - before)) -v s="$seconds" -v l="$2" \
        'BEGIN {printf "%-36s %6.2f%% of one core (%.3f s over %d s)\n", l, 100*n/1e9/s, n/1e9, s}'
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
