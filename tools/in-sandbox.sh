#!/bin/bash
# Runs a command beside a console stand-in, in a sandbox that needs no root:
# a user, network, PID and mount namespace of its own whose loopback is the
# only network, with the stand-in on 127.0.0.2 (ports 80 and 21) and a
# private session bus carrying an unlocked keyring of its own. The user's
# keyring, bus and network are never touched. When the command ends, the
# stand-in and the bus go too (the PID namespace takes every straggler).
#
#   tools/in-sandbox.sh [OPTIONS] -- COMMAND [ARGS...]
#
# Options passed on to the stand-in (see console-standin/README.md):
#   --address A  --http-port N  --ftp-port N  --passive-ports A-B
#   --user U  --password P  --root DIR  --log FILE  --down-seconds S  --ftp-rate B
# Options of the sandbox:
#   --keyring DIR  keep the keyring files in DIR (default: a fresh one)
#   --quiet        keep the stand-in's event lines off stdout
#
# The command sees STANDIN_ADDRESS, STANDIN_HTTP_PORT, STANDIN_FTP_PORT,
# STANDIN_USER, STANDIN_PASSWORD, STANDIN_ROOT and STANDIN_LOG (the event log,
# one line per request; see console-standin/README.md). The exit status is the
# command's; 125 when the sandbox itself could not be set up.
set -u

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SELF=$HERE/$(basename "${BASH_SOURCE[0]}")
PY=/usr/bin/python3
SETUP_FAILED=125
KEYRING_PASSWORD=tavisk-sandbox

say() { echo "in-sandbox: $*" >&2; }

# Waits for a child, also across signal handlers; gives its exit status.
wait_for() {
    local rc
    while :; do
        wait "$1"
        rc=$?
        kill -0 "$1" 2>/dev/null || return $rc
    done
}
die() { say "$*"; exit $SETUP_FAILED; }

# --- inside the namespaces: loopback, stand-in, bus, keyring, the command.
inside() {
    local command= standin= bus= keyring= n
    stop_all() {
        local p
        for p in $command $keyring $bus $standin; do kill $p 2>/dev/null; done
        for p in $command $keyring $bus $standin; do wait $p 2>/dev/null; done
    }
    # This shell is the namespace's first process: signals reach it only
    # through handlers of its own.
    trap 'stop_all; exit 143' TERM HUP

    ip link set lo up || exit $SETUP_FAILED
    # Like most desktops, let every user here send pings from a datagram socket.
    echo "0 0" >/proc/sys/net/ipv4/ping_group_range 2>/dev/null

    : >"$STANDIN_LOG" || exit $SETUP_FAILED
    # Duplicate stdout rather than reopen it: a reopened log file would be
    # written from its start.
    if [ "$SANDBOX_QUIET" = 1 ]; then exec 3>/dev/null; else exec 3>&1; fi
    $PY "$HERE/console-standin/standin.py" "${STANDIN_ARGS[@]}" --log "$STANDIN_LOG" \
        >&3 2>"$SANDBOX_WORK/standin.err" 3>&- &
    exec 3>&-
    standin=$!
    n=0
    until grep -q ' ready ' "$STANDIN_LOG"; do
        n=$((n + 1))
        if [ $n -gt 150 ] || ! kill -0 $standin 2>/dev/null; then
            say "the stand-in did not start:"; cat "$SANDBOX_WORK/standin.err" "$STANDIN_LOG" >&2
            stop_all; exit $SETUP_FAILED
        fi
        sleep 0.1
    done

    local run=$SANDBOX_WORK/runtime
    mkdir -p "$run" "$SANDBOX_KEYRING" && chmod 700 "$run" "$SANDBOX_KEYRING" || exit $SETUP_FAILED
    # A bus of our own: one on an abstract socket outside cannot be reached
    # from here, and the user's own must stay untouched anyway.
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$run/bus" \
        >/dev/null 2>"$SANDBOX_WORK/bus.log" &
    bus=$!
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus
    n=0
    until [ -S "$run/bus" ]; do
        n=$((n + 1))
        if [ $n -gt 100 ] || ! kill -0 $bus 2>/dev/null; then
            say "the session bus did not start:"; cat "$SANDBOX_WORK/bus.log" >&2
            stop_all; exit $SETUP_FAILED
        fi
        sleep 0.1
    done
    # The daemon alone sees the private folders, so that a Wayland socket
    # under the user's XDG_RUNTIME_DIR still reaches the command.
    printf '%s' "$KEYRING_PASSWORD" |
        XDG_RUNTIME_DIR=$run XDG_DATA_HOME=$SANDBOX_KEYRING \
        gnome-keyring-daemon --foreground --unlock --components=secrets \
            --control-directory="$run/keyring" >"$SANDBOX_WORK/keyring.log" 2>&1 &
    keyring=$!
    n=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q 'boolean true'; do
        n=$((n + 1))
        if [ $n -gt 100 ] || ! kill -0 $keyring 2>/dev/null; then
            say "the keyring did not start:"; cat "$SANDBOX_WORK/keyring.log" >&2
            stop_all; exit $SETUP_FAILED
        fi
        sleep 0.1
    done

    # A KDE session would steer the keychain library to a wallet daemon, which
    # the private bus could start against the user's real wallet files.
    unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION \
          GNOME_KEYRING_CONTROL SANDBOX_STANDIN_ARGS
    if [ -z "${XDG_RUNTIME_DIR-}" ]; then
        export XDG_RUNTIME_DIR=$SANDBOX_WORK/xdg-runtime
        mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    fi
    # In the background, so that the signal handlers above run at once.
    "$@" 0<&0 &
    command=$!
    wait_for $command
    local rc=$?
    command=
    stop_all
    exit $rc
}

