#!/bin/sh
# Runs a command with a Secret Service of its own: a private session bus and an unlocked
# gnome-keyring in a throw-away HOME, so that tests never touch the user's own keyring.
#   tools/with-keyring.sh COMMAND [ARG...]
# DISPLAY is unset: with a display, a locked keyring would open an unlock prompt and wait.
# The command finds TAVISK_KEYRING (the bus address, to tell it is inside such a session) and
# TAVISK_KEYRING_PID (the keyring daemon, which tests may stop to play a store that hangs).
set -eu

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (apt-get install dbus gnome-keyring)" >&2
        exit 2
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavisk-keyring.XXXXXX")
# The daemon may still be writing its keyring as it goes: never let the clean-up decide the status.
trap 'rm -rf "$scratch" 2>/dev/null || { sleep 0.5; rm -rf "$scratch"; } || true' EXIT
trap 'exit 130' INT TERM
mkdir "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u GNOME_KEYRING_CONTROL -u XDG_DATA_HOME \
    -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
    HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
    dbus-run-session -- sh -c '
        bus_pid() {
            dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
                org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets \
                2>/dev/null | sed -n "s/.*uint32 //p"
        }
        printf %s tavisk | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        # The daemon takes its bus name a moment after it returns; a call before that would
        # start a second daemon through D-Bus activation.
        tries=0
        pid=$(bus_pid)
        while [ -z "$pid" ]; do
            tries=$((tries + 1))
            if [ "$tries" -gt 200 ]; then
                echo "with-keyring.sh: the keyring daemon did not come up" >&2
                exit 2
            fi
            sleep 0.05
            pid=$(bus_pid)
        done
        export TAVISK_KEYRING="$DBUS_SESSION_BUS_ADDRESS" TAVISK_KEYRING_PID="$pid"
        status=0
        "$@" || status=$?
        # A daemon a test left stopped would outlive the bus. It is no child of ours to wait for:
        # watch it until it has gone or is a zombie (its files closed, awaiting its parent).
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
        running() {
            state=$(sed -n "s/^.*) \(.\).*/\1/p" "/proc/$1/stat" 2>/dev/null) || return 1
            [ -n "$state" ] && [ "$state" != Z ]
        }
        tries=0
        while running "$pid" && [ "$tries" -lt 100 ]; do
            tries=$((tries + 1))
            sleep 0.05
        done
        exit "$status"
    ' sh "$@" || status=$?
exit "$status"
