#!/usr/bin/env bash
# Builds for Windows (tools/windows/build.sh, warnings as errors), runs every test executable
# under Wine, then the real program from the zip end to end (tools/windows/road.sh).
# Everything runs in a network namespace with only loopback and a fresh Wine prefix; exits
# non-zero on any failure. Prints the totals of each test executable and each step's time.
#   tools/windows/test.sh [--no-build] [--no-road] [TEST_NAME...]
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
. tools/packages.sh
. tools/windows/common.sh


# --- inside the namespace: a fresh prefix, each test executable in turn.

# runs_test NAME OUT: QtTest's output of every test class in the executable, into OUT.
# Under Wine the program's stdout never reaches a Unix pipe, and -o FILE is truncated by each
# class of an executable that runs several: so -o names a FIFO that one reader drains.
run_test() {
    local name=$1 out=$2 fifo=$2.fifo reader rc=0
    rm -f "$out" "$fifo"
    mkfifo "$fifo"
    cat "$fifo" >"$out" &
    reader=$!
    # Held open so that the reader sees no end between two classes.
    exec 4>"$fifo"
    (cd build-windows/tests && timeout 600 wine "$name.exe" -o "$(winpath "$fifo"),txt" \
        >"${out%.txt}.wine.log" 2>&1) || rc=$?
    exec 4>&-
    wait $reader
    rm -f "$fifo"
    return $rc
}

# totals OUT: "P passed, F failed, S skipped" over every class; "none" without any.
totals() {
    awk '/^Totals:/ { p += $2; f += $4; s += $6; n++ }
        END { if (n) printf "%d passed, %d failed, %d skipped\n", p, f, s; else print "none" }' "$1"
}

run_tests() {
    local results=$1 failed=0 t name out rc sum start
    ip link set lo up
    # IcmpSendEcho under Wine opens an ICMP datagram socket.
    echo "0 0" >/proc/sys/net/ipv4/ping_group_range
    wine_prefix "$results"
    for t in build-windows/tests/tst_*.exe; do
        name=$(basename "$t" .exe)
        if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then
            continue
        fi
        out=$results/$name.txt
        start=$SECONDS
        rc=0
        run_test "$name" "$out" || rc=$?
        # Now and then an executable ends under Wine at once, without a line of output: no test
        # of it ran, so it runs once more. One that wrote anything is judged on that, and one
        # that hung (the time limit's 124) or took its time would only do so again.
        if [ $rc -ne 0 ] && [ $rc -ne 124 ] && [ ! -s "$out" ] \
            && [ $((SECONDS - start)) -lt 30 ]; then
            mv "${out%.txt}.wine.log" "${out%.txt}.first.wine.log"
            echo "$name ended at once with status $rc and no output, before any test; once more" \
                "(the first run's Wine log: ${out%.txt}.first.wine.log)"
            rc=0
            run_test "$name" "$out" || rc=$?
        fi
        sum=$(totals "$out")
        printf '%-16s %s (%d s)\n' "$name" "$sum" $((SECONDS - start))
        # Every reason for a skip, with how many cases it covers and the first of them.
        grep -a '^SKIP' "$out" | sed -E 's/^SKIP *: *([^ (]*)(\([^)]*\))? (.*)$/\3\t\1/' |
            awk -F'\t' '!($1 in n) { order[++k] = $1; first[$1] = $2 } { n[$1]++ }
                END { for (i = 1; i <= k; i++) printf "    skipped %d (%s): %s\n", n[order[i]], first[order[i]], order[i] }'
        if [ $rc -ne 0 ] || [ "$sum" = none ] || ! grep -q ' 0 failed' <<<"$sum"; then
            failed=1
            echo "$name FAILED (exit $rc); $out:"
            grep -a -A6 '^FAIL' "$out" | sed 's/^/    /' || tail -20 "${out%.txt}.wine.log"
        fi
    done
    wineserver -w
    # Tests remove what they store; the Credential Manager keeps its entries in user.reg.
    local left
    left=$(grep -a -c -F 'Credential Manager\\' "$WINEPREFIX/user.reg" || true)
    if [ "$left" != 0 ]; then
        echo "FAILED: the tests left $left entries in the Credential Manager"
        failed=1
    else
        echo "the tests left no entry in the Credential Manager"
    fi
    return $failed
}

# As a user whom Linux lets open no ICMP socket (the namespace's ping group range shut, as it
# starts), so that Wine's ICMP helper is denied as a blocked Windows one is: the echo must say
# why. Needs real root for the user change; without it, says so.
run_refused_echo() {
    local results=$1 work
    if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
        echo "refused echo: not run (needs root to start the test as the user nobody)"
        return 0
    fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/tavisk-refused-echo.XXXXXX")
    cp -r build-windows/tests "$work/tests"
    chmod 755 "$work"
    chown -R nobody:nogroup "$work"
    # shellcheck disable=SC2016 # the inner shell expands them
    unshare -n sh -c 'ip link set lo up && exec setpriv --reuid=nobody --regid=nogroup \
        --clear-groups -- env HOME="$1" TAVISK_ECHO_REFUSED=1 WINEPREFIX="$1/prefix" \
        WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEQT_QPA_PLATFORM=offscreen \
        sh -c "cd \"\$0/tests\" && wineboot -i >/dev/null 2>&1 && \
            wine tst_echo.exe refusedEchoIsTold -o refused.txt,txt >/dev/null 2>&1; \
            wineserver -k" "$1"' sh "$work"
    cp "$work/tests/refused.txt" "$results/tst_echo-refused.txt" 2>/dev/null || true
    rm -rf "$work"
    local sum
    sum=$(totals "$results/tst_echo-refused.txt" 2>/dev/null || echo none)
    printf '%-16s %s\n' "refused echo" "$sum"
    grep -a -q '^PASS.*refusedEchoIsTold' "$results/tst_echo-refused.txt" 2>/dev/null \
        && grep -q ' 0 failed, 0 skipped' <<<"$sum" || {
        grep -a -A6 '^FAIL' "$results/tst_echo-refused.txt" 2>/dev/null | sed 's/^/    /'
        return 1
    }
}

if [ "${1:-}" = --inside-tests ]; then
    shift
    results=$1
    shift
    only=("$@")
    run_tests "$results" && exit 0 || exit 1
fi

# --- outside.
build=1 road=1 only=()
for a in "$@"; do
    case "$a" in
        --no-build) build=0 ;;
        --no-road) road=0 ;;
        -*) echo "unknown option $a" >&2; exit 2 ;;
        *) only+=("$a") ;;
    esac
done
[ $build -eq 0 ] || timed "Build" tools/windows/build.sh -DTAVISK_WERROR=ON
timed "Packages for the tests" ensure_packages $TAVISK_WINDOWS_TEST_PACKAGES

# Kept for a look afterwards: each executable's output, and the prefix the tests wrote to.
results=$ROOT/build-windows/test-results
rm -rf "$results"
mkdir -p "$results"
status=0
timed "Tests under Wine" unshare -rn "$ROOT/tools/windows/test.sh" --inside-tests "$results" \
    "${only[@]}" || status=1
if [ ${#only[@]} -eq 0 ] || [[ " ${only[*]} " == *" tst_echo "* ]]; then
    timed "Refused echo under Wine" run_refused_echo "$results" || status=1
fi
if [ $road -eq 1 ]; then
    timed "The zip under Wine, end to end" bash tools/windows/road.sh \
        build-windows/tavisk-remote-windows.zip build-windows/e2e-artifacts || status=1
fi
[ $status -eq 0 ] && echo "Windows: all passed" || echo "Windows: FAILED"
exit $status
