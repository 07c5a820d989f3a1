#!/usr/bin/env bash
# How long the log window takes to show small, big and deeply nested pages (see
# bench/logpage/logpage_cost.cpp). Needs a built tree (tools/test.sh or tools/run.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target logpage-cost -j"$(nproc)"
QT_QPA_PLATFORM=offscreen build/logpage-cost "${1:-3}"
