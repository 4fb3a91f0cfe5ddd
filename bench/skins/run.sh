#!/usr/bin/env bash
# What a browser skin costs a capture: the 1280 x 20000 page captured to PNG
# with each bundled skin and without one, as whole processes, runs
# alternating in one run. Goal: a skin adds at most 5 % to the capture's time
# (fastest run of each against the fastest without a skin).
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

# capture SKIN: one capture of the page with that skin ("" none); prints "PEAK_KB WALL_MS".
capture() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$ss" config set ImageFilePath/BaseFolderPath "$work/out"
  "$ss" config set Skin "$1"
  python3 "$source_dir/bench/capture/peak_rss.py" "$ss" --ui batch capture "file://$page?h=20000"
}

declare -A best
names=(none JP@firefox-mac JP@ie6-xp)
for _ in $(seq "$runs"); do
  for n in "${names[@]}"; do
    skin="$n"; [ "$n" = none ] && skin=""
    read -r _ ms < <(capture "$skin")
    if [ -z "${best[$n]:-}" ] || [ "$ms" -lt "${best[$n]}" ]; then best[$n]=$ms; fi
  done
done

status=0
echo "1280 x 20000 page to PNG, fastest of $runs alternating runs"
printf "  %-16s %6d ms\n" "no skin" "${best[none]}"
for n in JP@firefox-mac JP@ie6-xp; do
  ratio=$(awk -v a="${best[$n]}" -v b="${best[none]}" 'BEGIN { printf "%.3f", a / b }')
  printf "  %-16s %6d ms   ratio %s (goal <= 1.05)\n" "$n" "${best[$n]}" "$ratio"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.05) }' || { echo "  GOAL MISSED"; status=1; }
done
exit $status
