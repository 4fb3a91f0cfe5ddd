#!/usr/bin/env bash
# What a browser skin costs a capture: the 1280 x 20000 page captured to PNG
# with each bundled skin and without one, as whole processes, runs
# alternating in one run. Goal: a skin adds at most 5 % to the capture's
# time: the processor time of the capture (scrollsnap and the Chromium it
# runs, user and system; least of the runs), which other work on a shared
# machine does not stretch. Wall times (fastest of the runs) are shown
# beside it.
#
# Usage: bench/skins/run.sh [BUILD_DIR]   (default: build next to the sources)
# Environment: RUNS (timed runs of each, default 5).
# Exit status: 0 when the goal is met, 1 when it is missed, 2 on an error.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${1:-$source_dir/build}"
runs="${RUNS:-5}"
page="$source_dir/tests/fixtures/pages/bands.html"

die() { echo "run.sh: $*" >&2; exit 2; }
[ -x "$build_dir/bin/scrollsnap" ] || die "build first: no $build_dir/bin/scrollsnap"
for s in firefox-mac ie6-xp; do
  [ -f "$build_dir/lib/Skins/JP@$s.bsm" ] || die "build the skins first: no $build_dir/lib/Skins/JP@$s.bsm"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SCROLLSNAP_HOME="$work/home"
ss="$build_dir/bin/scrollsnap"
"$ss" register >/dev/null
"$ss" config set Destination File
"$ss" config set ImageFileFormat/FormatName PNG
"$ss" config set ImageFilePath/FileNameRule Numbered3
"$ss" config set OmitDialog 1

# capture SKIN: one capture of the page with that skin ("" none); prints
# "WALL_MS CPU_MS" (CPU: the process and the children it waited for).
capture() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$ss" config set ImageFilePath/BaseFolderPath "$work/out"
  "$ss" config set Skin "$1"
  python3 - "$ss" --ui batch capture "file://$page?h=20000" <<'PY'
import resource, subprocess, sys, time
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.monotonic()
status = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
wall = (time.monotonic() - start) * 1000
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000
print(int(wall), int(cpu))
sys.exit(status)
PY
}

declare -A wall cpu
names=(none JP@firefox-mac JP@ie6-xp)
for _ in $(seq "$runs"); do
  for n in "${names[@]}"; do
    skin="$n"; [ "$n" = none ] && skin=""
    read -r w c < <(capture "$skin") || die "the capture failed"
    if [ -z "${wall[$n]:-}" ] || [ "$w" -lt "${wall[$n]}" ]; then wall[$n]=$w; fi
    if [ -z "${cpu[$n]:-}" ] || [ "$c" -lt "${cpu[$n]}" ]; then cpu[$n]=$c; fi
  done
done

status=0
echo "1280 x 20000 page to PNG, $runs alternating runs of each"
printf "  %-16s processor %6d ms   wall %6d ms\n" "no skin" "${cpu[none]}" "${wall[none]}"
for n in JP@firefox-mac JP@ie6-xp; do
  ratio=$(awk -v a="${cpu[$n]}" -v b="${cpu[none]}" 'BEGIN { printf "%.3f", a / b }')
  wratio=$(awk -v a="${wall[$n]}" -v b="${wall[none]}" 'BEGIN { printf "%.3f", a / b }')
  printf "  %-16s processor %6d ms   wall %6d ms   ratio %s (goal <= 1.05), wall %s\n" \
    "$n" "${cpu[$n]}" "${wall[$n]}" "$ratio" "$wratio"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.05) }' || { echo "  GOAL MISSED"; status=1; }
done
exit $status
