#!/bin/sh
# Quick check of the console stand-in: starts it on 127.0.0.3 with high ports,
# asks it for every page and a few FTP things with curl, and stops it.
# Usage: tools/console-standin/selfcheck.sh   (needs curl and python3-pyftpdlib)
set -u

HERE=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3
ADDR=127.0.0.3
HTTP=${SELFCHECK_HTTP_PORT:-18080}
FTP=${SELFCHECK_FTP_PORT:-18021}
PASV=${SELFCHECK_PASSIVE_PORTS:-18030-18039}
DOWN=2

WORK=$(mktemp -d /tmp/standin-check.XXXXXX)
LOG=$WORK/events.log
ROOT=$WORK/drives
PID=
failures=0

cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Waits up to $2 tenths of a second for the pattern $1 in the event log.
wait_log() {
    n=0
    while ! grep -q -- "$1" "$LOG" 2>/dev/null; do
        n=$((n + 1))
        [ "$n" -gt "$2" ] && return 1
        sleep 0.1
    done
}

title_of() {
    curl -s --max-time 5 "http://$ADDR:$HTTP$1" | sed -n 's:.*<title>\(.*\)</title>.*:\1:p'
}

code_of() {
    curl -s --max-time 5 -o /dev/null -w '%{http_code}' "http://$ADDR:$HTTP$1"
}

# Arguments that must be refused before anything listens.
for bad in "--address 10.0.0.2" "--address 127.0.0.300" "--passive-ports 9-1"; do
    # shellcheck disable=SC2086
    if $PY "$HERE/standin.py" $bad >/dev/null 2>&1; then
        fail "accepted $bad"
    else
        pass "refuses $bad"
    fi
done
mkdir -p "$WORK/full" && touch "$WORK/full/x"
if $PY "$HERE/standin.py" --address $ADDR --http-port "$HTTP" --ftp-port "$FTP" \
        --root "$WORK/full" >/dev/null 2>&1; then
    fail "accepted a --root that is not empty"
else
    pass "refuses a --root that is not empty"
fi

$PY "$HERE/standin.py" --address $ADDR --http-port "$HTTP" --ftp-port "$FTP" \
    --passive-ports "$PASV" --user xbox --password s3cret --root "$ROOT" \
    --log "$LOG" --down-seconds $DOWN >"$WORK/stdout" 2>"$WORK/stderr" &
PID=$!
if ! wait_log ' ready ' 100; then
    echo "FAIL: no ready line"; cat "$WORK/stdout" "$WORK/stderr"; exit 1
fi
pass "ready: $(grep ' ready ' "$LOG")"

