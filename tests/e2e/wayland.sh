#!/bin/bash
# On a Wayland desktop with XWayland, Qt's Wayland plugin installed and a Wayland session's
# variables set, the program still runs on X, where the remote may place itself.
#
#   tests/e2e/wayland.sh PROGRAM
#
# Two headless desktops: GNOME's mutter, whose X window manager lets X windows place themselves,
# where the remote must come up 187 x 18 at the top right; and weston, whose X window manager
# places every X window itself, where it must come up 187 x 18 on X asking for the top right.
# Exit 0 passed, 1 failed, 77 skipped (a tool missing; with CI or TAVISK_E2E_REQUIRED set,
# that is a failure instead).
set -u

SELF=$(readlink -f "${BASH_SOURCE[0]}")
TOOLS=$(cd "$(dirname "$SELF")/../../tools" && pwd)
PROGRAM=$(readlink -f "$1")
PY=/usr/bin/python3
DIALOG='^Tavisk Remote v1\.5 - Configuration$'
REMOTE='^Tavisk Remote$'
WIDTH=1280
HEIGHT=800
# Where the remote's left edge goes: 55 px of its right edge short of the screen's.
LEFT=$((WIDTH - 55 - 187))

say() { echo "wayland: $*"; }
skip() {
    if [ -n "${CI:-}${TAVISK_E2E_REQUIRED:-}" ]; then
        say "FAIL: $* (required here)"
        exit 1
    fi
    say "skipped: $*"
    exit 77
}
FAILED=0
fail() {
    say "FAIL [$DESKTOP]: $*"
    sed "s/^/$DESKTOP: /" "$RUN/desktop.log" 2>/dev/null | tail -15
    sed 's/^/program: /' "$RUN/program.log" 2>/dev/null
    FAILED=1
    return 1
}

for tool in weston mutter Xwayland dbus-run-session xdotool xwininfo xprop; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
plugins=$(qtpaths6 --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
[ -e "$plugins/platforms/libqwayland-generic.so" ] || skip "Qt's Wayland plugin (qt6-wayland) is missing"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavisk-wayland.XXXXXX")
PIDS=()  # stopped at the end
AWAITED=() # not stopped: each ends by itself once what it runs has ended, and cleans up after it
stop_all() {
    local p
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${PIDS[@]}" "${AWAITED[@]}"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    done
    PIDS=() AWAITED=()
}
trap 'stop_all; rm -rf "$WORK"' EXIT

# The X display of the desktop's XWayland, as "DISPLAY XAUTHORITY", once it listens.
xwayland_of() { # RUNTIME_DIR LOG
    local pid args
    for _ in $(seq 150); do
        # weston names it in its log; mutter starts it with an authority file in its runtime folder.
        args=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1 -/p' "$2" 2>/dev/null)
        [ -n "$args" ] && { echo "$args"; return 0; }
        for pid in $(pgrep -x Xwayland); do
            args=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
            case $args in
            *"-auth $1/"*)
                awk '{ for (i = 1; i < NF; i++) if ($i == "-auth") print $2, $(i + 1) }' <<<"$args"
                return 0
                ;;
            esac
        done
        sleep 0.1
    done
    return 1
}

find_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
wait_window() { # NAME: its id once it is on the X display, within 15 s
    local id
    for _ in $(seq 150); do
        id=$(find_window "$1")
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }'
}

