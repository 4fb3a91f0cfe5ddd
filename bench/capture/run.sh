#!/usr/bin/env bash
# The whole capture as a user runs it (`scrollsnap capture` to a PNG file),
# timed as a whole process beside its peer in the same run:
#
#   1280 x 20000 page to PNG  vs  puppeteer-core full-page screenshot of the
#       same file on Debian's Chromium in puppeteer's default headless mode,
#       runs alternating; goal: ratio <= 0.8 (and, for information, the same
#       peer on Debian's headless shell, which scrollsnap itself runs)
#   1280 x 200000 page: every band right, and the scrollsnap process's peak
#       memory within 1.5 x the picture's 24-bit size
#   480 rows cropped from that page: at most a fifth of the whole capture's
#       time, with memory in proportion to the crop
#   a long real page of text and pictures (chapter 1 of the Debian Reference,
#       1280 x 42351, from the package debian-reference-en, installed here
#       when missing): the same alternating comparison; goal: ratio <= 0.8
#   both pages to JPEG at quality 80 vs the peer's JPEG screenshot at that
#       quality; goal for the bands page: ratio <= 0.8
#   every PNG written: at most 1.10 x the size libpng's defaults give for
#       the same pixels
#
# Usage: bench/capture/run.sh [BUILD_DIR]   (default: build next to the sources)
# Environment: RUNS (timed runs of each, default 5; the fastest counts).
# Exit status: 0 when every goal is met, 1 when one is missed, 2 on an error.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${1:-$source_dir/build}"
runs="${RUNS:-5}"
page="$source_dir/tests/fixtures/pages/bands.html"
peer_dir="$source_dir/bench/browser"
real_page="/usr/share/doc/debian-reference-common/docs/ch01.en.html"

die() { echo "run.sh: $*" >&2; exit 2; }

[ -x "$build_dir/bin/scrollsnap" ] || die "build first (scripts/build.sh): no $build_dir/bin/scrollsnap"
cmake --build "$build_dir" --target bench_browser_render bench_png_sizes >/dev/null || die "cannot build the bench tools"
if [ ! -f "$real_page" ]; then
  echo "run.sh: installing debian-reference-en for its long pages" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends debian-reference-en >/dev/null ||
    die "cannot install debian-reference-en"
fi
command -v node >/dev/null || die "node is needed for the peer (Debian package \"nodejs\")"
if [ ! -d "$peer_dir/node_modules/puppeteer-core" ]; then
  echo "run.sh: installing puppeteer-core into $peer_dir/node_modules" >&2
  (cd "$peer_dir" && npm install --no-audit --no-fund --silent) || die "cannot install puppeteer-core"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SCROLLSNAP_HOME="$work/home"
ss="$build_dir/bin/scrollsnap"
check="$build_dir/bin/bench_browser_render"
"$ss" register >/dev/null
"$ss" config set Destination File
"$ss" config set ImageFileFormat/FormatName PNG
"$ss" config set ImageFilePath/FileNameRule Numbered3
"$ss" config set OmitDialog 1

# capture HEIGHT FOLDER: one capture into FOLDER; prints "PEAK_KB WALL_MS".
capture() {
  rm -rf "$2" && mkdir -p "$2"
  "$ss" config set ImageFilePath/BaseFolderPath "$2"
  python3 "$here/peak_rss.py" "$ss" --ui batch capture "file://$page?h=$1"
}
peer() { python3 "$here/peak_rss.py" node "$peer_dir/peer.js" "file://$page?h=$1" "$2" "${@:3}"; }
# capture_url URL FOLDER / peer_url URL OUT: the same for any page.
capture_url() {
  rm -rf "$2" && mkdir -p "$2"
  "$ss" config set ImageFilePath/BaseFolderPath "$2"
  python3 "$here/peak_rss.py" "$ss" --ui batch capture "$1"
}
peer_url() { python3 "$here/peak_rss.py" node "$peer_dir/peer.js" "$1" "$2" "${@:3}"; }
# png_size NAME FILE: the file's size beside libpng's defaults (goal <= 1.10).
png_size() {
  local w h bytes defaults r
  read -r w h bytes defaults < <("$build_dir/bin/bench_png_sizes" "$2")
  r=$(awk -v a="$bytes" -v b="$defaults" 'BEGIN { printf "%.3f", a / b }')
  printf "  %-22s %5d x %-6d %10d bytes, libpng defaults %10d: %s (goal <= 1.10)\n" "$1" "$w" "$h" "$bytes" "$defaults" "$r"
  awk -v r="$r" 'BEGIN { exit !(r <= 1.10) }' || { echo "  GOAL MISSED (size)"; status=1; }
}

