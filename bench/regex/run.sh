#!/usr/bin/env bash
# Builds and runs bench_regex: the URL rules' regular-expression engine beside
# std::regex in the same run (see regex_bench.cpp for what is measured and
# the goals).
#
# Usage: bench/regex/run.sh [BUILD_DIR] [URLS]   (defaults: build next to the sources, 10000)
# Exit status: 0 when every goal is met, 1 when one is missed, 2 on an error.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${1:-$source_dir/build}"
[ -f "$build_dir/CMakeCache.txt" ] || cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target bench_regex >/dev/null || { echo "run.sh: cannot build bench_regex" >&2; exit 2; }
exec "$build_dir/bin/bench_regex" "${2:-10000}"
