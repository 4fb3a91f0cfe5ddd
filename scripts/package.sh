#!/usr/bin/env bash
# Builds the Debian package: build/package/scrollsnap_VERSION-1_ARCH.deb
# (made by CPack from the install rules of packaging/CMakeLists.txt; the
# libraries it depends on are found by dpkg-shlibdeps).
#
#   scripts/package.sh [BUILD_FOLDER]
#
# Installs what building needs, then configures BUILD_FOLDER (default build/)
# unless it is configured already (without the tests: the package needs
# none), builds it, and prints the package's path. Install it with
#   sudo apt-get install ./build/package/scrollsnap_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
case "$build" in -*) echo "usage: scripts/package.sh [BUILD_FOLDER]" >&2; exit 64 ;; esac
bash scripts/setup.sh --package
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCROLLSNAP_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/package"
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
deb=$(ls "$build"/package/scrollsnap_*.deb)
echo "$deb"
