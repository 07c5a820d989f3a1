#!/usr/bin/env bash
# Renders every window of the Windows build under Wine, on a display of its own, at each DPI
# given (default 96 and 144), into build-windows/renders/DPI/: the windows as PNG, labels.txt
# (each caption against its box) and the system's message boxes as the screen shows them.
# Wine's own fonts in a fresh prefix, as the Windows tests have them. Needs build-windows
# (tools/windows/build.sh).
#   tools/windows/render.sh [DPI...]
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
. tools/packages.sh
. tools/windows/common.sh

[ -f build-windows/render-windows.exe ] || { echo "$0: build first (tools/windows/build.sh)" >&2; exit 2; }
ensure_packages $TAVISK_WINDOWS_TEST_PACKAGES
dpis=("$@")
[ ${#dpis[@]} -gt 0 ] || dpis=(96 144)

render_at() {
    local dpi=$1 out=$ROOT/build-windows/renders/$1 work display=:$((90 + RANDOM % 100))
    work=$(mktemp -d)
    rm -rf "$out"
    mkdir -p "$out"
    cp -r build-windows/tavisk-remote-windows "$work/program"
    cp build-windows/render-windows.exe "$work/program/"
    Xvfb "$display" -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
    local xvfb=$!
    export DISPLAY=$display
    # The real platform, not the offscreen one: it alone scales by the screen's DPI.
    WINEQT_QPA_PLATFORM='' wine_prefix "$work"
    unset WINEQT_QPA_PLATFORM
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
        /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wineserver -w
    (cd "$work/program" && wine render-windows.exe "$(winpath "$out")" --boxes) \
        >"$out/render.log" 2>&1 &
    local program=$!
    local n=1 box
    while kill -0 $program 2>/dev/null; do
        if [ -f "$out/box-$n.ready" ]; then
            sleep 2
            # The newest window of that caption is the box just shown.
            box=$(xdotool search --onlyvisible --name '^Tavisk Remote$' 2>/dev/null | tail -1)
            if [ -n "$box" ]; then
                import -window "$box" "$out/message-box-$n.png"
                xdotool key --window "$box" Return
            fi
            rm -f "$out/box-$n.ready"
            n=$((n + 1))
        fi
        sleep 0.2
    done
    wait $program || echo "render-windows at $dpi DPI: exit $?"
    wineserver -k 2>/dev/null || true
    kill $xvfb 2>/dev/null || true
    rm -rf "$work"
    echo "$dpi DPI: $(ls "$out"/*.png | wc -l) pictures in $out; $(grep -c clipped "$out/labels.txt" || true) captions clipped"
}

for dpi in "${dpis[@]}"; do
    render_at "$dpi"
done
