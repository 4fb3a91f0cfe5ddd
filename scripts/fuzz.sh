#!/usr/bin/env bash
# Runs every fuzz harness of fuzz/ for SECONDS each (default 60), one after
# the other, from its seed corpus. Builds the clang sanitizer configuration
# into build-asan/ first. A crashing input is kept in fuzz/findings/<name>/:
# fix the fault, then move the input into fuzz/corpus/<name>/.
#
#   scripts/fuzz.sh [--cpu] [SECONDS] [NAME...]
#
# With --cpu, SECONDS are CPU seconds (user + system) rather than wall time:
# each harness runs in slices of at most a minute, the inputs it found kept
# from one slice to the next, until it has used that much processor time, so
# a harness gets its full share on a busy machine too. Each harness ends with
# one summary line: executions, CPU seconds, corpus size and findings.
set -euo pipefail
cd "$(dirname "$0")/.."
cpu=0
if [ "${1:-}" = "--cpu" ]; then cpu=1; shift; fi
seconds="${1:-60}"
shift || true
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 64 ;; esac
bash scripts/setup.sh --tests
bash scripts/configure-asan.sh
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do n="$(basename "$f" _fuzz.cpp)"; names+=("$n"); done
fi
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build build-asan -j"$(nproc)" --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
# Leaks of system libraries (fontconfig) are not ours: the same suppressions
# as the test command.
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"

# cpu_run NAME: slices of at most 60 s wall until SECONDS of CPU are spent.
cpu_run() {
  local n="$1" scratch used=0 execs=0 slice e status=0 TIMEFORMAT
  scratch="$(mktemp -d)"
  mkdir -p "$scratch/corpus" "$scratch/home"
  TIMEFORMAT='%U %S'
  while [ "$used" -lt "$seconds" ]; do
    slice=$((seconds - used)); [ "$slice" -gt 60 ] && slice=60
    { time SCROLLSNAP_HOME="$scratch/home" ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1}" \
        "build-asan/bin/fuzz_$n" -max_total_time="$slice" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="fuzz/findings/$n/" "$scratch/corpus" "fuzz/corpus/$n" >"$scratch/log" 2>&1; } \
        2>"$scratch/time" || status=$?
    used=$(awk -v u="$used" '{ printf "%d", u + $1 + $2 + 0.5 }' "$scratch/time")
    e=$(awk -F: '/^stat::number_of_executed_units/ { print $NF + 0 }' "$scratch/log" | tail -n 1)
    execs=$((execs + ${e:-0}))
    if [ "$status" -ne 0 ]; then
      tail -n 40 "$scratch/log" >&2
      break
    fi
  done
  printf '%s: %d executions in %d CPU seconds, corpus %d inputs, findings %d\n' "$n" "$execs" "$used" \
    "$(ls "$scratch/corpus" | wc -l)" "$(ls "fuzz/findings/$n" | wc -l)"
  rm -rf "$scratch"
  return "$status"
}

failed=0
for n in "${names[@]}"; do
  echo "== $n (${seconds}s$([ "$cpu" -eq 1 ] && echo ' of CPU'))"
  mkdir -p "fuzz/findings/$n"
  if [ "$cpu" -eq 1 ]; then
    cpu_run "$n" || failed=1
  elif ! bash fuzz/run_harness.sh "build-asan/bin/fuzz_$n" "fuzz/corpus/$n" "$seconds" "fuzz/findings/$n"; then
    failed=1
  fi
  rmdir "fuzz/findings/$n" 2>/dev/null || true
done
exit "$failed"
