#!/usr/bin/env bash
# Runs every fuzz harness of fuzz/ for SECONDS each (default 60), one after
# the other, from its seed corpus. Builds the clang sanitizer configuration
# into build-asan/ first. A crashing input is kept in fuzz/findings/<name>/:
# fix the fault, then move the input into fuzz/corpus/<name>/.
#
#   scripts/fuzz.sh [SECONDS] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
bash scripts/setup.sh
bash scripts/configure-asan.sh
cmake --build build-asan -j"$(nproc)"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do n="$(basename "$f" _fuzz.cpp)"; names+=("$n"); done
fi
export QT_QPA_PLATFORM=offscreen
failed=0
for n in "${names[@]}"; do
  echo "== $n (${seconds}s)"
  mkdir -p "fuzz/findings/$n"
  if ! bash fuzz/run_harness.sh "build-asan/bin/fuzz_$n" "fuzz/corpus/$n" "$seconds" "fuzz/findings/$n"; then
    failed=1
  fi
  rmdir "fuzz/findings/$n" 2>/dev/null || true
done
exit "$failed"
