#!/bin/bash
# Checks tools/demo.sh end to end with a fake program in place of
# tavisk-remote: the fake runs from the demo folder and reports what it can
# reach (its ip.dat, the stand-in's pages and FTP, the display, the keyring).
# Starts an Xvfb display of its own unless DISPLAY is set. As root it runs
# the demo a second time as the user nobody.
# Usage: tools/console-standin/demo-check.sh   (needs xvfb, x11-utils, curl,
# libsecret-tools besides what the demo needs)
set -u

TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WORK=$(mktemp -d /tmp/demo-check.XXXXXX)
chmod 755 "$WORK"
XVFB=
failures=0

cleanup() {
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

if [ -z "${DISPLAY-}" ]; then
    for n in $(seq 70 99); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB=$!
    for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=:$n
fi

# The fake program: what the real one needs, checked from where it runs.
cat >"$WORK/fake-program" <<'EOF'
#!/bin/bash
here=$(dirname "$(readlink -f "$0")")
out=$here/probe.out
{
    echo "dir=$here"
    echo "ipdat=$(od -An -tx1 -v "$here/ip.dat" | tr -d ' \n')"
    echo "links=$(ip -o link | awk -F': ' '{print $2}' | tr '\n' ' ')"
    echo "title=$(curl -s --max-time 3 http://127.0.0.2/status.html | sed -n 's:.*<title>\(.*\)</title>.*:\1:p')"
    echo "ftp=$(curl -s --max-time 5 --user xbox:xbox ftp://127.0.0.2/ | awk '{print $NF}' | tr '\n' ' ')"
    xdpyinfo >/dev/null 2>&1 && echo "display=ok" || echo "display=fail"
    printf pw | secret-tool store --label=demo-check app demo-check 2>/dev/null
    echo "secret=$(secret-tool lookup app demo-check 2>/dev/null)"
} >"$out" 2>&1
EOF
chmod 755 "$WORK/fake-program"

# Expected ip.dat: records 1-6, each a 2-byte length, the text, zero filler.
expected_ipdat=$(/usr/bin/python3 -c '
import struct
print(b"".join(struct.pack("<H", len(t)) + t.encode() + bytes(126 - len(t))
      for t in ["127", "0", "0", "2", "xbox", ""]).hex())')

run_demo() {  # $1: label, then the command prefix to run as
    local label=$1 build=$WORK/build-$1
    shift
    mkdir -p "$build"
    cp "$WORK/fake-program" "$build/tavisk-remote"
    # A skin chosen earlier (record 7) must survive the demo's ip.dat.
    head -c 896 /dev/zero >"$build/skin1.dat"
    printf '\001\000' | dd of="$build/skin1.dat" bs=1 seek=768 conv=notrunc 2>/dev/null
    mkdir -p "$build/demo" && cp "$build/skin1.dat" "$build/demo/ip.dat"
    [ "$label" = nobody ] && chown -R nobody "$build"
    "$@" "$TOOLS/demo.sh" "$build" >"$WORK/demo-$label.out" 2>&1
    local rc=$? out=$build/demo/probe.out
    [ $rc = 0 ] && pass "$label: demo ran" || { fail "$label: demo exit $rc"; cat "$WORK/demo-$label.out"; }
    [ -f "$out" ] || { fail "$label: the program did not run"; return; }
    grep -qx "dir=$build/demo" "$out" && pass "$label: program runs from the demo folder" || fail "$label: $(grep dir= "$out")"
    local ipdat
    ipdat=$(sed -n 's/^ipdat=//p' "$out")
    [ "${ipdat:0:1536}" = "$expected_ipdat" ] && pass "$label: ip.dat records 1-6" || fail "$label: ip.dat $ipdat"
    [ "${ipdat:1536:4}" = 0100 ] && [ ${#ipdat} = 1792 ] && pass "$label: record 7 kept" || fail "$label: record 7 lost"
    grep -qx 'links=lo ' "$out" && pass "$label: only a loopback inside" || fail "$label: $(grep links= "$out")"
    grep -qx 'title=Tavisk dashboard - Status' "$out" && pass "$label: status page on 127.0.0.2:80" || fail "$label: $(grep title= "$out")"
    grep -qx 'ftp=C E F readme.txt ' "$out" && pass "$label: FTP on 127.0.0.2:21" || fail "$label: $(grep ftp= "$out")"
    grep -qx 'display=ok' "$out" && pass "$label: display $DISPLAY reachable" || fail "$label: display"
    grep -qx 'secret=pw' "$out" && pass "$label: keyring stores a secret" || fail "$label: $(grep secret= "$out")"
    [ -f "$build/demo/keyring/keyrings/login.keyring" ] && pass "$label: keyring kept in the demo folder" \
        || fail "$label: no keyring in the demo folder"
    grep -q 'http GET /status.html' "$build/demo/console.log" && pass "$label: console.log has the requests" \
        || fail "$label: console.log"
    grep -q 'Password      xbox        ' "$WORK/demo-$label.out" && pass "$label: tells the password" || fail "$label: no password hint"
    # The keyring and its password survive into a second run.
    "$@" "$TOOLS/demo.sh" "$build" bash -c 'secret-tool lookup app demo-check >probe2.out' >/dev/null 2>&1
    [ "$(cat "$build/demo/probe2.out" 2>/dev/null)" = pw ] && pass "$label: a second run finds the stored secret" \
        || fail "$label: second run lost the secret"
}

run_demo root env
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
    run_demo nobody runuser -u nobody --
fi

leftover=$(ps -eo args | grep -E "standin\.py" | grep -c "$WORK")
[ "$leftover" = 0 ] && pass "nothing left running" || fail "$leftover processes left running"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
