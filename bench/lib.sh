# Shared pieces of the desktop benchmarks; sourced, not run.

# Starts Xvfb on a display it picks itself (none in use), with openbox on it; exports DISPLAY.
# The caller's EXIT trap must call stop_display.
start_display() {
    local fifo number
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/bench-display.XXXXXX")
    mkfifo "$fifo"
    Xvfb -displayfd 7 -screen 0 1280x800x24 -nolisten tcp 7>"$fifo" >/dev/null 2>&1 &
    BENCH_XVFB=$!
    read -r -t 10 number <"$fifo" || { echo "Xvfb did not start" >&2; rm -f "$fifo"; return 1; }
    rm -f "$fifo"
    export DISPLAY=:$number
    openbox >/dev/null 2>&1 &
    BENCH_WM=$!
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && return 0
        sleep 0.1
    done
    echo "openbox did not start" >&2
    return 1
}

stop_display() {
    [[ -n ${BENCH_WM:-} ]] && kill "$BENCH_WM" 2>/dev/null
    [[ -n ${BENCH_XVFB:-} ]] && kill "$BENCH_XVFB" 2>/dev/null
    BENCH_WM= BENCH_XVFB=
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# "RSS USS" of a process in MiB; USS is the memory no other process shares.
memory_of() {
    awk '/^Rss:/ {r=$2} /^Private_(Clean|Dirty):/ {u+=$2}
         END {printf "%.1f %.1f\n", r/1024, u/1024}' "/proc/$1/smaps_rollup"
}

# The peak RSS of a process so far, in MiB.
peak_of() { awk '/^VmHWM:/ {printf "%.1f\n", $2/1024}' "/proc/$1/status"; }

# Processor time of all a process's threads so far, in nanoseconds.
cpu_ns_of() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s+=$1} END {print s+0}'; }
