#!/usr/bin/env bash
# Builds and starts the program. `tools/run.sh demo` starts it instead against a console
# stand-in, from a demo folder of its own, leaving your settings and password untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

if [ "${1:-}" = demo ]; then
    ensure_packages $TAVISK_BUILD_PACKAGES $TAVISK_DEMO_PACKAGES
    build_program
    exec tools/demo.sh build
fi
ensure_packages $TAVISK_BUILD_PACKAGES
build_program
exec build/tavisk-remote
