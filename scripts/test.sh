#!/usr/bin/env bash
# The test command: installs what is needed, builds, and runs every test:
# once in the ordinary build (build/), once in a build checked by
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), where the
# fuzz harnesses of fuzz/ also run a few seconds each from their seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --tests
# Headless everywhere: Qt paints offscreen and Chromium runs without a window.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900

echo "test: the same tests under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
bash scripts/configure-asan.sh
cmake --build build-asan -j"$(nproc)"
# Tests that ask for impossible allocations on purpose expect a null result.
# The leak checker's record of dynamically loaded libraries' thread storage,
# kept by intercepting __tls_get_addr, is damaged with this system's C
# library now and then (seen: a main thread's range of 0x369b..0x290000479d),
# and the checker then crashes reading it at exit ("Tracer caught signal
# 11"); it is not kept.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 1800
