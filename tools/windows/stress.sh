#!/bin/bash
# The program from the Windows zip under Wine against a dashboard that misbehaves: the checks
# of tests/e2e/stress.sh, in a fresh Wine prefix.
#
#   tools/windows/stress.sh ZIP ARTIFACT_DIR
set -u

WIN_STRESS=$(readlink -f "${BASH_SOURCE[0]}")
. "$(dirname "$WIN_STRESS")/../../tests/e2e/stress.sh"
. "$(dirname "$WIN_STRESS")/common.sh"
SELF=$WIN_STRESS

start_program() {  # start_program FOLDER LOGNAME: the unzipped folder, copied to FOLDER
    cp -r "$APP/." "$1" || fatal "cannot copy the program into $1"
    (cd "$1" && exec wine tavisk-remote.exe) >"$ART/$2.log" 2>&1 &
    PROGRAM_PID=$!
}
# The password in clear in record 6, as an older copy left it: the dialog fills from the file.
first_start() {
    local dialog
    $PY "$TOOLS/console-standin/ipdat.py" "$1/ip.dat" $BAD "$STANDIN_USER" "$STANDIN_PASSWORD"
    start_program "$1" program-stress
    wait_for 60 "the configuration dialog appears" is_visible "$DIALOG"
    dialog=$(visible "$DIALOG")
    activate "$dialog"
    # Wine takes a moment to give the activated dialog the keyboard.
    sleep 0.5
    xdotool key Return
}
second_start() { (cd "$1" && exec wine tavisk-remote.exe) >"$ART/program-second.log" 2>&1 & }

if [ "${1-}" = --inside ]; then
    shift
    ZIP=$1
    trap 'wineserver -k 2>/dev/null' EXIT
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    WINEQT_QPA_PLATFORM= wine_prefix "$3"
    unset WINEQT_QPA_PLATFORM
    unzip -q "$ZIP" -d "$3/unzipped" || fatal "cannot unzip $ZIP"
    APP=$3/unzipped/tavisk-remote-windows
    inside "$ZIP" "$2" "$3"
    exit
fi
[ $# = 2 ] || { echo "usage: $0 ZIP ARTIFACT_DIR" >&2; exit 2; }
beside_standin "$SELF" "$(readlink -f "$1")" "$2"
