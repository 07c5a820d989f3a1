#!/usr/bin/env bash
# Applies .clang-format to every C++ file in the repository; `tools/format.sh --check` changes
# nothing and exits non-zero, naming the files, when any differs.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
    bad=()
    for f in "${files[@]}"; do
        clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
    done
    if [ ${#bad[@]} -gt 0 ]; then
        echo "Not formatted (run tools/format.sh): ${bad[*]}" >&2
        exit 1
    fi
    exit 0
fi
clang-format -i "${files[@]}"
