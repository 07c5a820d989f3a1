#!/bin/bash
# The real program, end to end, driven like a person under Xvfb and openbox, against the console
# stand-in in a sandbox of its own (tools/in-sandbox.sh).
#
#   tests/e2e/road.sh PROGRAM ARTIFACT_DIR
#
# Two runs, each from a fresh folder holding a copy of PROGRAM (ip.dat lives beside it):
# the configuration dialog closed with its close box; then the road: dialog -> Enter -> remote
# rolled down -> Connect -> both tray commands -> Log, minimised and back -> FTP, a file each
# way, a slow copy watched and one cancelled, three files picked by click and Shift+click as one
# job, a folder up by Dir1's menu and one dragged onto /E, each deleted again from the keyboard ->
# Reboot, which closes the FTP window -> Skin "Wooden" -> close; then the keyboard alone
# (keyboard_run), with a second start.
# Checked against what the stand-in saw, ip.dat, the sandbox's Secret Service and the windows.
# Screenshots, the stand-in's event log, the program's output and timings.txt land in
# ARTIFACT_DIR. Exit 0 passed, 1 failed, 77 skipped (no Xvfb, openbox or xdotool; with CI,
# TAVISK_TESTS_REQUIRED or TAVISK_E2E_REQUIRED set, that is a failure instead).
set -u

SELF=$(readlink -f "${BASH_SOURCE[0]}")
TOOLS=$(cd "$(dirname "$SELF")/../../tools" && pwd)
PY=/usr/bin/python3
SKIP=77

# Window names; the remote's caption is part of the dialog's, so anchor every pattern.
DIALOG='^Tavisk Remote v1\.5 - Configuration$'
REMOTE='^Tavisk Remote$'
LOGWIN='^Vek Tavisk Remote v1\.5: Tavisk Log$'
CHOOSER='^Vek Tavisk Remote v1\.5: Skin$'
FTPWIN='^Vek Tavisk Remote v1\.5: FTP$'
COPYING='^Vek Tavisk Remote v1\.5: Copying$'

# Places on the remote, in pixels from its top-left corner.
ARROW="155 9"
CROSS="176 9"
CONNECT="150 71"
STATUS_AREA=113x17+8+66
TITLE_AREA=140x16+1+1
ARROW_AREA=20x16+145+1
OPEN_TRAY="92 99"
CLOSE_TRAY="92 131"
REBOOT="92 163"
SHUTDOWN="92 195"
LOG_BUTTON="33 223"
FTP_BUTTON="92 223"
SKIN_BUTTON="151 223"
# The eight buttons, the status field and a stretch of the background.
PICTURE_AREAS="Connect=54x15+123+64 Open-DVD-Tray=169x23+8+88 Close-DVD-Tray=169x23+8+120
    Reboot=169x23+8+152 Shutdown=169x23+8+184 Log=51x15+8+216 FTP=51x15+67+216
    Skin=51x15+126+216 status=$STATUS_AREA background=187x40+0+20"
ROLLED_UP=18
ROLLED_DOWN=242
# On the skin chooser.
COMBO_ARROW="201 50"
BELOW_COMBO=193x40+16+62
APPLY="180 104"
# On the FTP window, below its menu bar: empty room in the tree, the PC's file list, the buttons.
TREE_BLANK="300 145"
PC_FILES="320 320"
COPY_TO_PC="450 178"
COPY_TO_XBOX="50 178"
PC_FOLDERS="120 300"
# On the progress window.
CANCEL="311 85"
# The stand-in's FTP data rate: a 12 MiB copy takes 3 s.
FTP_RATE=$((4 << 20))

say() { echo "e2e: $*"; }

now_ns() { date +%s%N; }
ms_since() { echo $((($(now_ns) - $1) / 1000000)); }

# poll SECONDS COMMAND...: runs COMMAND until it succeeds, for at most SECONDS.
poll() {
    local end=$(($(now_ns) + ${1%.*} * 1000000000)) && shift
    until "$@"; do
        [ "$(now_ns)" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# ============================================================================================
# Inside the sandbox: the two runs.
# ============================================================================================
STEP=start
FAILED=0
PROGRAM_PID=

step() { STEP=$1; say "-- $STEP"; }

snap() { import -window root "$ART/$1.png" 2>/dev/null || say "(screenshot $1 failed)"; }

dump_state() {
    snap "failed-$(echo "$STEP" | tr -c 'a-zA-Z0-9\n' '-')"
    say "windows now: $(xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do
        printf '[%s: %s] ' "$(xdotool getwindowname "$w")" "$(geometry "$w")"; done)"
    say "stand-in saw:"; sed 's/^/    /' "$STANDIN_LOG"
}

# A fault that leaves nothing sound to go on with.
fatal() {
    say "FAIL [$STEP]: $*"
    FAILED=1
    dump_state
    exit 1
}

check() {  # check DESCRIPTION COMMAND...
    local what=$1 && shift
    if "$@"; then
        say "ok: $what"
    else
        say "FAIL [$STEP]: $what"
        FAILED=1
    fi
}

wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...
    local limit=$1 what=$2 && shift 2
    poll "$limit" "$@" || fatal "$what: not within $limit s"
}

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
is_visible() { [ -n "$(visible "$1")" ]; }
not_visible() { [ -z "$(visible "$1")" ]; }

# geometry WINDOW: "X Y WIDTH HEIGHT" of its inside, on the screen.
geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}
height() { geometry "$1" | cut -d' ' -f4; }
# centred WINDOW: the window with the frame the window manager gave it (its parent) sits in the
# middle of the screen, to a pixel.
centred() {
    local frame x y w h sw sh
    frame=$(xwininfo -id "$1" -tree 2>/dev/null | awk '/Parent window id/ { print $4 }')
    read -r x y w h <<<"$(geometry "$frame")"
    read -r _ _ sw sh <<<"$(geometry "$(xwininfo -root | awk '/Window id/ { print $4 }')")"
    local dx=$((2 * x + w - sw)) dy=$((2 * y + h - sh))
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}
height_is() { [ "$(height "$1")" = "$2" ]; }

