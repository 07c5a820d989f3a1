#!/bin/bash
# A demo on a stand-in console, for anyone without a console at hand.
#
#   tools/demo.sh BUILD_DIR [COMMAND [ARGS...]]
#
# Copies BUILD_DIR/tavisk-remote into BUILD_DIR/demo/ with a ready ip.dat
# beside it (the settings live beside the executable), and runs it there in a
# sandbox (tools/in-sandbox.sh) with the stand-in console on 127.0.0.2, ports
# 80 and 21, on the user's display. The user's own ip.dat, keyring and
# network stay untouched; the demo keeps a keyring of its own in
# BUILD_DIR/demo/keyring and the console's event lines in
# BUILD_DIR/demo/console.log. With COMMAND, that runs in the demo folder in
# place of the program (tests use this).
set -u

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PY=/usr/bin/python3
ADDRESS=127.0.0.2
USER_NAME=xbox
PASSWORD=xbox
DOWN_SECONDS=5

die() { echo "demo: $*" >&2; exit 125; }

[ $# -ge 1 ] || die "usage: $0 BUILD_DIR [COMMAND [ARGS...]]"
BUILD=$(cd "$1" 2>/dev/null && pwd) || die "no build folder $1"
shift
PROGRAM=$BUILD/tavisk-remote
DEMO=$BUILD/demo

if [ ! -x "$PROGRAM" ] && [ $# -eq 0 ]; then
    die "no program at $PROGRAM: build it first"
fi
mkdir -p "$DEMO" || die "cannot make $DEMO"

if [ -x "$PROGRAM" ]; then
    # Replace rather than overwrite: a copy still running elsewhere keeps its file.
    cp "$PROGRAM" "$DEMO/.tavisk-remote.new" && mv -f "$DEMO/.tavisk-remote.new" "$DEMO/tavisk-remote" ||
        die "cannot copy the program into $DEMO"
fi

# Records 1 to 6 of ip.dat: the four octets, the user name, an empty
# password record. Anything after them (the chosen skin) is kept.
$PY "$HERE/console-standin/ipdat.py" "$DEMO/ip.dat" "$ADDRESS" "$USER_NAME" || die "cannot write $DEMO/ip.dat"

if [ -z "${DISPLAY-}" ] && [ -z "${WAYLAND_DISPLAY-}" ] && [ -z "${QT_QPA_PLATFORM-}" ]; then
    echo "demo: warning: neither DISPLAY nor WAYLAND_DISPLAY is set; the program has nowhere to show" >&2
fi

cat <<EOF
Tavisk Remote demo
  A stand-in console answers at $ADDRESS (dashboard on port 80, FTP on port 21),
  inside a sandbox of its own: nothing leaves this machine, and your own
  ip.dat and keyring are left alone. Demo folder: $DEMO

  In the configuration dialog:
$(printf '    %-14s%-12s%s\n' "Xbox address" "$ADDRESS" "(filled in)" \
    "User name" "$USER_NAME" "(filled in)" \
    "Password" "$PASSWORD" "(type it the first time; the demo's keyring keeps it)")
  Then OK, roll the remote down with its arrow, click Connect and try the buttons.
  After Reboot or Shutdown the console is away for $DOWN_SECONDS s; click Connect again then.

  What the console receives is printed below as it arrives
  (also in $DEMO/console.log). Close the remote to end the demo.

EOF

cd "$DEMO" || die "cannot enter $DEMO"
[ $# -gt 0 ] || set -- ./tavisk-remote
"$HERE/in-sandbox.sh" --address "$ADDRESS" --user "$USER_NAME" --password "$PASSWORD" \
    --down-seconds "$DOWN_SECONDS" --keyring "$DEMO/keyring" --log "$DEMO/console.log" -- "$@"
rc=$?
echo
if [ $rc = 125 ]; then
    echo "demo: the sandbox could not be set up (see above)."
else
    echo "Demo over: the stand-in console and the demo's session bus are stopped."
fi
exit $rc
