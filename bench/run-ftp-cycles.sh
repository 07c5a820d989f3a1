#!/usr/bin/env bash
# Memory kept per open and close of the FTP window: the remote (bench/states/remote_states.cpp)
# opens the window CYCLES times (default 50), each time opening a console folder of 1,000
# entries in the tree and showing a PC folder of 50,000 files, then closes it. After each close
# the process's anonymous memory is read from outside (/proc/PID/smaps_rollup); the first five
# cycles fill caches and pools once and are left out of the growth.
# Runs against the console stand-in in tools/in-sandbox.sh, on a virtual display of its own.
# Usage: bench/run-ftp-cycles.sh [CYCLES]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
cycles=${1:-50}
warm=5

if [[ ${BENCH_INSIDE:-} != 1 ]]; then
    . tools/packages.sh
    ensure_packages $TAVISK_DEMO_PACKAGES xvfb openbox x11-utils
    [[ -d build ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target remote-states -j6 >/dev/null
    start_display
    trap stop_display EXIT
    BENCH_INSIDE=1 tools/in-sandbox.sh --quiet -- "$0" "$@"
    exit
fi
((cycles > warm + 1)) || { echo "at least $((warm + 2)) cycles" >&2; exit 2; }

export QT_QPA_PLATFORM=xcb
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-cycles.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$STANDIN_ROOT/E/cycles" "$work/pc"
(cd "$STANDIN_ROOT/E/cycles" && seq -f "entry-%04g.dat" 1 1000 | xargs touch)
(cd "$work/pc" && seq -f "file-%05g.dat" 1 50000 | xargs touch)

anon_kb() { awk '/^Anonymous:/ {print $2}' "/proc/$1/smaps_rollup"; }

coproc DRIVER {
    exec build/remote-states --server-folder E/cycles --pc-folder "$work/pc" --cycles "$cycles" 2>&1
}
pid=$DRIVER_PID
anon=() before=
while read -r -u "${DRIVER[0]}" kind state; do
    [[ $kind == state ]] || { echo "remote-states: $kind $state" >&2; continue; }
    sleep 0.2
    case $state in
        rolled-down-connected) before=$(anon_kb "$pid") ;;
        cycle-*) anon+=("$(anon_kb "$pid")") ;;
    esac
    echo >&"${DRIVER[1]}"
done
wait "$pid" || { echo "remote-states failed" >&2; exit 1; }
((${#anon[@]} == cycles)) || { echo "only ${#anon[@]} cycles ran" >&2; exit 1; }

echo "anonymous memory after each close of the FTP window (kB; before the first open: $before)"
for ((i = 0; i < cycles; i++)); do
    printf '%4d %8d %+8d\n' $((i + 1)) "${anon[i]}" $((anon[i] - (i ? anon[i - 1] : before)))
done
# Growth after the warm-up: from the end points, and the least-squares slope (kB per cycle),
# with the median and range of the single steps beside them to show the spread.
steps=()
for ((i = warm; i < cycles; i++)); do steps+=($((anon[i] - anon[i - 1]))); done
sorted=($(printf '%s\n' "${steps[@]}" | sort -n))
printf '%s\n' "${anon[@]}" | awk -v warm=$warm -v n="$cycles" -v med="$(echo "${steps[@]}" | median)" \
    -v lo="${sorted[0]}" -v hi="${sorted[-1]}" '
    {a[NR] = $1}
    END {
        for (i = warm; i <= n; i++) { sx += i; sy += a[i]; sxx += i*i; sxy += i*a[i]; m++ }
        printf "after cycle %d: %.1f kB per cycle (cycles %d to %d), least-squares %.1f kB per cycle\n", \
            warm, (a[n] - a[warm]) / (n - warm), warm, n, (m*sxy - sx*sy) / (m*sxx - sx*sx)
        printf "single steps after cycle %d: median %+d, min %+d, max %+d kB\n", warm, med, lo, hi
    }'