# compare LABEL GOAL OURS_CMD... -- PEER_CMD...: the two commands alternating,
# RUNS times each; the fastest of each counts. GOAL is the highest ratio
# allowed, or "-" for a comparison given for information.
compare() {
  local label="$1" goal="$2" best_ours="" best_peer="" ms ratio
  shift 2
  local ours=() peer_cmd=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  peer_cmd=("$@")
  for _ in $(seq "$runs"); do
    read -r _ ms < <("${ours[@]}")
    [ -z "$best_ours" ] || [ "$ms" -lt "$best_ours" ] && best_ours=$ms
    read -r _ ms < <("${peer_cmd[@]}")
    [ -z "$best_peer" ] || [ "$ms" -lt "$best_peer" ] && best_peer=$ms
  done
  ratio=$(awk -v a="$best_ours" -v b="$best_peer" 'BEGIN { printf "%.2f", a / b }')
  printf "%s (alternating, fastest of %d runs)\n  scrollsnap capture    %6d ms\n  peer                  %6d ms\n" \
    "$label" "$runs" "$best_ours" "$best_peer"
  if [ "$goal" = "-" ]; then
    printf "  ratio                 %6s   (for information)\n" "$ratio"
  else
    printf "  ratio                 %6s   (goal <= %s)\n" "$ratio" "$goal"
    awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r <= g) }' || { echo "  GOAL MISSED"; status=1; }
  fi
}

status=0
compare "whole capture, 1280 x 20000 to PNG, peer: puppeteer-core on Debian's Chromium" 0.80 \
  capture 20000 "$work/ours" -- peer 20000 "$work/peer.png"
bands_png="$(ls "$work"/ours/*.png)"
compare "the same, peer on Debian's headless shell (puppeteer's 'shell' mode)" - \
  capture 20000 "$work/ours" -- peer 20000 "$work/peer-shell.png" --shell
compare "whole capture, $(basename "$real_page") to PNG" 0.80 \
  capture_url "file://$real_page" "$work/real" -- peer_url "file://$real_page" "$work/peer-real.png"
real_png="$(ls "$work"/real/*.png)"
"$ss" config set ImageFileFormat/FormatName Jpeg
"$ss" config set ImageFileFormat/Quality 80
compare "whole capture, 1280 x 20000 to JPEG at quality 80" 0.80 \
  capture 20000 "$work/ours-jpeg" -- peer 20000 "$work/peer.jpg" --jpeg 80
compare "whole capture, $(basename "$real_page") to JPEG at quality 80" - \
  capture_url "file://$real_page" "$work/real-jpeg" -- peer_url "file://$real_page" "$work/peer-real.jpg" --jpeg 80
"$ss" config set ImageFileFormat/FormatName PNG

echo "PNG size against libpng's defaults"
png_size "bands page" "$bands_png"
png_size "$(basename "$real_page")" "$real_png"

echo "1280 x 200000 page"
"$ss" config set ImageCrop/CropHeight NoCrop
read -r whole_kb whole_ms < <(capture 200000 "$work/tall")
picture_kb=$((1280 * 200000 * 3 / 1024))
mem_ratio=$(awk -v a="$whole_kb" -v b="$picture_kb" 'BEGIN { printf "%.2f", a / b }')
printf "  time %d ms, peak %d MB = %s x the 24-bit picture (goal <= 1.50)\n" "$whole_ms" $((whole_kb / 1024)) "$mem_ratio"
awk -v r="$mem_ratio" 'BEGIN { exit !(r <= 1.5) }' || { echo "  GOAL MISSED (memory)"; status=1; }
printf "  bands: "
"$check" check-bands "$work/tall/000.png" 200000 || { echo "  GOAL MISSED: not exact"; status=1; }
png_size "bands page, 200000 rows" "$work/tall/000.png"

echo "480 rows cropped from the 1280 x 200000 page"
"$ss" config set ImageCrop/CropHeight ByPixels
"$ss" config set ImageCrop/HeightByPixels 480
read -r crop_kb crop_ms < <(capture 200000 "$work/crop")
time_ratio=$(awk -v a="$crop_ms" -v b="$whole_ms" 'BEGIN { printf "%.2f", a / b }')
printf "  time %d ms = %s of the whole capture (goal <= 0.20), peak %d MB\n" "$crop_ms" "$time_ratio" $((crop_kb / 1024))
awk -v r="$time_ratio" 'BEGIN { exit !(r <= 0.2) }' || { echo "  GOAL MISSED (time)"; status=1; }
exit $status
