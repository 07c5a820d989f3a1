#!/usr/bin/env bash
# Builds with warnings as errors and runs the whole test suite; exits non-zero on any failure.
# Needs root or sudo for the first install of packages; the tests that need root (vsftpd,
# network namespaces) say so and skip without it, or fail where TAVISK_TESTS_REQUIRED is set.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

ensure_packages $TAVISK_BUILD_PACKAGES $TAVISK_TEST_PACKAGES
build_program -DTAVISK_WERROR=ON
# A private session bus with an unlocked credential store; no display (tests start their own).
exec env -u DISPLAY -u WAYLAND_DISPLAY tools/with-keyring.sh \
    ctest --test-dir build --output-on-failure --timeout 600 -j2
