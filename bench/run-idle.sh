#!/usr/bin/env bash
# Idle processor cost of the remote beside a bare Qt program with a 1 ms timer, on a virtual
# display when none is given. Needs a built tree (tools/test.sh or tools/run.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target idle-cost -j"$(nproc)"
seconds=${1:-10}
if [ -z "${DISPLAY:-}" ]; then
    Xvfb :97 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb' EXIT
    export DISPLAY=:97
    sleep 1
fi
export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled:
build/idle-cost bare "$seconds"
build/idle-cost remote "$seconds"
