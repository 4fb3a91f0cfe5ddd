#!/usr/bin/env bash
# Configures and builds Scrollsnap into build/ (after installing what it
# needs). With --tests, the test executables too (and what they need).
#
#   scripts/build.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
case "${1:-}" in
  --tests) tests=ON ;;
  "") ;;
  *) echo "usage: scripts/build.sh [--tests]" >&2; exit 64 ;;
esac
if [ "$tests" = ON ]; then bash scripts/setup.sh --tests; else bash scripts/setup.sh; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCROLLSNAP_TESTS="$tests" >/dev/null
cmake --build build -j"$(nproc)"
