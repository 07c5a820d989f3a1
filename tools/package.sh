#!/usr/bin/env bash
# Builds the Debian package build/tavisk-remote_1.5.0_amd64.deb: the program alone (no tests),
# with Debian's own compiler flags, installed into /usr and packed by CPack; its dependencies
# come from dpkg-shlibdeps. Installs what it needs with apt-get, as tools/run.sh does.
#   tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

ensure_packages $TAVISK_BUILD_PACKAGES dpkg-dev file
# Hardened as Debian's own packages are: lintian looks for it.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
CXXFLAGS="$CPPFLAGS $CXXFLAGS"

cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DTAVISK_BUILD_TESTS=OFF -DTAVISK_BUILD_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build/package -j"${TAVISK_JOBS:-$(nproc)}"
rm -rf build/package/cpack
cpack --config build/package/CPackConfig.cmake -B "$PWD/build/package/cpack"
mv build/package/cpack/tavisk-remote_*.deb build/
ls build/tavisk-remote_*.deb
