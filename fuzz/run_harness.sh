#!/usr/bin/env bash
# Runs one fuzz harness from its seed corpus for SECONDS (default 5).
#   run_harness.sh HARNESS CORPUS_DIR [SECONDS] [FINDINGS_DIR]
# New inputs go to a scratch folder, never into the repository's corpus; a
# crashing input is kept in FINDINGS_DIR (default: the scratch folder, shown
# on failure). The harness gets a scratch SCROLLSNAP_HOME of its own.
set -euo pipefail
harness="$1"
corpus="$2"
seconds="${3:-5}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
findings="${4:-$scratch/findings}"
mkdir -p "$scratch/new" "$scratch/home" "$findings"
export SCROLLSNAP_HOME="$scratch/home"
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1}"
status=0
"$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$scratch/new" "$corpus" 2>"$scratch/log" || status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$scratch/log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$scratch/log" >&2
  echo "run_harness: $(basename "$harness") failed; findings:" >&2
  ls -l "$findings" >&2
  [ -n "${4:-}" ] || { for f in "$findings"/*; do [ -f "$f" ] && od -c "$f" | head -20 >&2; done; }
  exit 1
fi
