#!/usr/bin/env bash
# Tries the Windows installer under Wine, as a user whom permissions stop (Wine as root would
# write anywhere), in a network namespace with only loopback and a display of its own:
#   tools/windows/installer-check.sh SETUP.EXE
# The installer asks for no elevation; the silent install for this user, its files, Start-menu
# entry and uninstall entry; the installed program, which must keep its settings in
# %APPDATA%\Tavisk Remote though it may write its own folder; the silent uninstall, which must
# leave them there.
# Needs root (the namespace, the user change), wine, Xvfb. Exit 0 passed, 1 failed.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    if [ $# -ne 1 ] || [ ! -f "$1" ]; then
        echo "usage: $0 SETUP.EXE" >&2
        exit 2
    fi
    [ "$(id -u)" -eq 0 ] || { echo "$0: needs root (a network namespace, the user nobody)" >&2; exit 2; }
    for tool in wine wineserver Xvfb setpriv unshare; do
        command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 2; }
    done
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavisk-installer.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    chmod 755 "$scratch"
    cp "$1" "$scratch/setup.exe"
    chown -R nobody:nogroup "$scratch"
    self=$(readlink -f "$0")
    # shellcheck disable=SC2016 # the inner shell expands them
    unshare -n sh -c 'ip link set lo up && exec setpriv --reuid=nobody --regid=nogroup \
        --clear-groups -- env HOME="$1" bash "$2" --inside "$1"' sh "$scratch" "$self"
    exit
fi

scratch=$2
cd "$scratch"
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
failed=0
say() { echo "installer: $*"; }
check() { # DESCRIPTION COMMAND...
    local what=$1 && shift
    if "$@"; then say "ok: $what"; else say "FAIL: $what"; failed=1; fi
}

Xvfb :77 -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:77
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
. "$(dirname "$0")/common.sh"
wine_fonts

drive=$WINEPREFIX/drive_c
profile="$drive/users/nobody"
installed="$profile/AppData/Local/Programs/Tavisk Remote"
menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tavisk Remote.lnk"
appdata="$profile/AppData/Roaming/Tavisk Remote"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavisk Remote'

# Its manifest: whoever runs it, and what the Finish page starts, stays that user.
check "the installer asks for no elevation" grep -a -q 'requestedExecutionLevel level="asInvoker"' setup.exe
check "... and is DPI aware" grep -a -q '">true</dpiAware>' setup.exe

wine setup.exe /S
wineserver -w
for f in tavisk-remote.exe Uninstall.exe Qt6Core.dll platforms/qwindows.dll imageformats/qgif.dll \
    imageformats/qjpeg.dll; do
    check "installed: $f" test -f "$installed/$f"
done
check "a Start-menu entry" test -f "$menu"
check "an uninstall entry" sh -c "wine reg query '$key' /v UninstallString 2>/dev/null | grep -q Uninstall.exe"

wine "C:\\users\\nobody\\AppData\\Local\\Programs\\Tavisk Remote\\tavisk-remote.exe" >program.log 2>&1 &
for _ in $(seq 300); do
    [ -f "$appdata/ip.dat" ] && break
    sleep 0.1
done
check "the program keeps its settings in %APPDATA%\\Tavisk Remote" test -f "$appdata/ip.dat"
check "... and none beside itself" test ! -e "$installed/ip.dat"
wineserver -k 2>/dev/null || true

wine "C:\\users\\nobody\\AppData\\Local\\Programs\\Tavisk Remote\\Uninstall.exe" /S
wineserver -w
check "the uninstaller removes the program's folder" test ! -e "$installed"
check "... the Start-menu entry" test ! -e "$menu"
check "... and the uninstall entry" sh -c "! wine reg query '$key' >/dev/null 2>&1"
check "... and leaves the settings" test -f "$appdata/ip.dat"
[ "$failed" -eq 0 ] && say "passed"
exit "$failed"