case "${1-}" in
    --inside) shift; STANDIN_ARGS=(); eval "STANDIN_ARGS=($SANDBOX_STANDIN_ARGS)"; inside "$@" ;;
esac

# --- outside: options, checks, then into the namespaces.
STANDIN_ARGS=()
STANDIN_ADDRESS=127.0.0.2 STANDIN_HTTP_PORT=80 STANDIN_FTP_PORT=21
STANDIN_USER=xbox STANDIN_PASSWORD=xbox STANDIN_ROOT= STANDIN_LOG=
SANDBOX_KEYRING= SANDBOX_QUIET=0
while [ $# -gt 0 ]; do
    case "$1" in
        --) shift; break ;;
        --quiet) SANDBOX_QUIET=1; shift; continue ;;
        --keyring|--address|--http-port|--ftp-port|--user|--password|--root|--log|\
        --down-seconds|--passive-ports|--ftp-rate)
            [ $# -ge 2 ] || die "$1 needs a value" ;;
        -h|--help) sed -n '2,/^set -u/p' "$SELF" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown option $1 (the command comes after --)" ;;
    esac
    case "$1" in
        --keyring) SANDBOX_KEYRING=$2 ;;
        --root) STANDIN_ROOT=$2 ;;
        --log) STANDIN_LOG=$2 ;;
        *)
            case "$1" in
                --address) STANDIN_ADDRESS=$2 ;;
                --http-port) STANDIN_HTTP_PORT=$2 ;;
                --ftp-port) STANDIN_FTP_PORT=$2 ;;
                --user) STANDIN_USER=$2 ;;
                --password) STANDIN_PASSWORD=$2 ;;
            esac
            STANDIN_ARGS+=("$1" "$2") ;;
    esac
    shift 2
done
[ $# -gt 0 ] || die "no command given; usage: $0 [OPTIONS] -- COMMAND [ARGS...]"

for tool in unshare ip dbus-daemon dbus-send gnome-keyring-daemon; do
    command -v $tool >/dev/null || die "$tool is missing (packages: util-linux iproute2 dbus dbus-bin gnome-keyring)"
done
$PY -c 'import pyftpdlib' 2>/dev/null || die "$PY lacks pyftpdlib (apt-get install python3-pyftpdlib)"

# An X display must be reachable through its socket file: a TCP display or
# an abstract socket stays outside the new network namespace.
if [ -n "${DISPLAY-}" ]; then
    case "$DISPLAY" in
        :*|unix:*) ;;
        *) die "DISPLAY=$DISPLAY is reached over TCP, which the sandbox cannot; use a local display" ;;
    esac
    n=${DISPLAY#*:}; n=${n%%.*}
    [ -S "/tmp/.X11-unix/X$n" ] || die "no socket file /tmp/.X11-unix/X$n for DISPLAY=$DISPLAY"
fi

SANDBOX_WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavisk-sandbox.XXXXXX") || die "cannot make a work folder"
cleanup() { rm -rf "$SANDBOX_WORK"; }
trap cleanup EXIT

# Everything the stand-in makes lives in the work folder, so that nothing is
# left behind even when the sandbox is killed.
[ -n "$STANDIN_ROOT" ] || STANDIN_ROOT=$SANDBOX_WORK/drives
[ -n "$STANDIN_LOG" ] || STANDIN_LOG=$SANDBOX_WORK/standin.log
[ -n "$SANDBOX_KEYRING" ] || SANDBOX_KEYRING=$SANDBOX_WORK/keyring
STANDIN_ROOT=$(realpath -m "$STANDIN_ROOT")
STANDIN_LOG=$(realpath -m "$STANDIN_LOG")
SANDBOX_KEYRING=$(realpath -m "$SANDBOX_KEYRING")
STANDIN_ARGS+=(--root "$STANDIN_ROOT")

# The keyring library waits 25 s before failing when HOME is missing.
if [ ! -d "${HOME-}" ] || [ ! -w "${HOME-}" ]; then
    HOME=$SANDBOX_WORK/home
    mkdir -p "$HOME"
fi

SANDBOX_STANDIN_ARGS=$(printf '%q ' "${STANDIN_ARGS[@]}")
export HOME SANDBOX_WORK SANDBOX_KEYRING SANDBOX_QUIET SANDBOX_STANDIN_ARGS
export STANDIN_ADDRESS STANDIN_HTTP_PORT STANDIN_FTP_PORT STANDIN_USER STANDIN_PASSWORD
export STANDIN_ROOT STANDIN_LOG

if ! unshare -rn true 2>/dev/null; then
    die "cannot make a user and network namespace here (kernel user namespaces switched off?)"
fi

# unshare shrugs signals off while it waits: hand them to the namespace's
# first process, which stops everything in order. Should that be gone,
# killing unshare takes the whole PID namespace down (--kill-child).
forward() {
    local inner
    inner=$(cat "/proc/$sandbox/task/$sandbox/children" 2>/dev/null)
    if [ -n "$inner" ]; then
        kill "-$1" $inner 2>/dev/null
    else
        kill -KILL $sandbox 2>/dev/null
    fi
}
unshare -rn --pid --fork --mount-proc --kill-child "$SELF" --inside "$@" 0<&0 &
sandbox=$!
# TERM even for INT: the namespace's shell started as a background job, so
# it ignores INT and cannot even trap it.
interrupted=
trap 'forward TERM' TERM HUP
trap 'interrupted=1; forward TERM' INT
wait_for $sandbox
rc=$?
[ -n "$interrupted" ] && exit 130
exit $rc
