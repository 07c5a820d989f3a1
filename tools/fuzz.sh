#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang and libFuzzer into build-fuzz/ (the one that times
# layout into build-fuzz-timing/, without the sanitizers) and runs each for
# SECONDS (default 60), as many at once as there are cores, starting from the inputs kept in
# fuzz/corpus/ and the inputs earlier runs kept in build-fuzz/corpus/. Prints per target the runs
# and the coverage gained. Exits non-zero on a crash, a failed check, a leak, a time-out or
# running out of memory; the input that did it is left in build-fuzz/crashes/.
#   tools/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

seconds=${1:-60}
case $seconds in
'' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

ensure_packages $TAVISK_BUILD_PACKAGES clang libclang-rt-14-dev

dir=build-fuzz
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DTAVISK_FUZZ=ON >/dev/null
cmake --build "$dir" --target fuzz_all -j"${TAVISK_JOBS:-$(nproc)}"
# The target that times Qt's layout runs from a build without the sanitizers, which would slow
# Qt itself (the other targets read the same pages under them).
timed_dir=build-fuzz-timing
cmake -S . -B "$timed_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTAVISK_FUZZ=ON -DTAVISK_FUZZ_SANITIZE=OFF -DTAVISK_BUILD_TESTS=OFF >/dev/null
cmake --build "$timed_dir" --target fuzz_logpage -j"${TAVISK_JOBS:-$(nproc)}"
binary() {
    case $1 in
    fuzz_logpage) echo "$timed_dir/fuzz/$1" ;;
    *) echo "$dir/fuzz/$1" ;;
    esac
}

targets=()
for f in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$f" .cpp)")
done

# Longest input per target; the big-page and log-page targets, whose repeated pieces make pages
# of up to 4 MiB and 64 KiB, spend their time on the inputs that run fast.
extra_flags() {
    case $1 in
    fuzz_bigpage) echo "-max_len=256 -entropic_scale_per_exec_time=1" ;;
    fuzz_logpage) echo "-max_len=512 -entropic_scale_per_exec_time=1" ;;
    fuzz_ftpreply) echo "-max_len=16384" ;;
    fuzz_settingsfile) echo "-max_len=2048" ;;
    *) echo "-max_len=4096" ;;
    esac
}

mkdir -p "$dir/crashes" "$dir/logs"
# intercept_tls_get_addr=0: see tools/sanitize.sh (LeakSanitizer's tracer crash).
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8

run_one() {
    local t=$1
    mkdir -p "$dir/corpus/$t"
    # shellcheck disable=SC2046
    "$(binary "$t")" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/crashes/$t-" $(extra_flags "$t") \
        "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/logs/$t.log" 2>&1
}

cores=$(nproc)
declare -A pids
running=0
for t in "${targets[@]}"; do
    if [ "$running" -ge "$cores" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_one "$t" &
    pids[$t]=$!
    running=$((running + 1))
done

failed=()
printf '%-20s %12s %10s %12s %s\n' target runs coverage "new edges" result
for t in "${targets[@]}"; do
    rc=0
    wait "${pids[$t]}" || rc=$?
    log=$dir/logs/$t.log
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
    [ -n "$runs" ] || runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    start=$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$log" | head -1)
    end=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$log" | tail -1)
    result=ok
    if [ "$rc" -ne 0 ]; then
        result=$(grep -m1 -oE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer): [a-z -]+|runtime error: .*|check failed: .*|Timeout|out-of-memory' "$log" || true)
        result="FAILED (${result:-exit $rc}), see $log"
        failed+=("$t")
    fi
    printf '%-20s %12s %10s %12s %s\n' "$t" "${runs:-?}" "${end:-?}" \
        "$(( ${end:-0} - ${start:-0} ))" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}" >&2
    echo "fuzz: reproducers in $dir/crashes/ (run: $dir/fuzz/TARGET FILE; fuzz_logpage from $timed_dir/)" >&2
    ls -l "$dir/crashes/" >&2
    exit 1
fi
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, nothing found"