# Pages and their titles.
for row in "/status.html|Tavisk dashboard - Status" \
           "/trayeject.html|Tavisk dashboard - Tray Open" \
           "/trayclose.html|Tavisk dashboard - Tray Close" \
           "/log.html|Tavisk dashboard - Log" \
           "/status.html?x=1|Tavisk dashboard - Status"; do
    path=${row%%|*}; want=${row#*|}
    got=$(title_of "$path")
    [ "$got" = "$want" ] && pass "$path is titled \"$want\"" || fail "$path titled \"$got\", want \"$want\""
done
for path in /nothing.html /Status.html /status.htm; do
    [ "$(code_of $path)" = 404 ] && pass "$path is 404" || fail "$path is not 404"
done

# The log page lists what came before it, in order.
curl -s "http://$ADDR:$HTTP/log.html" >"$WORK/log.html"
if tr -d '\n' <"$WORK/log.html" | grep -q '/status.html.*/trayeject.html.*/trayclose.html.*/log.html.*/nothing.html'; then
    pass "log page lists the requests in order"
else
    fail "log page: $(cat "$WORK/log.html")"
fi
grep -q 'DVD tray opened' "$WORK/log.html" && pass "log page names the tray command" || fail "log page lacks the tray action"

# Event lines, one per request.
grep -q 'http GET /trayeject.html HTTP/1.1 -> 200' "$LOG" && pass "event line for /trayeject.html" \
    || fail "no event line for /trayeject.html"
grep -q 'http GET /nothing.html HTTP/1.1 -> 404' "$LOG" && pass "event line for a 404" \
    || fail "no event line for the 404"

# FTP: the drives at the top, a folder, a binary file intact, an upload, a refused login.
curl -s --max-time 10 --user xbox:s3cret "ftp://$ADDR:$FTP/" >"$WORK/list"
for name in C E F readme.txt; do
    grep -q " $name\$" "$WORK/list" && pass "FTP root lists $name" || fail "FTP root lacks $name: $(cat "$WORK/list")"
done
curl -s --max-time 10 --user xbox:s3cret "ftp://$ADDR:$FTP/E/Games/" | grep -q 'Marble Drift' \
    && pass "FTP lists E/Games" || fail "FTP E/Games"
curl -s --max-time 10 --user xbox:s3cret -o "$WORK/got.xbe" "ftp://$ADDR:$FTP/E/Games/Marble%20Drift/default.xbe"
cmp -s "$WORK/got.xbe" "$ROOT/E/Games/Marble Drift/default.xbe" && pass "binary download intact" \
    || fail "download differs"
printf 'upload\r\n' >"$WORK/up.txt"
curl -s --max-time 10 --user xbox:s3cret -T "$WORK/up.txt" "ftp://$ADDR:$FTP/E/Saves/"
cmp -s "$WORK/up.txt" "$ROOT/E/Saves/up.txt" && pass "upload stored under E/Saves" || fail "upload not stored"
wait_log 'ftp received /E/Saves/up.txt' 20 && pass "event line for the upload" || fail "no event for the upload"
if curl -s --max-time 10 --user xbox:wrong "ftp://$ADDR:$FTP/" >/dev/null; then
    fail "wrong password accepted"
else
    pass "wrong password refused"
fi
wait_log 'ftp login refused xbox' 50 && pass "event line for the refused login" || fail "no refused-login event"
grep -q 'ftp PASS \*\*\*\*\*\*' "$LOG" && pass "PASS is logged masked" || fail "PASS not logged"
grep -q 's3cret\|wrong' "$LOG" "$WORK/stdout" && fail "a password reached the log" || pass "no password in the log"

# Reboot: answered, then refused at once, then back after the down time.
[ "$(title_of /reboot.html)" = "Tavisk dashboard - Reboot" ] && pass "/reboot.html answered" || fail "/reboot.html"
[ "$(code_of /status.html)" = 000 ] && pass "refused right after /reboot.html" || fail "still answering after /reboot.html"
# FTP stays up meanwhile.
curl -s --max-time 10 --user xbox:s3cret "ftp://$ADDR:$FTP/" | grep -q readme.txt && pass "FTP answers during the reboot" \
    || fail "FTP gone during the reboot"
wait_log 'http up' $((DOWN * 10 + 30)) || fail "no 'http up' event"
[ "$(title_of /status.html)" = "Tavisk dashboard - Status" ] && pass "status again after $DOWN s" || fail "not back after the reboot"
# The next connection, made the moment the answer is read, is refused already.
verdict=$($PY - "$ADDR" "$HTTP" <<'EOF'
import socket, sys
addr = (sys.argv[1], int(sys.argv[2]))
with socket.create_connection(addr, timeout=5) as s:
    s.sendall(b"GET /poweroff.html HTTP/1.1\r\nHost: x\r\n\r\n")
    answer = b""
    while chunk := s.recv(4096):
        answer += chunk
try:
    socket.create_connection(addr, timeout=5).close()
    print("accepted")
except ConnectionRefusedError:
    print("refused" if b"<title>Tavisk dashboard - Power Off</title>" in answer else "no answer")
EOF
)
[ "$verdict" = refused ] && pass "/poweroff.html answered, then refused at once" || fail "after /poweroff.html: $verdict"

# Every event was its own line in the file as well as on stdout.
if cmp -s "$LOG" "$WORK/stdout"; then pass "stdout and log file agree"; else fail "stdout and log file differ"; fi

kill "$PID"
wait "$PID"; rc=$?
PID=
[ "$rc" = 0 ] && pass "stops on SIGTERM" || fail "exit code $rc on SIGTERM"
[ -f "$ROOT/readme.txt" ] && pass "a given --root stays" || fail "--root was removed"
grep -q 'stopping' "$LOG" || fail "no stopping line"

# Without --root the drives live in a temporary folder that goes at exit.
$PY "$HERE/standin.py" --address $ADDR --http-port "$HTTP" --ftp-port "$FTP" \
    --passive-ports "$PASV" >"$WORK/stdout2" 2>&1 &
PID=$!
n=0; while ! grep -q ' ready ' "$WORK/stdout2"; do n=$((n+1)); [ $n -gt 100 ] && break; sleep 0.1; done
tmproot=$(sed -n 's/.* root=//p' "$WORK/stdout2")
[ -n "$tmproot" ] && [ -f "$tmproot/C/xboxdash.xbe" ] && pass "temporary drives at $tmproot" || fail "no temporary drives"
kill "$PID"; wait "$PID"; PID=
[ -n "$tmproot" ] && [ ! -e "$tmproot" ] && pass "temporary drives removed at exit" || fail "temporary drives left behind"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
