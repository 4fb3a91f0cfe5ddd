#!/usr/bin/env bash
# The whole capture as a user runs it (`scrollsnap capture` to a file), timed
# as a whole process beside its peer, puppeteer-core's full-page screenshot
# (npm), on the same engine in the same run. Each comparison runs the two
# alternating, RUNS times each, and takes the median of each side's wall
# time and processor time (user + system of the whole process tree,
# Chromium included; see measure.py):
#
#   1280 x 20000 bands page to PNG           goal: wall <= 0.80, processor <= 1.30
#   a long real page (chapter 1 of the Debian Reference, 1280 x ~42000, from
#     the package debian-reference-en, installed here when missing)
#                                            goal: wall <= 0.80
#   the bands page to JPEG at quality 80     goal: wall <= 0.75
#   the same pair on Debian's headless shell, and the real page to JPEG, for
#     information
#   every PNG written: at most 1.10 x the size libpng's defaults give for the
#     same pixels
#   1280 x 200000: every band right, our process's peak memory <= 1.5 x the
#     24-bit picture
#   480 rows cropped from it: at most a fifth of the whole capture's time
#   1280 x 1000000 to PNG (TALL=0 leaves it out): every band right, peak
#     memory <= 300 MB (the peer has no answer for such a page)
#
# The engine is Chromium itself (/usr/lib/chromium/chromium) on both sides
# unless ENGINE names another; scrollsnap is pointed at it through
# SCROLLSNAP_CHROMIUM.
#
# Usage: bench/capture/run.sh [BUILD_DIR]   (default: build next to the sources)
# Environment: RUNS (pairs per comparison, default 5), TALL (1: run the
# 1,000,000-row capture, the default), ENGINE, TOOLS_DIR (where the bench
# tools are, default BUILD_DIR/bin: another build's scrollsnap can be run with
# this build's tools).
# Exit status: 0 when every goal is met, 1 when one is missed, 2 on an error.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${1:-$source_dir/build}"
runs="${RUNS:-5}"
tall="${TALL:-1}"
engine="${ENGINE:-/usr/lib/chromium/chromium}"
shell_engine=/usr/lib/chromium/chromium-headless-shell
page="$source_dir/tests/fixtures/pages/bands.html"
peer_dir="$source_dir/bench/browser"
real_page="/usr/share/doc/debian-reference-common/docs/ch01.en.html"

die() { echo "run.sh: $*" >&2; exit 2; }

[ -x "$build_dir/bin/scrollsnap" ] || die "build first (scripts/build.sh): no $build_dir/bin/scrollsnap"
tools="${TOOLS_DIR:-$build_dir/bin}"
if [ ! -x "$tools/bench_browser_render" ] || [ ! -x "$tools/bench_png_sizes" ]; then
  cmake --build "$build_dir" --target bench_browser_render bench_png_sizes >/dev/null || die "cannot build the bench tools"
fi
[ -x "$engine" ] || die "no Chromium at $engine (Debian package \"chromium\")"
# What only this benchmark needs: a long real page, and the peer.
if [ ! -f "$real_page" ] || [ ! -x "$shell_engine" ]; then
  echo "run.sh: installing debian-reference-en and chromium-headless-shell" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends debian-reference-en \
    chromium-headless-shell >/dev/null || die "cannot install debian-reference-en and chromium-headless-shell"
fi
command -v node >/dev/null || die "node is needed for the peer (Debian package \"nodejs\")"
if [ ! -d "$peer_dir/node_modules/puppeteer-core" ]; then
  echo "run.sh: installing puppeteer-core into $peer_dir/node_modules" >&2
  (cd "$peer_dir" && npm install --no-audit --no-fund --silent) || die "cannot install puppeteer-core"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SCROLLSNAP_HOME="$work/home"
