#!/bin/bash
# The real program against a dashboard that misbehaves (tests/e2e/badpeer.py): slow, trickling,
# silent, resetting, endless and looping answers, an echo that never comes back, buttons
# pressed in bursts, the window closed during a fetch and a second start while busy. Checks
# that no GET is sent twice or lost, and that the program answers the window manager's ping
# (tests/e2e/wmping.py) within 100 ms all along, but for the echo's own wait.
#
#   tests/e2e/stress.sh PROGRAM ARTIFACT_DIR
set -u
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/road.sh"
SELF=$(readlink -f "${BASH_SOURCE[0]}")
E2E=$(dirname "$SELF")
BAD=127.0.0.3
# A sanitized build runs two to three times slower; its run gives a limit of its own.
PING_LIMIT_MS=${TAVISK_E2E_PING_LIMIT_MS:-100}

bad() { printf '%s\n' "$@" >"$CONTROL"; }
gets() { grep -c " GET $1 " "$BADLOG"; }
mark() { echo "$(date +%s.%N) $1" >>"$ART/marks.txt"; }

# pings_during WINDOW SECONDS WHAT [LIMIT_MS]: the worst ping answer over SECONDS while WHAT goes on.
pings_during() {
    local limit=${4:-$PING_LIMIT_MS}
    local out=$ART/ping-$(echo "$3" | tr -c 'a-zA-Z0-9\n' '-').txt worst
    $PY "$E2E/wmping.py" "$1" "$2" >"$out"
    worst=$(sed -n 's/^max //p' "$out")
    TIMINGS+=("$3: worst ping answer $worst ms")
    check "$3: the program answers within $limit ms (worst $worst ms)" test "$worst" -le "$limit"
}

connected_now() { area_is "$remote" $STATUS_AREA "$STATUS_CONNECTED"; }

# A roll already under way ends first: a click on the arrow meanwhile turns it back.
roll_down() { poll 1 height_is "$remote" $ROLLED_DOWN || click "$remote" $ARROW; poll 3 height_is "$remote" $ROLLED_DOWN; }

connect() {
    click "$remote" $CONNECT
}

# first_start FOLDER: the program started there, through its dialog.
first_start() {
    local dialog
    $PY "$TOOLS/console-standin/ipdat.py" "$1/ip.dat" $BAD "$STANDIN_USER"
    start_program "$1" program-stress
    wait_for 10 "the configuration dialog appears" is_visible "$DIALOG"
    dialog=$(visible "$DIALOG")
    activate "$dialog"
    click "$dialog" 72 137 && xdotool type --delay 30 "$STANDIN_PASSWORD" && xdotool key Return
}
second_start() { (cd "$1" && exec ./tavisk-remote) >"$ART/program-second.log" 2>&1 & }

