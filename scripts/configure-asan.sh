#!/usr/bin/env bash
# Configures build-asan/: the same code built by clang with AddressSanitizer
# and UndefinedBehaviorSanitizer, plus the fuzz harnesses of fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCROLLSNAP_SANITIZE=ON -DSCROLLSNAP_FUZZ=ON >/dev/null
