# Sourced by the start and test commands: installs with apt-get whatever is missing.

# Building and running the program.
TAVISK_BUILD_PACKAGES="cmake g++ make ccache qt6-base-dev qt6-base-dev-tools libxcb1-dev qtkeychain-qt6-dev libsecret-1-0 fonts-liberation"
# The demo: a console stand-in in a sandbox of its own, with a private credential store.
TAVISK_DEMO_PACKAGES="python3 python3-pyftpdlib iproute2 util-linux dbus gnome-keyring"
# The tests: real FTP and credential-store peers, a virtual display, a window manager. pure-ftpd,
# which would remove vsftpd, is fetched and unpacked by the test that runs it, so its library
# (libsodium23) is listed here. mount and e2fsprogs (chattr) come with a full install, not with a
# minimal image.
TAVISK_TEST_PACKAGES="libsodium23 mount e2fsprogs python3 python3-pyftpdlib python3-aioftp vsftpd gnome-keyring dbus dbus-x11 libsecret-tools xvfb xauth xdotool x11-utils openbox wmctrl imagemagick nftables iproute2 util-linux curl desktop-file-utils appstream groff-base weston mutter xwayland qt6-wayland at-spi2-core python3-gi gir1.2-atspi-2.0"

ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# Configures and builds into ./build; extra arguments go to cmake's configure step.
build_program() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build build -j"${TAVISK_JOBS:-$(nproc)}"
}