export SCROLLSNAP_CHROMIUM="$engine"
ss="$build_dir/bin/scrollsnap"
check="$tools/bench_browser_render"
measure="$here/measure.py"
"$ss" register >/dev/null
"$ss" config set Destination File
"$ss" config set ImageFileFormat/FormatName PNG
"$ss" config set ImageFilePath/FileNameRule Numbered3
"$ss" config set OmitDialog 1

echo "engine: $engine on both sides (RUNS=$runs pairs, alternating, medians; $(nproc) processors," \
  "load $(cut -d' ' -f1-3 /proc/loadavg))"

# Each of these prints "PEAK_KB WALL_MS CPU_MS" (measure.py).
# capture_url URL FOLDER: one capture into FOLDER, emptied first.
capture_url() {
  rm -rf "$2" && mkdir -p "$2"
  "$ss" config set ImageFilePath/BaseFolderPath "$2"
  python3 "$measure" "$ss" --ui batch capture "$1"
}
capture() { capture_url "file://$page?h=$1" "$2"; }
# peer_url URL OUT [--jpeg Q] [--shell]
peer_url() { python3 "$measure" node "$peer_dir/peer.js" "$1" "$2" "${@:3}"; }
peer() { peer_url "file://$page?h=$1" "$2" "${@:3}"; }
# on_shell CMD...: scrollsnap on the headless shell.
on_shell() { SCROLLSNAP_CHROMIUM="$shell_engine" "$@"; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# goal NAME RATIO GOAL: prints and checks one ratio ("-" GOAL: for information).
goal() {
  if [ "$3" = "-" ]; then
    printf "  %-10s ratio %5s   (for information)\n" "$1" "$2"
  else
    printf "  %-10s ratio %5s   (goal <= %s)\n" "$1" "$2" "$3"
    awk -v r="$2" -v g="$3" 'BEGIN { exit !(r <= g) }' || { echo "  GOAL MISSED ($1)"; status=1; }
  fi
}

# compare LABEL WALL_GOAL CPU_GOAL OURS_CMD... -- PEER_CMD...: the two
# commands alternating, RUNS times each; medians and their ratios.
compare() {
  local label="$1" wall_goal="$2" cpu_goal="$3" peak ms cpu
  shift 3
  local ours=() peer_cmd=() ours_wall=() ours_cpu=() peer_wall=() peer_cpu=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  peer_cmd=("$@")
  for _ in $(seq "$runs"); do
    read -r peak ms cpu < <("${ours[@]}") || die "$label: our capture failed"
    ours_wall+=("$ms"); ours_cpu+=("$cpu")
    read -r peak ms cpu < <("${peer_cmd[@]}") || die "$label: the peer failed"
    peer_wall+=("$ms"); peer_cpu+=("$cpu")
  done
  local ow oc pw pc
  ow=$(printf "%s\n" "${ours_wall[@]}" | median); oc=$(printf "%s\n" "${ours_cpu[@]}" | median)
  pw=$(printf "%s\n" "${peer_wall[@]}" | median); pc=$(printf "%s\n" "${peer_cpu[@]}" | median)
  printf "%s\n" "$label"
  printf "  scrollsnap  wall %6d ms  processor %6d ms   (runs: %s)\n" "$ow" "$oc" "${ours_wall[*]}"
  printf "  peer        wall %6d ms  processor %6d ms   (runs: %s)\n" "$pw" "$pc" "${peer_wall[*]}"
  goal wall "$(ratio "$ow" "$pw")" "$wall_goal"
  goal processor "$(ratio "$oc" "$pc")" "$cpu_goal"
}

# png_size NAME FILE: the file's size beside libpng's defaults (goal <= 1.10).
png_size() {
  local w h bytes defaults r
  read -r w h bytes defaults < <("$tools/bench_png_sizes" "$2")
  r=$(ratio "$bytes" "$defaults")
  printf "  %-22s %5d x %-7d %10d bytes, libpng defaults %10d: %s (goal <= 1.10)\n" "$1" "$w" "$h" "$bytes" "$defaults" "$r"
  awk -v r="$r" 'BEGIN { exit !(r <= 1.10) }' || { echo "  GOAL MISSED (size)"; status=1; }
}

status=0
compare "1280 x 20000 bands to PNG" 0.80 1.30 \
  capture 20000 "$work/ours" -- peer 20000 "$work/peer.png"
bands_png="$(ls "$work"/ours/*.png)"
compare "$(basename "$real_page") to PNG" 0.80 - \
  capture_url "file://$real_page" "$work/real" -- peer_url "file://$real_page" "$work/peer-real.png"
real_png="$(ls "$work"/real/*.png)"
compare "the bands page to PNG, both on Debian's headless shell" - - \
  on_shell capture 20000 "$work/ours-shell" -- peer 20000 "$work/peer-shell.png" --shell
"$ss" config set ImageFileFormat/FormatName Jpeg
"$ss" config set ImageFileFormat/Quality 80
compare "1280 x 20000 bands to JPEG at quality 80" 0.75 - \
  capture 20000 "$work/ours-jpeg" -- peer 20000 "$work/peer.jpg" --jpeg 80
compare "$(basename "$real_page") to JPEG at quality 80" - - \
  capture_url "file://$real_page" "$work/real-jpeg" -- peer_url "file://$real_page" "$work/peer-real.jpg" --jpeg 80
"$ss" config set ImageFileFormat/FormatName PNG

echo "PNG size against libpng's defaults"
png_size "bands page" "$bands_png"
png_size "$(basename "$real_page")" "$real_png"

# tall_page ROWS GOAL_KIND GOAL: one capture of the bands page; its peak
# memory against the 24-bit picture ("ratio") or in MB ("mb"), and every
# band checked.
tall_page() {
  local rows="$1" kind="$2" want="$3" kb ms cpu picture_kb r
  read -r kb ms cpu < <(capture "$rows" "$work/tall") || die "the $rows-row capture failed"
  picture_kb=$((1280 * rows * 3 / 1024))
  r=$(ratio "$kb" "$picture_kb")
  printf "  wall %d ms, processor %d ms, peak %d MB = %s x the 24-bit picture" "$ms" "$cpu" $((kb / 1024)) "$r"
  if [ "$kind" = ratio ]; then
    printf " (goal <= %s)\n" "$want"
    awk -v r="$r" -v g="$want" 'BEGIN { exit !(r <= g) }' || { echo "  GOAL MISSED (memory)"; status=1; }
  else
    printf " (goal <= %d MB)\n" "$want"
    [ $((kb / 1024)) -le "$want" ] || { echo "  GOAL MISSED (memory)"; status=1; }
  fi
  printf "  bands: "
  "$check" check-bands "$work/tall/000.png" "$rows" || { echo "  GOAL MISSED: not exact"; status=1; }
  png_size "bands page, $rows rows" "$work/tall/000.png"
  whole_ms=$ms
}

echo "1280 x 200000 page to PNG"
"$ss" config set ImageCrop/CropHeight NoCrop
tall_page 200000 ratio 1.50

echo "480 rows cropped from the 1280 x 200000 page"
"$ss" config set ImageCrop/CropHeight ByPixels
"$ss" config set ImageCrop/HeightByPixels 480
read -r crop_kb crop_ms _ < <(capture 200000 "$work/crop")
time_ratio=$(ratio "$crop_ms" "$whole_ms")
printf "  time %d ms = %s of the whole capture (goal <= 0.20), peak %d MB\n" "$crop_ms" "$time_ratio" $((crop_kb / 1024))
awk -v r="$time_ratio" 'BEGIN { exit !(r <= 0.2) }' || { echo "  GOAL MISSED (time)"; status=1; }
"$ss" config set ImageCrop/CropHeight NoCrop

if [ "$tall" = 1 ]; then
  echo "1280 x 1000000 page to PNG, streamed to the file"
  tall_page 1000000 mb 300
fi
exit $status