# run_on DESKTOP PLACED: starts the desktop, then the program with the settings filled in, and
# presses Enter in the dialog. PLACED: the X window manager lets the remote place itself.
run_on() {
    DESKTOP=$1
    local placed=$2 socket=tavisk-$1-$$ display auth dialog remote x y w h hints
    RUN=$WORK/$1
    mkdir -p "$RUN/program" && mkdir -m 700 "$RUN/run"
    export XDG_RUNTIME_DIR=$RUN/run
    case $DESKTOP in
    weston)
        printf '[shell]\npanel-position=none\n' >"$RUN/weston.ini"
        weston --config="$RUN/weston.ini" --backend=headless-backend.so --xwayland \
            --socket="$socket" --width=$WIDTH --height=$HEIGHT --idle-time=0 \
            --log="$RUN/desktop.log" >/dev/null 2>&1 &
        PIDS+=($!)
        ;;
    mutter)
        # mutter wants a session bus; stop mutter itself, or it outlives the bus. The bus goes
        # with dbus-run-session once mutter has ended; stopped first, it would leave the bus.
        # shellcheck disable=SC2016 # the inner shell expands them
        dbus-run-session -- sh -c 'echo $$ >"$1"; exec mutter --headless --wayland \
            --virtual-monitor "$2" --wayland-display="$3"' sh "$RUN/pid" \
            "${WIDTH}x$HEIGHT" "$socket" >"$RUN/desktop.log" 2>&1 &
        for _ in $(seq 50); do [ -s "$RUN/pid" ] && break; sleep 0.1; done
        PIDS+=("$(cat "$RUN/pid")")
        AWAITED+=($!)
        ;;
    esac
    read -r display auth <<<"$(xwayland_of "$RUN/run" "$RUN/desktop.log")" ||
        { fail "no XWayland came up"; return; }
    [ -n "$display" ] || { fail "no XWayland came up"; return; }
    [ "$auth" = - ] && auth=
    # A whole path: the program's runtime folder is another one.
    export DISPLAY=$display XAUTHORITY=$auth WAYLAND_DISPLAY=$RUN/run/$socket
    say "[$DESKTOP] Wayland $WAYLAND_DISPLAY, XWayland $DISPLAY"

    # The password still in record 6, so that Enter alone saves the settings.
    cp "$PROGRAM" "$RUN/program/"
    "$PY" "$TOOLS/console-standin/ipdat.py" "$RUN/program/ip.dat" 127.0.0.2 user pw ||
        { fail "ip.dat not written"; return; }
    # A private Secret Service, which clears the display variables: set them again inside it.
    # The program is what stops at the end; its Secret Service and bus then go by themselves.
    # shellcheck disable=SC2016 # the inner shell expands them
    "$TOOLS/with-keyring.sh" sh -c 'echo $$ >"$1"; shift; exec "$@"' sh "$RUN/program.pid" \
        env -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland \
        DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" \
        "$RUN/program/$(basename "$PROGRAM")" >"$RUN/program.log" 2>&1 &
    AWAITED+=($!)
    for _ in $(seq 50); do [ -s "$RUN/program.pid" ] && break; sleep 0.1; done
    PIDS+=("$(cat "$RUN/program.pid")")

    # A window of a Wayland client would not be on the X display at all.
    dialog=$(wait_window "$DIALOG") || { fail "no configuration dialog on the X display"; return; }
    xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || xdotool windowfocus --sync "$dialog"
    xdotool key --window "$dialog" Return
    remote=$(wait_window "$REMOTE") || { fail "no remote on the X display after Enter"; return; }

    hints=$(xprop -id "$remote" WM_NORMAL_HINTS)
    grep -q "user specified location: $LEFT, 0" <<<"$hints" ||
        fail "the remote does not ask for $LEFT, 0: $hints"
    for _ in $(seq 30); do
        read -r x y w h <<<"$(geometry "$remote")"
        [ "$w x $h" = "187 x 18" ] && { [ "$placed" = no ] || [ "$x $y" = "$LEFT 0" ]; } && break
        sleep 0.1
    done
    [ "$w x $h" = "187 x 18" ] || fail "the remote is $w x $h, not 187 x 18"
    if [ "$placed" = yes ]; then
        [ "$x $y" = "$LEFT 0" ] || fail "the remote is at $x, $y, not at the top right ($LEFT, 0)"
    fi
    say "[$DESKTOP] the remote is $w x $h at $x, $y on XWayland"
    stop_all
}

run_on mutter yes
run_on weston no
[ "$FAILED" = 0 ] && say "passed"
exit "$FAILED"
