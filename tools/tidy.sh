#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over every source file of src/, with the compile
# commands of the build in build/ (made first when missing). Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

ensure_packages $TAVISK_BUILD_PACKAGES clang-tidy
if [ ! -f build/compile_commands.json ]; then
    build_program
fi
# moc's files are made by the build; clang-tidy reads the headers they include.
cmake --build build -j"${TAVISK_JOBS:-$(nproc)}" >/dev/null
run-clang-tidy -quiet -p build -j"${TAVISK_JOBS:-$(nproc)}" "$PWD/src/"