click() {  # click WINDOW X Y
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# area_hash WINDOW GEOMETRY: the pixels of a part of a window, as a hash.
area_hash() { import -window "$1" -crop "$2" +repage rgb:- 2>/dev/null | md5sum | cut -c1-32; }
area_is() { [ "$(area_hash "$1" "$2")" = "$3" ]; }
area_is_not() { ! area_is "$@"; }
save_area() { import -window "$1" -crop "$2" +repage "$ART/$3.png" 2>/dev/null; }

# The stand-in's requests, one path a line.
requests() { sed -n 's/^[0-9:.]* http GET \([^ ]*\) .*/\1/p' "$STANDIN_LOG"; }
request_count() { requests | wc -l; }
has_requests() { [ "$(request_count)" -ge "$1" ]; }
# Seconds since midnight of the stand-in's line for the Nth request of PATH.
request_time() {
    grep " http GET $1 " "$STANDIN_LOG" | sed -n "${2}p" |
        awk '{ split($1, t, ":"); printf "%.3f\n", t[1] * 3600 + t[2] * 60 + t[3] }'
}
clock_now() { date +%H:%M:%S.%N | awk '{ split($1, t, ":"); printf "%.3f\n", t[1] * 3600 + t[2] * 60 + t[3] }'; }

start_program() {  # start_program FOLDER LOGNAME
    mkdir -p "$1" && cp "$PROGRAM" "$1/tavisk-remote" || fatal "cannot copy the program into $1"
    (cd "$1" && exec ./tavisk-remote) >"$ART/$2.log" 2>&1 &
    PROGRAM_PID=$!
}
program_ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }
program_status() { wait "$PROGRAM_PID"; echo $?; }

file_size() { stat -c %s "$1" 2>/dev/null || echo none; }
no_temporary() { ! compgen -G "$1/~tavisk-*.tmp" >/dev/null; }

