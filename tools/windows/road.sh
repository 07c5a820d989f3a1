#!/bin/bash
# The program from the Windows zip under Wine, driven like a person under Xvfb and openbox,
# against the console stand-in in a sandbox of its own (tools/in-sandbox.sh). The helpers and
# the places on the windows are the Linux road's (tests/e2e/road.sh).
#
#   tools/windows/road.sh ZIP ARTIFACT_DIR
#
# Two runs, each from the zip unzipped into a fresh folder with an ip.dat of the old format
# (the password in clear in record 6): six records, then seven with the skin. Each time the
# dialog fills from the file and Enter saves it: the records rewritten byte for byte, record 6
# empty, the password in the Credential Manager. The first run goes on: roll down, Connect,
# Open DVD Tray, the FTP window, a file each way. Screenshots, the stand-in's event log, the
# program's output and timings.txt land in ARTIFACT_DIR. Exit 0 passed, 1 failed.
set -u

WIN_SELF=$(readlink -f "${BASH_SOURCE[0]}")
WIN_TOOLS=$(dirname "$WIN_SELF")
. "$WIN_TOOLS/../../tests/e2e/road.sh"
. "$WIN_TOOLS/common.sh"

start_program() {  # start_program FOLDER LOGNAME: the unzipped folder, copied to FOLDER
    [ -d "$1" ] || cp -r "$APP" "$1" || fatal "cannot copy the program into $1"
    (cd "$1" && exec wine tavisk-remote.exe) >"$ART/$2.log" 2>&1 &
    PROGRAM_PID=$!
}

# Wine paints the frame of a tool window itself, inside the X window: a 4 px border, then a
# 15 px caption and its 1 px line. Clicks on the FTP window are moved by that much.
FRAME_X=4
FRAME_Y=20
# The tree's rows before any folder is opened, 20 px apart: the root, C, E, F, readme.txt.
# Clicked rather than found by typing: under Wine a busy moment between two keys restarts
# the tree's type-ahead search.
TREE_E_ROW="130 93"
TREE_README_ROW="130 133"
frame_click() {  # frame_click WINDOW X Y: X Y within the client area, as on Linux
    click "$1" $(($2 + FRAME_X)) $(($3 + FRAME_Y))
}

# old_ip_dat FILE SKIN: records 1-6 with the password in clear, and record 7 unless SKIN is "-".
old_ip_dat() {
    $PY "$TOOLS/console-standin/ipdat.py" "$1" "$STANDIN_ADDRESS" "$STANDIN_USER" \
        "$STANDIN_PASSWORD" || return 1
    [ "$2" = - ] || $PY -c 'import struct, sys; open(sys.argv[1], "ab").write(struct.pack("<h", int(sys.argv[2])) + bytes(126))' "$1" "$2"
}

# The Credential Manager's entry for a user name and address, as Wine keeps it in the registry.
credential_for() {  # credential_for USER ADDRESS
    local key="Tavisk Remote/$1@$2"
    wine reg query 'HKCU\Software\Wine\Credential Manager' /s 2>/dev/null | tr -d '\r' |
        grep -F -i -q "$key"
}
# Neither as text nor as the UTF-16 hex that a registry file writes.
no_password_in() {
    local hex
    hex=$(printf '%s' "$STANDIN_PASSWORD" | iconv -t UTF-16LE | od -An -tx1 | tr -s ' \n' ',' |
        sed 's/^,//; s/,$//')
    ! grep -a -q -F "$STANDIN_PASSWORD" "$1" && ! tr -d ' \\\n' <"$1" | grep -q -F "$hex"
}