inside() {
    PROGRAM=$1 ART=$2 WORK=$(mktemp -d "$3/qa.XXXXXX")
    CONTROL=$WORK/control BADLOG=$ART/badpeer.log
    TIMINGS=()
    : >"$BADLOG"
    ip addr add $BAD/8 dev lo 2>/dev/null
    $PY "$E2E/badpeer.py" $BAD 80 "$CONTROL" "$BADLOG" 2>"$ART/badpeer.err" &
    poll 5 grep -q ready "$BADLOG" || fatal "the bad peer did not start"
    local dir=$WORK/run t0
    mkdir -p "$dir"
    first_start "$dir"
    wait_for 30 "the remote appears" is_visible "$REMOTE"
    remote=$(visible "$REMOTE")
    click "$remote" $ARROW
    wait_for 5 "the remote rolls down" height_is "$remote" $ROLLED_DOWN
    sleep 0.5
    STATUS_NC=$(area_hash "$remote" $STATUS_AREA)

    step "a plain Connect"
    connect
    wait_change 5 "$remote" $STATUS_AREA "$STATUS_NC" >/dev/null || fatal "no Connected"
    STATUS_CONNECTED=$(area_hash "$remote" $STATUS_AREA)
    check "one GET /status.html" test "$(gets /status.html)" = 1

    local mode n before
    for mode in "slow 3" "trickle 30" "never" "reset" "huge" "endless" "loop"; do
        step "status page: $mode"
        bad "/status.html $mode"
        before=$(gets /status.html)
        mark "connect $mode"
        connect
        pings_during "$remote" 4 "Connect, status $mode"
        check "one GET /status.html more (saw $(($(gets /status.html) - before)))" \
            test "$(gets /status.html)" = $((before + 1))
        snap "status-$(echo "$mode" | tr ' ' -)"
    done
    bad "/status.html ok"

    step "Connect pressed five times, the status page slow"
    bad "/status.html slow 2"
    before=$(gets /status.html)
    for n in 1 2 3 4 5; do connect; sleep 0.15; done
    pings_during "$remote" 3 "five Connects"
    say "GET /status.html: $(($(gets /status.html) - before)) for five presses"
    bad "/status.html ok"
    connect
    wait_for 5 "Connected again" connected_now

    step "Open DVD Tray clicked five times, the tray page silent"
    bad "/trayeject.html never" "/log.html ok"
    before=$(gets /trayeject.html)
    for n in 1 2 3 4 5; do click "$remote" $OPEN_TRAY; sleep 0.1; done
    pings_during "$remote" 2 "five tray clicks"
    say "GET /trayeject.html: $(($(gets /trayeject.html) - before)) for five clicks"
    check "no more GETs than clicks" test $(($(gets /trayeject.html) - before)) -le 5
    check "at least one" test $(($(gets /trayeject.html) - before)) -ge 1

    step "Log opened and closed fast, the log trickling"
    bad "/log.html trickle 5"
    before=$(gets /log.html)
    for n in 1 2 3 4; do
        roll_down
        click "$remote" $LOG_BUTTON
        poll 3 is_visible "$LOGWIN" || { say "log window $n did not show"; continue; }
        wmctrl -c 'Vek Tavisk Remote v1.5: Tavisk Log'
        poll 3 not_visible "$LOGWIN"
    done &
    local loop=$!
    pings_during "$remote" 4 "log open and close"
    wait $loop
    say "GET /log.html: $(($(gets /log.html) - before)) for four openings"
    check "the log window is gone" poll 5 not_visible "$LOGWIN"

    step "Log shown while the page trickles, then closed"
    roll_down
    click "$remote" $LOG_BUTTON
    wait_for 5 "the log window shows" is_visible "$LOGWIN"
    pings_during "$(visible "$LOGWIN")" 2 "log window trickling"
    snap log-trickling
    wmctrl -c 'Vek Tavisk Remote v1.5: Tavisk Log'
    check "it closes at once" poll 1 not_visible "$LOGWIN"
    bad "/log.html ok"

    step "an echo that never comes back"
    roll_down
    echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all || say "(cannot silence the echo here)"
    before=$(gets /status.html)
    t0=$(now_ns)
    connect
    # The echo itself waits up to 500 ms on the interface thread.
    pings_during "$remote" 2 "Connect, no echo" $((500 + PING_LIMIT_MS))
    check "no GET /status.html" test "$(gets /status.html)" = "$before"
    check "Not Connected" area_is "$remote" $STATUS_AREA "$STATUS_NC"
    snap echo-silent
    echo 0 >/proc/sys/net/ipv4/icmp_echo_ignore_all
    connect
    wait_for 5 "Connected again" connected_now

    step "Reboot with a silent server, then the remote closed during the fetch"
    bad "/reboot.html never"
    roll_down
    click "$remote" $REBOOT
    sleep 0.3
    check "one GET /reboot.html" test "$(gets /reboot.html)" = 1

    step "a second start while a fetch is under way"
    second_start "$dir"
    local second=$!
    pings_during "$remote" 2 "second start"
    check "the second copy ends" poll 5 eval '! kill -0 '$second' 2>/dev/null'
    check "still one GET /reboot.html" test "$(gets /reboot.html)" = 1

    step "close during the fetch"
    t0=$(now_ns)
    click "$remote" $CROSS
    check "the program ends within 2 s" poll 2 program_ended
    say "closed in $(ms_since "$t0") ms"
    check "still one GET /reboot.html" test "$(gets /reboot.html)" = 1

    printf '%s\n' "${TIMINGS[@]}" >"$ART/timings.txt"
    [ "$FAILED" = 0 ]
}

# Sourced (by the Windows run), it only lends its helpers.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0
[ "${1-}" = --inside ] && { shift; inside "$@"; exit; }
outside "$@"