# ip_dat_holds FILE ADDRESS USER [SKIN]: FILE is exactly records 1-6 (and 7) as they must be.
ip_dat_holds() {
    $PY - "$TOOLS/console-standin" "$@" <<'EOF'
import struct, sys
sys.path.insert(0, sys.argv[1])
import ipdat
path, address, user = sys.argv[2:5]
want = ipdat.records(address, user)
if len(sys.argv) > 5:
    want += struct.pack("<h", int(sys.argv[5])) + bytes(126)
got = open(path, "rb").read()
if got == want:
    sys.exit(0)
def show(data):
    out = []
    for n in range(len(data) // 128 + (len(data) % 128 > 0)):
        rec = data[n * 128:(n + 1) * 128]
        length = int.from_bytes(rec[:2], "little")
        if n < 6:
            value = rec[2:2 + length] if length <= 126 else "length %d" % length
        else:
            value = int.from_bytes(rec[:2], "little", signed=True)
            length = 0
        filler = "" if not any(rec[2 + length:]) else " (filler not zero)"
        out.append("%d:%r%s" % (n + 1, value, filler))
    return "%d bytes %s" % (len(data), " ".join(out))
print("    ip.dat is %s\n    wanted     %s" % (show(got), show(want)))
sys.exit(1)
EOF
}

secret_for() {  # secret_for USER ADDRESS: the password the program keeps for that pair
    timeout 10 secret-tool lookup server "Tavisk Remote" user "$1@$2" 2>/dev/null
}
no_secrets() { [ -z "$(timeout 10 secret-tool search --all server "Tavisk Remote" 2>&1)" ]; }

# Keyboard input goes to the window the window manager made active, as after a person's click.
activate() { timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1; }

prop_has() {  # prop_has WINDOW PROPERTY TEXT
    xprop -id "$1" "$2" 2>/dev/null | grep -q -- "$3"
}

closebox_run() {
    local dir=$WORK/closebox dialog
    step "close box: the dialog comes up"
    start_program "$dir" program-closebox
    wait_for 10 "the configuration dialog appears" is_visible "$DIALOG"
    dialog=$(visible "$DIALOG")
    snap 01-dialog-first-start
    check "its load created ip.dat, empty" test "$(file_size "$dir/ip.dat")" = 0
    read -r _ _ dw dh <<<"$(geometry "$dialog")"
    check "the dialog's inside is 227 x 170 (it is ${dw} x ${dh})" test "$dw x $dh" = "227 x 170"
    wait_for 5 "the dialog with its frame is centred" centred "$dialog"

    step "close box: closing the dialog with its close box"
    wmctrl -c 'Tavisk Remote v1.5 - Configuration' || fatal "wmctrl found no dialog to close"
    wait_for 5 "the program ends" program_ended
    check "the program ended with status 0" test "$(program_status)" = 0
    check "ip.dat stays empty (it is $(file_size "$dir/ip.dat") bytes)" test "$(file_size "$dir/ip.dat")" = 0
    check "no password was stored" no_secrets
    check "the stand-in got no request" test "$(request_count)" = 0
}

# ink WINDOW GEOMETRY COLOUR: "PIXELS WIDTH" of the pixels of exactly COLOUR (black or white)
# in a part of a window: the core of a text drawn in that colour, whatever the picture under it.
ink() {
    local other=white count
    [ "$3" = white ] && other=black
    import -window "$1" -crop "$2" +repage "$WORK/area.png" 2>/dev/null &&
        convert "$WORK/area.png" -fill $other +opaque "$3" "$WORK/ink.png" || { echo "0 0"; return; }
    if [ "$3" = white ]; then
        count=$(convert "$WORK/ink.png" -format '%[fx:round(mean*w*h)]' info:)
    else
        count=$(convert "$WORK/ink.png" -format '%[fx:round((1-mean)*w*h)]' info:)
    fi
    if [ "$count" = 0 ]; then echo "0 0"; return; fi
    echo "$count $(convert "$WORK/ink.png" -bordercolor $other -border 1 -trim -format %w info:)"
}

# wait_change SECONDS WINDOW GEOMETRY HASH: as fast as screenshots go, until the area differs;
# prints the milliseconds it took.
wait_change() {
    local start end
    start=$(now_ns) end=$(($(now_ns) + $1 * 1000000000))
    while area_is "$2" "$3" "$4"; do
        [ "$(now_ns)" -lt "$end" ] || return 1
    done
    ms_since "$start"
}

road_run() {
    local dir=$WORK/road dialog remote chooser ftp x y w h screen_w
    local status_nc status_c arrow_up below_combo t0 ms at_click status_at
    local nc_ink nc_width c_width title_ink

    step "road: the configuration dialog"
    start_program "$dir" program-road
    wait_for 10 "the configuration dialog appears" is_visible "$DIALOG"
    dialog=$(visible "$DIALOG")
    activate "$dialog" || fatal "the window manager does not activate the dialog"
    # The focus starts in the first octet box; Tab moves on. The third octet goes in wrong
    # and is put right below with a click, which empties its box.
    xdotool type --delay 30 127 && xdotool key Tab && xdotool type 0 && xdotool key Tab &&
        xdotool type 9 && xdotool key Tab && xdotool type 2 && xdotool key Tab &&
        xdotool type --delay 30 "$STANDIN_USER" && xdotool key Tab Return ||
        fatal "xdotool cannot type"
    # Enter with the password box empty is ignored: nothing to wait for but time.
    sleep 0.5
    check "Enter with an empty password leaves the dialog open" is_visible "$DIALOG"
    check "... and writes nothing" test "$(file_size "$dir/ip.dat")" = 0
    click "$dialog" 136 57 && xdotool type 0
    click "$dialog" 72 137 && xdotool type --delay 30 "$STANDIN_PASSWORD"
    snap 02-dialog-filled

    step "road: Enter saves and opens the remote"
    xdotool key Return
    wait_for 10 "the remote appears" is_visible "$REMOTE"
    wait_for 5 "the dialog goes" not_visible "$DIALOG"
    # A message box bears the same caption.
    [ "$(xdotool search --onlyvisible --name "$REMOTE" | wc -l)" = 1 ] ||
        fatal "a message box came up beside the remote (see the screenshot)"
    remote=$(visible "$REMOTE")
    check "ip.dat holds 127, 0, 0, 2, the user and an empty record 6, 768 bytes" \
        ip_dat_holds "$dir/ip.dat" "$STANDIN_ADDRESS" "$STANDIN_USER"
    check "the Secret Service holds the password for $STANDIN_USER@$STANDIN_ADDRESS" \
        test "$(secret_for "$STANDIN_USER" "$STANDIN_ADDRESS")" = "$STANDIN_PASSWORD"
    read -r x y w h <<<"$(geometry "$remote")"
    screen_w=$(xwininfo -root | awk '/^ *Width:/ { print $NF }')
    check "the remote is 187 x 18 (it is $w x $h)" test "$w x $h" = "187 x 18"
    check "at the top edge (top $y)" test "$y" = 0
    check "its right edge 55 px left of the screen's (it is $((screen_w - x - w)))" \
        test $((screen_w - x - w)) = 55
    check "no frame around it" prop_has "$remote" _NET_FRAME_EXTENTS '= 0, 0, 0, 0'
    # Taskbars leave out utility windows and those marked to skip them.
    check "not in the taskbar" eval 'prop_has "$remote" _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_UTILITY ||
        prop_has "$remote" _NET_WM_STATE _NET_WM_STATE_SKIP_TASKBAR'
    check "kept above other windows" prop_has "$remote" _NET_WM_STATE _NET_WM_STATE_ABOVE
    snap 03-remote-rolled-up
    arrow_up=$(area_hash "$remote" $ARROW_AREA)

    step "road: the arrow rolls the remote down"
    xdotool mousemove --window "$remote" $ARROW
    t0=$(now_ns)
    xdotool click 1
    wait_for 5 "the remote rolls down to $ROLLED_DOWN px" height_is "$remote" $ROLLED_DOWN
    TIMINGS+=("roll down, click to $ROLLED_DOWN px: $(ms_since "$t0") ms (33 ticks of 10 ms at whole-pixel heights)")
    sleep 0.2
    check "and stays there" height_is "$remote" $ROLLED_DOWN
    check "the arrow shows another picture" area_is_not "$remote" $ARROW_AREA "$arrow_up"
    # The first watch tick has long passed: "Not Connected", every command disabled.
    import -window "$remote" "$ART/04-remote-rolled-down.png"
    status_nc=$(area_hash "$remote" $STATUS_AREA)
    save_area "$remote" $STATUS_AREA status-not-connected
    read -r nc_ink nc_width <<<"$(ink "$remote" $STATUS_AREA black)"
    check "the status text is black on Aquatic ($nc_ink pixels, $nc_width wide)" test "$nc_width" -gt 40
    read -r title_ink _ <<<"$(ink "$remote" $TITLE_AREA black)"
    check "so is the title ($title_ink pixels)" test "$title_ink" -gt 50
    check "neither has white ink" test "$(ink "$remote" $STATUS_AREA white)$(ink "$remote" $TITLE_AREA white)" = "0 00 0"

    step "road: commands before Connect send nothing"
    click "$remote" $OPEN_TRAY && click "$remote" $REBOOT && click "$remote" $LOG_BUTTON &&
        click "$remote" $FTP_BUTTON
    sleep 0.5
    check "no request reached the stand-in" test "$(request_count)" = 0
    check "no log window opened" not_visible "$LOGWIN"
    check "no FTP window opened" not_visible "$FTPWIN"

    step "road: Connect"
    xdotool mousemove --window "$remote" $CONNECT
    sleep 0.1
    at_click=$(clock_now)
    t0=$(now_ns)
    xdotool click 1
    wait_change 5 "$remote" $STATUS_AREA "$status_nc" >/dev/null ||
        fatal "the status text did not change within 5 s"
    ms=$(ms_since "$t0")
    import -window "$remote" "$ART/05-remote-connected.png"
    status_c=$(area_hash "$remote" $STATUS_AREA)
    save_area "$remote" $STATUS_AREA status-connected
    read -r _ c_width <<<"$(ink "$remote" $STATUS_AREA black)"
    check "the new status text is shorter than \"Not Connected\" ($c_width px against $nc_width)" \
        test "$c_width" -gt 20 -a "$c_width" -lt "$nc_width"
    wait_for 3 "the stand-in sees GET /status.html" has_requests 1
    check "its first request is GET /status.html" test "$(requests | head -n1)" = /status.html
    status_at=$(request_time /status.html 1)
    TIMINGS+=("Connect, click to the status text changed on screen: $ms ms (screenshots about every 50 ms)")
    TIMINGS+=("Connect, click to the stand-in's GET /status.html: $(awk -v a="$at_click" -v b="$status_at" \
        'BEGIN { printf "%d", (b - a) * 1000 }') ms (the probe waits 250 ms)")
    say "click to \"Connected\" on screen: $ms ms"

    step "road: Open DVD Tray"
    click "$remote" $OPEN_TRAY
    wait_for 5 "the stand-in sees /log.html and /trayeject.html" has_requests 3
    check "those two, in either order" \
        test "$(requests | sed -n 2,3p | sort | tr '\n' ' ')" = "/log.html /trayeject.html "
    check "no log window shows" not_visible "$LOGWIN"
    check "the status stays the same" area_is "$remote" $STATUS_AREA "$status_c"

    step "road: Close DVD Tray"
    click "$remote" $CLOSE_TRAY
    wait_for 5 "the stand-in sees /log.html and /trayclose.html" has_requests 5
    check "those two, in either order" \
        test "$(requests | sed -n 4,5p | sort | tr '\n' ' ')" = "/log.html /trayclose.html "
    check "the status stays the same" area_is "$remote" $STATUS_AREA "$status_c"

    step "road: Log"
    click "$remote" $LOG_BUTTON
    wait_for 5 "the log window appears" is_visible "$LOGWIN"
    wait_for 5 "the remote rolls up" height_is "$remote" $ROLLED_UP
    read -r _ _ w h <<<"$(geometry "$(visible "$LOGWIN")")"
    check "the log window's inside is 441 x 241 (it is $w x $h)" test "$w x $h" = "441 x 241"
    sleep 0.3
    snap 06-log-window
    check "it shows the page the tray command loaded: no new request" test "$(request_count)" = 5

    step "road: Log brings the log window back from minimised"
    xdotool windowminimize --sync "$(visible "$LOGWIN")" || fatal "xdotool cannot minimise"
    wait_for 5 "the log window is minimised" not_visible "$LOGWIN"
    click "$remote" $ARROW
    wait_for 5 "the remote rolls down" height_is "$remote" $ROLLED_DOWN
    click "$remote" $LOG_BUTTON
    wait_for 5 "the log window comes back" is_visible "$LOGWIN"
    wait_for 5 "... active" test "$(xdotool getactivewindow 2>/dev/null)" = "$(visible "$LOGWIN")"
    wait_for 5 "the remote rolls up" height_is "$remote" $ROLLED_UP
    check "no new request" test "$(request_count)" = 5

    step "road: closing the log window rolls the rolled-up remote down"
    wmctrl -c 'Vek Tavisk Remote v1.5: Tavisk Log' || fatal "wmctrl found no log window"
    wait_for 5 "the log window goes" not_visible "$LOGWIN"
    wait_for 5 "the remote rolls down" height_is "$remote" $ROLLED_DOWN

    step "road: FTP"
    # A file of the PC's to send, with line ends and bytes that a text-mode copy would change.
    printf 'from the PC\r\nline two\n\000\377 end' >"$dir/e2e-upload.txt"
    # For the slow copies: one each way, the console's save.bin to keep through a cancel.
    head -c $((12 << 20)) /dev/urandom >"$STANDIN_ROOT/E/big.bin"
    printf 'the old save' >"$STANDIN_ROOT/E/save.bin"
    head -c $((12 << 20)) /dev/urandom >"$dir/save.bin"
    click "$remote" $FTP_BUTTON
    wait_for 5 "the FTP window appears" is_visible "$FTPWIN"
    ftp=$(visible "$FTPWIN")
    wait_for 5 "the remote rolls up" height_is "$remote" $ROLLED_UP
    wait_for 5 "the stand-in sees the FTP login" grep -q ' ftp login xbox$' "$STANDIN_LOG"
    wait_for 5 "the stand-in sees a listing" grep -q ' ftp \(LIST\|MLSD\|NLST\)' "$STANDIN_LOG"
    sleep 0.3
    snap 07-ftp-window

    step "road: FTP, a file to the PC"
    pick_node "$STANDIN_ADDRESS/r"
    click "$ftp" $COPY_TO_PC
    wait_for 10 "the stand-in sends /readme.txt" grep -q ' ftp sent /readme.txt$' "$STANDIN_LOG"
    wait_for 5 "readme.txt lands in the program's folder" cmp -s "$STANDIN_ROOT/readme.txt" "$dir/readme.txt"
    say "ok: readme.txt arrived whole"

    step "road: FTP, a file to the Xbox"
    click "$ftp" $PC_FILES
    xdotool type --delay 20 e2e-up
    pick_node "$STANDIN_ADDRESS/E"
    click "$ftp" $COPY_TO_XBOX
    # Under a name of its own, then renamed once whole.
    wait_for 10 "the stand-in renames the upload to e2e-upload.txt" \
        grep -q ' ftp RNTO e2e-upload.txt$' "$STANDIN_LOG"
    check "it received the upload under a temporary name in /E" \
        grep -q ' ftp received /E/~tavisk-[0-9a-f]*\.tmp$' "$STANDIN_LOG"
    wait_for 5 "e2e-upload.txt lands whole on the console" \
        cmp -s "$dir/e2e-upload.txt" "$STANDIN_ROOT/E/e2e-upload.txt"
    say "ok: e2e-upload.txt arrived whole"
    sleep 0.3
    snap 08-ftp-after-copies

    step "road: FTP, a slow copy to the PC, watched"
    pick_node "$STANDIN_ADDRESS/E/big"
    click "$ftp" $COPY_TO_PC
    wait_for 5 "the progress window appears" is_visible "$COPYING"
    sleep 0.5
    snap 08a-copying
    # A second click on Copy To PC and one on the remote's arrow: dropped, never replayed.
    click "$ftp" $COPY_TO_PC
    click "$remote" $ARROW
    check "the copy still runs after them" is_visible "$COPYING"
    wait_for 20 "the progress window goes" not_visible "$COPYING"
    wait_for 5 "big.bin lands whole" cmp -s "$STANDIN_ROOT/E/big.bin" "$dir/big.bin"
    sleep 0.5
    check "the stand-in sent big.bin once ($(grep -c ' ftp RETR big.bin$' "$STANDIN_LOG") times)" \
        test "$(grep -c ' ftp RETR big.bin$' "$STANDIN_LOG")" = 1
    check "the remote stays rolled up" height_is "$remote" $ROLLED_UP
    check "no message box came up" test "$(xdotool search --onlyvisible --name "$REMOTE" | wc -l)" = 1

    step "road: FTP, a slow copy to the Xbox, cancelled"
    click "$ftp" $PC_FILES
    xdotool type --delay 20 save
    pick_node "$STANDIN_ADDRESS/E"
    click "$ftp" $COPY_TO_XBOX
    wait_for 5 "the progress window appears" is_visible "$COPYING"
    sleep 0.3
    click "$(visible "$COPYING")" $CANCEL
    t0=$(now_ns)
    wait_for 5 "the progress window goes" not_visible "$COPYING"
    TIMINGS+=("Cancel of an upload, click to the progress window gone: $(ms_since "$t0") ms")
    check "no message box came up" test "$(xdotool search --onlyvisible --name "$REMOTE" | wc -l)" = 1
    check "the server was told to abort" grep -q ' ftp ABOR$' "$STANDIN_LOG"
    check "the console's save.bin is as it was" test "$(cat "$STANDIN_ROOT/E/save.bin")" = "the old save"
    wait_for 5 "no temporary file is left on the console" no_temporary "$STANDIN_ROOT/E"

    step "road: FTP, three PC files chosen by click and Shift+click, copied as one job"
    # Made while the window is open: the PC list shows them by itself.
    for f in trio-a trio-b trio-c; do printf '%s\n' "$f" >"$dir/$f.txt"; done
    mkdir -p "$dir/e2e-folder/inner" && printf 'x' >"$dir/e2e-folder/x.txt" &&
        head -c 100000 /dev/urandom >"$dir/e2e-folder/inner/y.bin"
    sleep 1
    click "$ftp" $PC_FILES
    xdotool type --delay 20 trio-a
    sleep 0.3
    # The list sorts by name, so trio-b and trio-c are the two rows under trio-a's, whose
    # place and height the selection shows.
    local top bottom row
    read -r top bottom <<<"$(marked_rows "$ftp" $FILES_AREA)"
    [ -n "$top" ] || fatal "no row of the PC files is marked after typing trio-a"
    row=$((bottom - top + 1))
    say "trio-a's row: $top to $bottom, $row px high"
    pick_node "$STANDIN_ADDRESS/E"
    click "$ftp" 260 $((top + row / 2))
    xdotool keydown shift && click "$ftp" 260 $((top + 2 * row + row / 2)) && xdotool keyup shift
    sleep 0.3
    snap 08b-three-files
    check "three rows are marked, trio-a's and the two under it" \
        test "$(marked_rows "$ftp" $FILES_AREA)" = "$top $((top + 3 * row - 1))"
    click "$ftp" $COPY_TO_XBOX
    for f in trio-a trio-b trio-c; do
        wait_for 10 "$f.txt lands whole on the console" cmp -s "$dir/$f.txt" "$STANDIN_ROOT/E/$f.txt"
    done
    check "no message box came up" test "$(xdotool search --onlyvisible --name "$REMOTE" | wc -l)" = 1
    wait_for 5 "no temporary file is left on the console" no_temporary "$STANDIN_ROOT/E"

    step "road: FTP, a PC folder to the console by Dir1's menu from the keyboard"
    # The root is the first row: a search typed from it would skip it for the next match.
    click "$ftp" $TREE_BLANK
    xdotool key Home space
    sleep 0.5
    click "$ftp" $PC_FOLDERS
    sleep 0.5
    xdotool type --delay 20 e2e-folder
    sleep 0.5
    # The pointer off the menu, so that the keys alone choose in it.
    xdotool mousemove --window "$ftp" 480 20
    xdotool key shift+F10
    sleep 1
    snap 08c-dir1-menu
    xdotool key Down Return
    wait_for 10 "the folder lands whole on the console" \
        cmp -s "$dir/e2e-folder/inner/y.bin" "$STANDIN_ROOT/e2e-folder/inner/y.bin"
    check "its other file too" cmp -s "$dir/e2e-folder/x.txt" "$STANDIN_ROOT/e2e-folder/x.txt"
    sleep 0.3
    snap 08d-ftp-after-folder

    step "road: FTP, the folder deleted from the keyboard"
    pick_node "$STANDIN_ADDRESS/e2e-folder"
    sleep 0.5
    xdotool key Delete
    wait_for 5 "the question comes up" \
        test "$(xdotool search --onlyvisible --name "$REMOTE" | wc -l)" = 2
    snap 08e-delete-question
    xdotool key Return
    wait_for 10 "the folder is gone from the console" test ! -e "$STANDIN_ROOT/e2e-folder"
    check "the files beside it stay" test -e "$STANDIN_ROOT/E/trio-a.txt"

    step "road: FTP, a PC folder dragged onto a console folder"
    local from to target
    pick_node "$STANDIN_ADDRESS/E"
    sleep 0.3
    read -r top bottom <<<"$(marked_rows "$ftp" $TREE_AREA)"
    [ -n "$top" ] || fatal "no node of the tree is marked after picking /E"
    target=$(((top + bottom) / 2))
    click "$ftp" $PC_FOLDERS
    xdotool type --delay 20 e2e-folder
    sleep 0.5
    read -r top bottom <<<"$(marked_rows "$ftp" $FOLDERS_AREA)"
    [ -n "$top" ] || fatal "no row of the PC folders is marked after typing e2e-folder"
    from=$(((top + bottom) / 2))
    say "e2e-folder's row at $from, /E's node at $target"
    # Past the drag distance first, then on in steps: the drop follows motion, not a jump.
    xdotool mousemove --window "$ftp" 150 "$from" mousedown 1
    for to in 2 4 8 12 16; do
        xdotool mousemove --window "$ftp" $((150 + to)) $((from - to)); sleep 0.05
    done
    local rise=$((from - 16 - target))
    for to in 1 2 3 4 5 6 7 8; do
        xdotool mousemove --window "$ftp" $((166 - 46 * to / 8)) $((from - 16 - rise * to / 8))
        sleep 0.05
    done
    xdotool mousemove --window "$ftp" 121 "$target"; sleep 0.2
    xdotool mousemove --window "$ftp" 120 "$target"; sleep 0.3
    snap 08f-drag-over-E
    xdotool mouseup 1
    wait_for 10 "the dragged folder lands whole in /E" \
        cmp -s "$dir/e2e-folder/inner/y.bin" "$STANDIN_ROOT/E/e2e-folder/inner/y.bin"
    check "its other file too" cmp -s "$dir/e2e-folder/x.txt" "$STANDIN_ROOT/E/e2e-folder/x.txt"
    check "nothing went to the console's top folder" test ! -e "$STANDIN_ROOT/e2e-folder"
    wait_for 5 "no temporary file is left in /E" no_temporary "$STANDIN_ROOT/E"
    sleep 0.5
    snap 08g-ftp-after-drag

    step "road: FTP, the dragged folder deleted from the keyboard"
    pick_node "$STANDIN_ADDRESS/E/e2e-folder"
    sleep 0.5
    xdotool key Delete
    wait_for 5 "the question comes up" \
        test "$(xdotool search --onlyvisible --name "$REMOTE" | wc -l)" = 2
    xdotool key Return
    wait_for 10 "the folder is gone from /E" test ! -e "$STANDIN_ROOT/E/e2e-folder"
    check "the files beside it stay" test -e "$STANDIN_ROOT/E/trio-a.txt"
    check "the PC's folder stays" cmp -s "$dir/e2e-folder/x.txt" <(printf x)

    step "road: Reboot Xbox with the FTP window open"
    click "$remote" $ARROW
    wait_for 5 "the remote rolls down" height_is "$remote" $ROLLED_DOWN
    click "$remote" $REBOOT
    wait_for 5 "the stand-in sees /reboot.html" has_requests 6
    check "the sixth request is /reboot.html" test "$(requests | sed -n 6p)" = /reboot.html
    # The lost connection closes the FTP window, whose close rolls the remote up.
    wait_for 5 "the FTP window goes" not_visible "$FTPWIN"
    wait_for 5 "the remote rolls up" height_is "$remote" $ROLLED_UP
    click "$remote" $ARROW
    wait_for 5 "the remote rolls down" height_is "$remote" $ROLLED_DOWN
    poll 3 area_is "$remote" $STATUS_AREA "$status_nc" || {
        save_area "$remote" $STATUS_AREA status-after-reboot
        fatal "the status text is not back to the first \"Not Connected\" within 3 s"
    }
    say "ok: the status text is back to the first \"Not Connected\""
    import -window "$remote" "$ART/09-remote-after-reboot.png"

    step "road: once the console is back, commands still send nothing"
    wait_for 10 "the stand-in's web server is up again" grep -q ' http up$' "$STANDIN_LOG"
    click "$remote" $OPEN_TRAY && click "$remote" $SHUTDOWN && click "$remote" $REBOOT &&
        click "$remote" $FTP_BUTTON
    sleep 0.7
    check "no further request (the stand-in saw $(request_count))" test "$(request_count)" = 6
    check "no FTP window opened" not_visible "$FTPWIN"

    step "road: Skin, Wooden, Apply"
    save_area "$remote" $TITLE_AREA title-aquatic
    local area
    local -A aquatic=()
    for area in $PICTURE_AREAS; do aquatic[$area]=$(area_hash "$remote" "${area#*=}"); done
    click "$remote" $SKIN_BUTTON
    wait_for 5 "the skin chooser appears" is_visible "$CHOOSER"
    wait_for 5 "the remote rolls up" height_is "$remote" $ROLLED_UP
    chooser=$(visible "$CHOOSER")
    wait_for 5 "the chooser with its frame is centred" centred "$chooser"
    sleep 0.2
    snap 10-skin-chooser
    # Open the drop-down with its arrow and take the entry after "Aquatic".
    below_combo=$(area_hash "$chooser" $BELOW_COMBO)
    click "$chooser" $COMBO_ARROW
    wait_change 5 "$chooser" $BELOW_COMBO "$below_combo" >/dev/null ||
        fatal "the drop-down list does not open"
    xdotool key Down Return
    wait_for 5 "the drop-down list closes" area_is "$chooser" $BELOW_COMBO "$below_combo"
    import -window "$chooser" "$ART/11-skin-chooser-wooden.png"
    click "$chooser" $APPLY
    wait_for 5 "the chooser goes" not_visible "$CHOOSER"
    check "record 7 holds 1, records 1-6 unchanged" \
        ip_dat_holds "$dir/ip.dat" "$STANDIN_ADDRESS" "$STANDIN_USER" 1
    wait_for 5 "the remote rolls down again" height_is "$remote" $ROLLED_DOWN
    xdotool mousemove --window "$remote" 93 40
    sleep 0.2
    import -window "$remote" "$ART/12-remote-wooden.png"
    save_area "$remote" $TITLE_AREA title-wooden
    check "the title now has the same text in white" \
        test "$(ink "$remote" $TITLE_AREA white | cut -d' ' -f1)" = "$title_ink"
    check "the status text too" test "$(ink "$remote" $STATUS_AREA white)" = "$nc_ink $nc_width"
    for area in $PICTURE_AREAS; do
        check "another picture: ${area%%=*}" area_is_not "$remote" "${area#*=}" "${aquatic[$area]}"
    done

    step "road: the arrow rolls the remote up"
    click "$remote" $ARROW
    wait_for 5 "the remote rolls up to $ROLLED_UP px" height_is "$remote" $ROLLED_UP
    check "the arrow shows its first picture again" area_is "$remote" $ARROW_AREA "$arrow_up"
    snap 13-remote-wooden-rolled-up

    step "road: the cross closes the program"
    click "$remote" $CROSS
    wait_for 5 "the program ends" program_ended
    check "the program ended with status 0" test "$(program_status)" = 0
    check "no window of it is left" not_visible 'Tavisk'
    check "the stand-in saw six requests in all (it saw $(request_count))" test "$(request_count)" = 6
}

is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
ftp_logins_at_least() { [ "$(grep -c ' ftp login xbox$' "$STANDIN_LOG")" -ge "$1" ]; }

# stacked_top WINDOW: the window is the top of the window manager's stacking order.
stacked_top() {
    xprop -root _NET_CLIENT_LIST_STACKING | awk '{ print $NF }' |
        grep -qi "^0x0*$(printf '%x' "$1")$"
}

# The keyboard alone, from a fresh folder: the dialog; a second start, which brings the remote
# forward rolled down and ends; Connect and Open DVD Tray by Tab, Space and Enter; a file from
# the FTP window by Enter, Tab and Enter; the Wooden skin; the cross. Screenshots of the focus
# mark on both skins.
keyboard_run() {
    local dir=$WORK/keys dialog remote ftp first_pid second_rc base t0 plain
    printf 'typed at the keyboard\n' >"$STANDIN_ROOT/E/keys.txt"

    step "keys: the dialog"
    start_program "$dir" program-keys
    first_pid=$PROGRAM_PID
    wait_for 10 "the configuration dialog appears" is_visible "$DIALOG"
    dialog=$(visible "$DIALOG")
    activate "$dialog" || fatal "the window manager does not activate the dialog"
    xdotool type --delay 30 127 && xdotool key Tab && xdotool type 0 && xdotool key Tab &&
        xdotool type 0 && xdotool key Tab && xdotool type 2 && xdotool key Tab &&
        xdotool type --delay 30 "$STANDIN_USER" && xdotool key Tab &&
        xdotool type --delay 30 "$STANDIN_PASSWORD" && xdotool key Return ||
        fatal "xdotool cannot type"
    wait_for 10 "the remote appears" is_visible "$REMOTE"
    remote=$(visible "$REMOTE")
    check "the remote comes up rolled up" height_is "$remote" $ROLLED_UP

    step "keys: a second start brings the remote forward"
    t0=$(now_ns)
    (cd "$dir" && exec timeout 10 ./tavisk-remote) >"$ART/program-second.log" 2>&1
    second_rc=$?
    TIMINGS+=("second start, run to its end: $(ms_since "$t0") ms")
    check "the second copy ends with status 0 (it ended with $second_rc)" test "$second_rc" = 0
    wait_for 5 "the remote rolls down" height_is "$remote" $ROLLED_DOWN
    check "one remote on the screen ($(xdotool search --onlyvisible --name "$REMOTE" | wc -l))" \
        test "$(xdotool search --onlyvisible --name "$REMOTE" | wc -l)" = 1
    check "the first copy runs on" kill -0 "$first_pid"
    check "the remote is the top window" stacked_top "$remote"
    wait_for 5 "... and the active one" is_active "$remote"
    snap 20-second-start

    step "keys: focus the remote, Tab to Connect, Space"
    base=$(request_count)
    plain=$(area_hash "$remote" 169x23+8+88)
    click "$remote" 60 9
    xdotool key Tab Tab space
    wait_for 5 "the stand-in sees GET /status.html" has_requests $((base + 1))
    check "that request is /status.html" test "$(requests | sed -n "$((base + 1))p")" = /status.html

    step "keys: Tab to Open DVD Tray, Enter"
    sleep 0.5 # the status page is in; the buttons enabled
    xdotool key Tab Return
    wait_for 5 "the stand-in sees /log.html and /trayeject.html" has_requests $((base + 3))
    sleep 0.5
    check "/trayeject.html once ($(requests | tail -n +$((base + 1)) | grep -c '^/trayeject.html$'))" \
        test "$(requests | tail -n +$((base + 1)) | grep -c '^/trayeject.html$')" = 1
    check "no further request" test "$(request_count)" = $((base + 3))
    check "the focused Open DVD Tray shows the focus mark" area_is_not "$remote" 169x23+8+88 "$plain"
    import -window "$remote" "$ART/21-focus-mark-aquatic.png"

    step "keys: the FTP window, a folder opened with Enter, a file copied with Tab and Enter"
    xdotool key Tab Tab Tab Tab Tab Return
    wait_for 5 "the FTP window appears" is_visible "$FTPWIN"
    ftp=$(visible "$FTPWIN")
    wait_for 5 "the remote rolls up" height_is "$remote" $ROLLED_UP
    wait_for 5 "the FTP window is active" is_active "$ftp"
    wait_for 5 "the stand-in sees the FTP login" ftp_logins_at_least 2
    sleep 0.5
    # The focus starts in the console tree; its own search picks a node as it is typed.
    xdotool key Home && xdotool type --delay 1 "$STANDIN_ADDRESS/E" && sleep 0.6
    xdotool key Return
    wait_for 5 "the stand-in lists /E" grep -q ' ftp CWD /E$' "$STANDIN_LOG"
    sleep 0.5
    xdotool type --delay 1 "$STANDIN_ADDRESS/E/keys" && sleep 0.6
    snap 22-ftp-keys
    xdotool key Tab Return
    wait_for 10 "keys.txt lands in the program's folder" cmp -s "$STANDIN_ROOT/E/keys.txt" "$dir/keys.txt"
    say "ok: keys.txt arrived whole"
    wmctrl -c 'Vek Tavisk Remote v1.5: FTP' || fatal "wmctrl found no FTP window"
    wait_for 5 "the FTP window goes" not_visible "$FTPWIN"
    wait_for 5 "the remote rolls down" height_is "$remote" $ROLLED_DOWN

    step "keys: Skin, Wooden, Enter"
    click "$remote" 60 9
    xdotool key Tab Return # the focus is back on FTP; Skin is next
    wait_for 5 "the skin chooser appears" is_visible "$CHOOSER"
    wait_for 5 "the chooser is active" is_active "$(visible "$CHOOSER")"
    wait_for 5 "the remote rolls up" height_is "$remote" $ROLLED_UP
    xdotool key ctrl+a && xdotool type Wooden && xdotool key Return
    wait_for 5 "the chooser goes" not_visible "$CHOOSER"
    wait_for 5 "the remote rolls down again" height_is "$remote" $ROLLED_DOWN
    check "record 7 holds 1" ip_dat_holds "$dir/ip.dat" "$STANDIN_ADDRESS" "$STANDIN_USER" 1
    click "$remote" 60 9
    xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
    sleep 0.2
    import -window "$remote" "$ART/23-focus-mark-wooden.png"

    step "keys: Shift+Tab to the cross, Space"
    xdotool key shift+Tab shift+Tab space
    wait_for 5 "the program ends" program_ended
    check "the program ended with status 0" test "$(program_status)" = 0
}

inside() {
    PROGRAM=$1 ART=$2 WORK=$3
    TIMINGS=()
    trap '[ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null' EXIT
    export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8
    closebox_run
    road_run
    keyboard_run
    printf '%s\n' "${TIMINGS[@]}" >"$ART/timings.txt"
    say "timings:"; sed 's/^/    /' "$ART/timings.txt"
    [ "$FAILED" = 0 ] || { dump_state; exit 1; }
}

# ============================================================================================
# Outside: the display, the window manager, then into the sandbox.
# ============================================================================================
XVFB_PID="" OPENBOX_PID="" OUTER_WORK="" SANDBOX_PID=""

outside_cleanup() {
    local p
    # The sandbox stops everything inside it on TERM.
    if [ -n "$SANDBOX_PID" ]; then
        kill "$SANDBOX_PID" 2>/dev/null
        wait "$SANDBOX_PID" 2>/dev/null
    fi
    for p in $OPENBOX_PID $XVFB_PID; do kill "$p" 2>/dev/null; done
    for p in $OPENBOX_PID $XVFB_PID; do wait "$p" 2>/dev/null; done
    [ -n "$OUTER_WORK" ] && rm -rf "$OUTER_WORK"
}

skip_or_fail() {
    if [ -n "${CI-}" ] || [ -n "${TAVISK_TESTS_REQUIRED-}" ] || [ -n "${TAVISK_E2E_REQUIRED-}" ]; then
        say "FAIL: $* (required here: CI, TAVISK_TESTS_REQUIRED or TAVISK_E2E_REQUIRED is set)"
        exit 1
    fi
    say "SKIPPED: $*"
    exit $SKIP
}

start_display() {
    local n tries ready=$OUTER_WORK/display
    for n in $(seq 60 99); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        # Xvfb writes the number only once the display is its own: another test may have
        # started one on the same number meanwhile.
        : >"$ready"
        Xvfb ":$n" -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$ready" \
            >"$ART/xvfb.log" 2>&1 &
        XVFB_PID=$!
        tries=0
        until [ "$(cat "$ready")" = "$n" ]; do
            tries=$((tries + 1))
            kill -0 "$XVFB_PID" 2>/dev/null || { wait "$XVFB_PID"; XVFB_PID=; continue 2; }
            [ $tries -lt 200 ] || { say "FAIL: Xvfb :$n did not come up"; cat "$ART/xvfb.log"; exit 1; }
            sleep 0.05
        done
        export DISPLAY=:$n
        return 0
    done
    say "FAIL: no free display number from :60 to :99"
    exit 1
}

outside() {
    [ $# = 2 ] || { echo "usage: $0 PROGRAM ARTIFACT_DIR" >&2; exit 2; }
    local program art tool
    program=$(readlink -f "$1") art=$2
    [ -x "$program" ] || { say "FAIL: no program at $1"; exit 1; }
    for tool in Xvfb openbox xdotool; do
        command -v $tool >/dev/null || skip_or_fail "$tool is missing (apt-get install xvfb openbox xdotool)"
    done
    for tool in import convert wmctrl xwininfo xprop secret-tool; do
        command -v $tool >/dev/null ||
            { say "FAIL: $tool is missing (packages: imagemagick wmctrl x11-utils libsecret-tools)"; exit 1; }
    done
    unshare -rn true 2>/dev/null || skip_or_fail "no user and network namespace can be made here"
    # Short downtime after a reboot, so that a request sent once the console is back would show;
    # a rate limit on FTP, so that a copy lasts long enough to be watched and cancelled.
    beside_standin "$SELF" "$program" "$art" --down-seconds 1 --ftp-rate "$FTP_RATE"
}

# Generous parts of the FTP window around each list, wherever the menu bar's height puts them.
TREE_AREA=380x125+60+35
FOLDERS_AREA=120x105+60+215
FILES_AREA=230x135+205+195

# marked_rows WINDOW GEOMETRY: "TOP BOTTOM" in the window of the rows of the area painted in
# the selection's blue (a gradient; text and icons over it leave gaps, not the edges); nothing when
# none are.
marked_rows() {
    local left top
    left=${2#*+} top=${left#*+}
    import -window "$1" -crop "$2" +repage "$WORK/marked.png" 2>/dev/null || return 1
    convert "$WORK/marked.png" txt:- | awk -v top="$top" '
        function digit(c) { return index("0123456789ABCDEF", c) - 1 }
        function byte(h) { return digit(substr(h, 1, 1)) * 16 + digit(substr(h, 2, 1)) }
        $3 ~ /^#[0-9A-F]+$/ && length($3) == 7 {
            r = byte(substr($3, 2)); g = byte(substr($3, 4)); b = byte(substr($3, 6))
            if (r < 80 && g > 100 && g < 170 && b > 150) { split($1, p, "[,:]"); n[p[2]]++ }
        }
        END { for (y in n) if (n[y] >= 40) { if (first == "" || y + 0 < first) first = y + 0
                                               if (y + 0 > last) last = y + 0 }
              if (first != "") print first + top, last + top }'
}

# pick_node TEXT: selects the server tree's node whose text starts with TEXT, by the tree's own
# search as a person types. From the root, and the keys in one burst: the search starts over when
# a key comes more than 0.4 s after the one before, which a busy moment (a sanitizer build, a
# loaded machine) between keys typed at a person's pace can make.
pick_node() {
    click "$ftp" $TREE_BLANK
    xdotool key Home
    xdotool type --delay 1 "$1"
    # The Shift of a capital typed would extend the selection: Space makes it the node alone.
    xdotool key space
}

# beside_standin SCRIPT SUBJECT ARTIFACT_DIR [SANDBOX_OPTION...]: runs
# "SCRIPT --inside SUBJECT ART WORK" under a display of its own and openbox, in the sandbox
# beside the stand-in; exits 1 when it fails.
beside_standin() {
    local script=$1 subject=$2 art=$3 rc started
    shift 3
    started=$(now_ns)
    mkdir -p "$art" || { say "FAIL: cannot make $art"; exit 1; }
    ART=$(readlink -f "$art")
    rm -f "$ART"/*.png "$ART"/*.log "$ART"/*.txt
    OUTER_WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavisk-e2e.XXXXXX") || exit 1
    chmod 755 "$OUTER_WORK"
    trap outside_cleanup EXIT
    trap 'say "interrupted"; exit 143' TERM HUP
    trap 'say "interrupted"; exit 130' INT

    start_display
    say "display $DISPLAY; screenshots and logs in $ART"
    openbox --sm-disable >"$ART/openbox.log" 2>&1 &
    OPENBOX_PID=$!
    poll 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
        { say "FAIL: openbox did not come up"; cat "$ART/openbox.log"; exit 1; }

    # In the background: a signal's handler would only run once a foreground child ended.
    "$TOOLS/in-sandbox.sh" --quiet "$@" --log "$ART/standin.log" -- \
        bash "$script" --inside "$subject" "$ART" "$OUTER_WORK" 0</dev/null &
    SANDBOX_PID=$!
    wait "$SANDBOX_PID"
    rc=$?
    SANDBOX_PID=
    [ $rc = 125 ] && say "FAIL: the sandbox could not be set up (see above)"
    say "run time $(($(ms_since "$started") / 1000)) s"
    [ $rc = 0 ] && say "passed" || say "failed (status $rc); screenshots in $ART"
    [ $rc = 0 ] || exit 1
}

# Sourced (by the Windows road), it only lends its helpers.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

if [ "${1-}" = --inside ]; then
    shift
    inside "$@"
else
    outside "$@"
fi