# The dialog from an old ip.dat; Enter saves it. Leaves the remote's window in REMOTE_WIN.
legacy_dialog() {  # legacy_dialog NAME SKIN SIZE
    local dir=$WORK/$1 dialog t0
    step "$1: the dialog fills from an ip.dat of the old format"
    DIR=$dir
    cp -r "$APP" "$dir" || fatal "cannot copy the program into $dir"
    old_ip_dat "$dir/ip.dat" "$2" || fatal "cannot write the old ip.dat"
    cp "$dir/ip.dat" "$ART/$1-old-ip.dat"
    t0=$(now_ns)
    start_program "$dir" "program-$1"
    wait_for 60 "the configuration dialog appears" is_visible "$DIALOG"
    TIMINGS+=("$1: start under Wine to the dialog: $(ms_since "$t0") ms")
    dialog=$(visible "$DIALOG")
    activate "$dialog" || fatal "the window manager does not activate the dialog"
    sleep 0.3
    snap "$1-01-dialog"
    # Enter with an empty box would be ignored: the remote coming up shows all six were filled.
    xdotool key Return
    wait_for 10 "the remote appears" is_visible "$REMOTE"
    wait_for 5 "the dialog goes" not_visible "$DIALOG"
    REMOTE_WIN=$(visible "$REMOTE")
    check "ip.dat is rewritten byte for byte, record 6 empty: $3 bytes (it is $(file_size "$dir/ip.dat"))" \
        ip_dat_holds "$dir/ip.dat" "$STANDIN_ADDRESS" "$STANDIN_USER" ${2#-}
    # Asked until it answers: once, on a loaded machine, the query right after the remote came up
    # found no entry, and the next run found it again.
    check "the Credential Manager holds an entry for $STANDIN_USER@$STANDIN_ADDRESS" \
        poll 5 credential_for "$STANDIN_USER" "$STANDIN_ADDRESS"
    snap "$1-02-remote"
}

close_program() {
    click "$REMOTE_WIN" $CROSS
    wait_for 10 "the program ends" program_ended
    check "the program ended with status 0" test "$(program_status)" = 0
}

windows_road() {
    local remote ftp status_nc status_c nc_width c_width t0 ms w
    legacy_dialog six - 768
    remote=$REMOTE_WIN

    step "six: the arrow rolls the remote down"
    click "$remote" $ARROW
    wait_for 5 "the remote rolls down to $ROLLED_DOWN px" height_is "$remote" $ROLLED_DOWN
    sleep 0.3
    status_nc=$(area_hash "$remote" $STATUS_AREA)
    read -r _ nc_width <<<"$(ink "$remote" $STATUS_AREA black)"
    import -window "$remote" "$ART/six-03-rolled-down.png"

    step "six: Connect"
    xdotool mousemove --window "$remote" $CONNECT
    sleep 0.1
    t0=$(now_ns)
    xdotool click 1
    wait_change 10 "$remote" $STATUS_AREA "$status_nc" >/dev/null ||
        fatal "the status text did not change within 10 s"
    ms=$(ms_since "$t0")
    TIMINGS+=("six: Connect, click to the status text changed: $ms ms")
    wait_for 5 "the stand-in sees GET /status.html" has_requests 1
    check "its first request is GET /status.html" test "$(requests | head -n1)" = /status.html
    sleep 0.2
    import -window "$remote" "$ART/six-04-connected.png"
    save_area "$remote" $STATUS_AREA status-connected
    status_c=$(area_hash "$remote" $STATUS_AREA)
    read -r _ c_width <<<"$(ink "$remote" $STATUS_AREA black)"
    # "Connected" is the shorter of the two texts.
    check "the status reads \"Connected\": shorter than \"Not Connected\" ($c_width px against $nc_width)" \
        test "$c_width" -gt 20 -a "$c_width" -lt "$nc_width"

    step "six: Open DVD Tray"
    click "$remote" $OPEN_TRAY
    wait_for 5 "the stand-in sees /log.html and /trayeject.html" has_requests 3
    check "those two, in either order" \
        test "$(requests | sed -n 2,3p | sort | tr '\n' ' ')" = "/log.html /trayeject.html "
    check "the status stays the same" area_is "$remote" $STATUS_AREA "$status_c"

    step "six: FTP"
    printf 'from the PC\r\nline two\n\000\377 end' >"$DIR/e2e-upload.txt"
    click "$remote" $FTP_BUTTON
    wait_for 10 "the FTP window appears" is_visible "$FTPWIN"
    ftp=$(visible "$FTPWIN")
    read -r _ _ w _ <<<"$(geometry "$ftp")"
    [ "$w" = $((500 + 2 * FRAME_X)) ] || fatal "the FTP window is $w px wide, not 500 and a frame of $FRAME_X"
    wait_for 5 "the stand-in sees the FTP login" grep -q ' ftp login xbox$' "$STANDIN_LOG"
    wait_for 5 "the stand-in sees a listing" grep -q ' ftp \(LIST\|MLSD\|NLST\)' "$STANDIN_LOG"
    sleep 0.5
    snap six-05-ftp-window

    step "six: FTP, a file to the PC"
    frame_click "$ftp" $TREE_README_ROW
    frame_click "$ftp" $COPY_TO_PC
    wait_for 10 "the stand-in sends /readme.txt" grep -q ' ftp sent /readme.txt$' "$STANDIN_LOG"
    wait_for 5 "readme.txt lands whole in the program's folder" \
        cmp -s "$STANDIN_ROOT/readme.txt" "$DIR/readme.txt"
    say "ok: readme.txt arrived whole"

    step "six: FTP, a file to the Xbox"
    frame_click "$ftp" $PC_FILES
    xdotool type --delay 20 e2e-up
    frame_click "$ftp" $TREE_E_ROW
    frame_click "$ftp" $COPY_TO_XBOX
    # Under a name of its own, then renamed once whole.
    wait_for 10 "the stand-in renames the upload to e2e-upload.txt" \
        grep -q ' ftp RNTO e2e-upload.txt$' "$STANDIN_LOG"
    check "it received the upload under a temporary name in /E" \
        grep -q ' ftp received /E/~tavisk-[0-9a-f]*\.tmp$' "$STANDIN_LOG"
    wait_for 5 "e2e-upload.txt lands whole on the console" \
        cmp -s "$DIR/e2e-upload.txt" "$STANDIN_ROOT/E/e2e-upload.txt"
    say "ok: e2e-upload.txt arrived whole"
    sleep 0.3
    snap six-06-ftp-after-copies

    step "six: closing"
    wmctrl -c 'Vek Tavisk Remote v1.5: FTP' || fatal "wmctrl found no FTP window"
    wait_for 5 "the FTP window goes" not_visible "$FTPWIN"
    close_program

    legacy_dialog seven 1 896
    step "seven: a second start brings the remote forward"
    t0=$(now_ns)
    (cd "$DIR" && exec timeout 60 wine tavisk-remote.exe) >"$ART/program-second.log" 2>&1
    w=$?
    TIMINGS+=("seven: second start under Wine, run to its end: $(ms_since "$t0") ms")
    check "the second copy ends with status 0 (it ended with $w)" test "$w" = 0
    wait_for 10 "the remote rolls down" height_is "$REMOTE_WIN" $ROLLED_DOWN
    check "one remote on the screen ($(xdotool search --onlyvisible --name "$REMOTE" | wc -l))" \
        test "$(xdotool search --onlyvisible --name "$REMOTE" | wc -l)" = 1
    check "the first copy runs on" kill -0 "$PROGRAM_PID"
    check "the remote is the top window" stacked_top "$REMOTE_WIN"
    snap seven-03-second-start
    close_program

    step "the registry keeps no password in clear"
    wineserver -w
    check "user.reg holds the password neither as text nor as UTF-16" no_password_in "$WINEPREFIX/user.reg"
}

win_inside() {
    local t0
    ZIP=$1 ART=$2 WORK=$3
    TIMINGS=()
    trap '[ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null; wineserver -k 2>/dev/null' EXIT
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    step "a fresh Wine prefix"
    t0=$(now_ns)
    WINEQT_QPA_PLATFORM= wine_prefix "$WORK"
    unset WINEQT_QPA_PLATFORM
    TIMINGS+=("fresh Wine prefix: $(ms_since "$t0") ms")
    step "the zip, unzipped"
    unzip -q "$ZIP" -d "$WORK/unzipped" || fatal "cannot unzip $ZIP"
    APP=$WORK/unzipped/tavisk-remote-windows
    [ -f "$APP/tavisk-remote.exe" ] || fatal "no tavisk-remote.exe in the zip"
    windows_road
    printf '%s\n' "${TIMINGS[@]}" >"$ART/timings.txt"
    say "timings:"; sed 's/^/    /' "$ART/timings.txt"
    [ "$FAILED" = 0 ] || { dump_state; exit 1; }
}

win_outside() {
    [ $# = 2 ] || { echo "usage: $0 ZIP ARTIFACT_DIR" >&2; exit 2; }
    local zip art tool
    zip=$(readlink -f "$1") art=$2
    [ -f "$zip" ] || { say "FAIL: no zip at $1"; exit 1; }
    for tool in Xvfb openbox xdotool wine wineserver unzip import convert wmctrl xwininfo xprop; do
        command -v $tool >/dev/null || { say "FAIL: $tool is missing"; exit 1; }
    done
    # A password of its own, to look for in the registry afterwards.
    beside_standin "$WIN_SELF" "$zip" "$art" --password 'pw-Tavisk-7'
}

if [ "${1-}" = --inside ]; then
    shift
    win_inside "$@"
else
    win_outside "$@"
fi
