#!/usr/bin/env bash
# Builds the program and its tests with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (no recovery, leak checking on) into build-sanitize/, and runs the whole suite as tools/test.sh
# does, end-to-end road included. Exits non-zero on a failing test or on any sanitizer report,
# also from a process whose exit status no test looks at.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

ensure_packages $TAVISK_BUILD_PACKAGES $TAVISK_TEST_PACKAGES clang libclang-rt-14-dev

dir=build-sanitize
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
flags+=" -fno-optimize-sibling-calls -O1 -g"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$dir" -j"${TAVISK_JOBS:-$(nproc)}"

# Every report goes to a file of its own as well as to the process's exit status.
logs=$PWD/$dir/sanitizer-logs
supp=$PWD/tools/sanitize
# One log_path for both: the two runtimes share their common flags.
common="log_path=$logs/report:log_exe_name=1"
# intercept_tls_get_addr=0: up to LLVM 16 the runtime's __tls_get_addr hook takes a dynamic TLS
# block whose address happens to sit 16 bytes into a page for one with a glibc 2.19 header, reads
# a bogus range from before it, and LeakSanitizer's tracer then dies on it as a process exits
# ("Tracer caught signal 11"): no finding, and a run again fails as well, the layout being the same.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0:$common"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:report_error_type=1:suppressions=$supp/ubsan.supp:$common"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
# The program runs slower here: a freeze is still seconds, not these 300 ms.
export TAVISK_E2E_PING_LIMIT_MS=300

shopt -s nullglob
rm -rf "$logs" && mkdir -p "$logs"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY tools/with-keyring.sh \
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j2 || status=$?
reports=("$logs"/*)
for r in "${reports[@]}"; do
    echo "=== $r"
    cat "$r"
done
if [ ${#reports[@]} -gt 0 ]; then
    echo "sanitize: ${#reports[@]} sanitizer report(s), see above" >&2
    [ "$status" -ne 0 ] || status=1
fi
[ "$status" -eq 0 ] && echo "sanitize: the whole suite passed with no sanitizer report"
exit "$status"
