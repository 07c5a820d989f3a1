# Sourced by the Windows scripts.

TAVISK_WINDOWS_BUILD_PACKAGES="g++-mingw-w64-x86-64-posix ninja-build cmake qt6-base-dev qt6-base-dev-tools dpkg-dev zip unzip"
TAVISK_WINDOWS_TEST_PACKAGES="wine wine64 fonts-liberation xvfb xauth xdotool openbox x11-utils imagemagick iproute2 util-linux python3 python3-pyftpdlib"

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# Runs a step and prints how long it took.
step() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}
