#!/usr/bin/env bash
# Renders every window to PNG files in build/renders/ (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target render-windows -j"$(nproc)"
QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: build/render-windows build/renders
