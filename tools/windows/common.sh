# Sourced by the Windows scripts.

TAVISK_WINDOWS_BUILD_PACKAGES="g++-mingw-w64-x86-64-posix ninja-build cmake qt6-base-dev qt6-base-dev-tools dpkg-dev zip unzip"
TAVISK_WINDOWS_TEST_PACKAGES="wine wine64 fonts-wine fonts-liberation xvfb xauth xdotool openbox x11-utils imagemagick wmctrl dbus gnome-keyring iproute2 util-linux python3 python3-pyftpdlib"

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# Runs a step and prints how long it took; gives the step's status. Not "|| rc=$?": that would
# switch errexit off inside the step, and a failed command would go unnoticed there.
timed() {
    local name=$1 start=$SECONDS rc=0
    shift
    echo "== $name"
    "$@"
    rc=$?
    echo "== $name: $((SECONDS - start)) s$([ $rc -eq 0 ] || echo ", FAILED ($rc)")"
    return $rc
}

# The Windows form of a Unix path, as Wine's Z: drive shows it.
winpath() {
    local p
    p=$(readlink -m "$1")
    printf 'Z:%s' "${p//\//\\}"
}

# Wine's own fonts (Debian's fonts-wine: Tahoma, MS Sans Serif and the rest Windows ships) in
# the prefix's Fonts folder, where the system looks for them as Windows does; without them a
# prefix has only the Linux faces, and what it draws is not what Windows shows.
wine_fonts() {
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    wine_font_smoothing
}

# Windows smooths text out of the box (ClearType, RGB stripes); a Wine prefix draws it bare, and
# one-pixel stems such as the I's can vanish. The values are those of a fresh Windows.
wine_font_smoothing() {
    local key='HKCU\Control Panel\Desktop'
    wine reg add "$key" /v FontSmoothing /t REG_SZ /d 2 /f >/dev/null 2>&1
    wine reg add "$key" /v FontSmoothingType /t REG_DWORD /d 2 /f >/dev/null 2>&1
    wine reg add "$key" /v FontSmoothingGamma /t REG_DWORD /d 1400 /f >/dev/null 2>&1
    wine reg add "$key" /v FontSmoothingOrientation /t REG_DWORD /d 1 /f >/dev/null 2>&1
    wineserver -w
}

# A fresh Wine prefix inside work: no Mono or Gecko prompts, no debug noise, Wine's fonts. Qt
# settings only reach the program with a WINE prefix.
wine_prefix() {
    export WINEPREFIX=$1/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEQT_QPA_PLATFORM=${WINEQT_QPA_PLATFORM-offscreen}
    mkdir -p "$WINEPREFIX"
    wineboot -i >"$1/wineboot.log" 2>&1
    wineserver -w
    wine_fonts
}
