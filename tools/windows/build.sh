#!/usr/bin/env bash
# Cross-builds the program for 64-bit Windows and leaves build-windows/tavisk-remote-windows.zip.
# Builds Qt for mingw once from Debian's own source and keeps it in a cache folder
# (TAVISK_WINDOWS_QT names another prefix). Options: --qt-only stops once Qt is in place.
# TAVISK_WINDOWS_JOBS caps the parallel jobs (default: all cores). Further arguments go to the
# project's cmake configure step.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/packages.sh
. tools/windows/common.sh

qt_only=0
if [ "${1:-}" = --qt-only ]; then
    qt_only=1
    shift
fi
jobs=${TAVISK_WINDOWS_JOBS:-$(nproc)}

QT_VERSION=6.4.2
QT_SOURCE_VERSION=6.4.2+dfsg-10
# The dfsg tarball lacks wintab, sqlite and iaccessible2; -no-direct2d breaks qwindows.dll in 6.4.2.
QT_CONFIGURE_OPTIONS=(-release -shared -xplatform win32-g++ -qt-host-path /usr
    -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-openssl -no-pkg-config
    -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-printsupport
    -no-feature-vulkan -no-feature-tabletevent -no-zstd -qt-zlib -qt-libpng -qt-libjpeg
    -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion)

# The toolchain file lives in the prefix: Qt's own toolchain file loads it again for every project.
mingw_toolchain() {
    cat <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR /usr/bin/x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/x86_64-w64-mingw32-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
TOOLCHAIN
}

qt_key=$( { printf '%s\n' "$QT_SOURCE_VERSION" "${QT_CONFIGURE_OPTIONS[@]}"; mingw_toolchain; } \
    | sha256sum | cut -c1-12)
QT_PREFIX=${TAVISK_WINDOWS_QT:-/var/cache/tavisk-remote/qt-$QT_VERSION-mingw64-$qt_key}

# A deb-src entry beside Debian's deb entry, same mirror and suites.
add_source_entry() {
    local list=/etc/apt/sources.list.d/tavisk-deb-src.sources
    [ -f "$list" ] && return 0
    local uris suites
    uris=$(awk '/^URIs:/ && /debian\/?$/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    suites=$(awk '/^Suites:/ && !/security/ {$1=""; print; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "${uris:-http://deb.debian.org/debian}" "${suites:-bookworm bookworm-updates}" | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -q
}

build_qt() {
    if [ -f "$QT_PREFIX/.tavisk-complete" ]; then
        echo "Qt for Windows: cached in $QT_PREFIX"
        return 0
    fi
    [ -z "${TAVISK_WINDOWS_QT:-}" ] || [ ! -e "$QT_PREFIX" ] || [ -z "$(ls -A "$QT_PREFIX")" ] \
        || { echo "TAVISK_WINDOWS_QT=$QT_PREFIX is not a finished Qt from this script" >&2; exit 1; }
    add_source_entry
    local work
    work=$(mktemp -d /var/tmp/tavisk-qt-windows.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get source -q --download-only "qt6-base=$QT_SOURCE_VERSION" \
        && dpkg-source -x ./*.dsc src >/dev/null)
    $SUDO rm -rf "$QT_PREFIX"
    $SUDO mkdir -p "$QT_PREFIX"
    mingw_toolchain | $SUDO tee "$QT_PREFIX/mingw-toolchain.cmake" >/dev/null
    mkdir "$work/build"
    (cd "$work/build" && "$work/src/configure" "${QT_CONFIGURE_OPTIONS[@]}" -prefix "$QT_PREFIX" \
        -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$QT_PREFIX/mingw-toolchain.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$work/configure.log" 2>&1) \
        || { tail -40 "$work/configure.log" >&2; exit 1; }
    # The full log only when the build fails: Qt's warnings about its own headers are many.
    # Meanwhile a line every 100 steps, so that a long quiet build still shows it is alive.
    cmake --build "$work/build" --parallel "$jobs" 2>&1 | tee "$work/build.log" | awk '
        /^\[[0-9]+\/[0-9]+\]/ {
            split(substr($1, 2), n, "/")
            if (n[1] % 100 == 0) { print "   Qt build " $1; fflush() }
        }' || { grep -B2 -A8 -m20 'error' "$work/build.log" | tail -80 >&2; exit 1; }
    $SUDO cmake --install "$work/build" >/dev/null
    $SUDO touch "$QT_PREFIX/.tavisk-complete"
    rm -rf "$work"
    trap - EXIT
}

timed "Packages" ensure_packages $TAVISK_WINDOWS_BUILD_PACKAGES
timed "Qt $QT_VERSION for Windows" build_qt
echo "Qt for Windows: $QT_PREFIX"
[ $qt_only -eq 1 ] && exit 0

build_project() {
    cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$QT_PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" >/dev/null
    cmake --build build-windows --parallel "$jobs"
}

# What the programs load at run time, beside them: Qt, its plugins, the mingw runtime.
copy_runtime() {
    local to=$1 extra=$2
    local gcc_dir
    gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
    mkdir -p "$to/platforms" "$to/imageformats" "$to/styles"
    cp "$QT_PREFIX"/bin/Qt6{Core,Gui,Widgets}.dll "$to/"
    cp "$QT_PREFIX/plugins/platforms/qwindows.dll" "$to/platforms/"
    cp "$QT_PREFIX"/plugins/imageformats/q{gif,jpeg,ico}.dll "$to/imageformats/"
    cp "$QT_PREFIX/plugins/styles/qwindowsvistastyle.dll" "$to/styles/"
    if [ "$extra" = tests ]; then
        cp "$QT_PREFIX/bin/Qt6Test.dll" "$to/"
        cp "$QT_PREFIX/plugins/platforms/qoffscreen.dll" "$to/platforms/"
    fi
    cp "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" \
        /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$to/"
    find "$to" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
}

make_zip() {
    local name=tavisk-remote-windows
    local folder=build-windows/$name
    rm -rf "$folder" "build-windows/$name.zip"
    mkdir -p "$folder"
    cp build-windows/tavisk-remote.exe build-windows/ftpcat.exe "$folder/"
    x86_64-w64-mingw32-strip "$folder"/*.exe
    copy_runtime "$folder" program
    # Pages go over the program's own sockets: no Qt Network and no TLS plugin, here or imported.
    if x86_64-w64-mingw32-objdump -p "$folder"/*.exe | grep -qi 'DLL Name: Qt6Network' \
        || [ -n "$(find "$folder" -iname 'Qt6Network*' -o -path '*/tls/*')" ]; then
        echo "$0: Qt Network is back in the Windows program" >&2
        return 1
    fi
    (cd build-windows && zip -qr9 "$name.zip" "$name")
    copy_runtime build-windows/tests tests
    echo "$(du -sh "$folder" | cut -f1) in $folder, zipped: build-windows/$name.zip"
}

timed "Project for Windows" build_project "$@"
timed "Zip" make_zip
timed "Installer" bash tools/windows/installer.sh build-windows/tavisk-remote-windows
