#!/bin/bash
# The real program through assistive technology: under Xvfb and openbox, beside the console
# stand-in in a sandbox of its own, with the AT-SPI bus on the sandbox's session bus.
#
#   tests/e2e/a11y.sh PROGRAM ARTIFACT_DIR
#
# From an ip.dat with the password in clear, a11y_check.py works every window through the bus
# alone (no mouse, no keys): names, roles and press actions of every control, Connect, Open DVD
# Tray; then Close ends the program. Exit 0 passed, 1 failed, 77 skipped (a tool missing; with
# CI, TAVISK_TESTS_REQUIRED or TAVISK_E2E_REQUIRED set, that is a failure instead).
set -u

A11Y_SELF=$(readlink -f "${BASH_SOURCE[0]}")
. "$(dirname "$A11Y_SELF")/road.sh"

a11y_inside() {
    PROGRAM=$1 ART=$2 WORK=$3
    local dir=$WORK/a11y rc
    trap '[ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null' EXIT
    export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8
    # Qt offers its interfaces on the bus when asked to, as when a screen reader runs.
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    step "a11y: the program from an ip.dat with the password in clear"
    mkdir -p "$dir"
    $PY "$TOOLS/console-standin/ipdat.py" "$dir/ip.dat" "$STANDIN_ADDRESS" "$STANDIN_USER" \
        "$STANDIN_PASSWORD" || fatal "cannot write ip.dat"
    start_program "$dir" program-a11y
    step "a11y: every window through the bus"
    timeout 120 $PY "$(dirname "$A11Y_SELF")/a11y_check.py" "$STANDIN_LOG"
    rc=$?
    [ $rc = 0 ] || { snap a11y-failed; FAILED=1; }
    wait_for 5 "Close, pressed through the bus, ends the program" program_ended
    check "the program ended with status 0" test "$(program_status)" = 0
    [ "$FAILED" = 0 ] || { dump_state; exit 1; }
}

if [ "${1-}" = --inside ]; then
    shift
    a11y_inside "$@"
else
    [ $# = 2 ] || { echo "usage: $0 PROGRAM ARTIFACT_DIR" >&2; exit 2; }
    program=$(readlink -f "$1")
    [ -x "$program" ] || { say "FAIL: no program at $1"; exit 1; }
    for tool in Xvfb openbox xdotool /usr/libexec/at-spi-bus-launcher; do
        command -v $tool >/dev/null ||
            skip_or_fail "$tool is missing (apt-get install xvfb openbox xdotool at-spi2-core)"
    done
    $PY -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
        skip_or_fail "no AT-SPI for Python (apt-get install python3-gi gir1.2-atspi-2.0)"
    unshare -rn true 2>/dev/null || skip_or_fail "no user and network namespace can be made here"
    beside_standin "$A11Y_SELF" "$program" "$2"
fi
