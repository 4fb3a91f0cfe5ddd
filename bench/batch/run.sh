#!/usr/bin/env bash
# Many targets in one run: 200 local pages (a mix of the test pages, each
# address made its own with a query) captured with `scrollsnap capture
# --from LIST --jobs 2`, against puppeteer-cluster with two workers taking
# full-page PNG screenshots of the same pages in the same engine. Both
# rates are pages a minute; the ratio is ours over the peer's.
# Goal: ratio >= 1.25.
#
# Usage: bench/batch/run.sh [BUILD_DIR]   (default: build next to the sources)
# Environment: PAGES (default 200), ENGINE (default /usr/lib/chromium/chromium).
# Needs node and npm (puppeteer-cluster and puppeteer-core are installed
# from npm into bench/batch/node_modules on first use).
# Exit status: 0 when the goal is met, 1 when it is missed, 2 on an error.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${1:-$source_dir/build}"
pages="${PAGES:-200}"
engine="${ENGINE:-/usr/lib/chromium/chromium}"

die() { echo "run.sh: $*" >&2; exit 2; }

[ -x "$build_dir/bin/scrollsnap" ] || die "build first: no $build_dir/bin/scrollsnap"
[ -x "$engine" ] || die "no Chromium at $engine (Debian package \"chromium\")"
for p in node npm; do command -v "$p" >/dev/null || die "$p is needed"; done
if [ ! -d "$here/node_modules/puppeteer-cluster" ] || [ ! -d "$here/node_modules/puppeteer-core" ]; then
  echo "run.sh: installing puppeteer-cluster and puppeteer-core into $here/node_modules" >&2
  (cd "$here" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --silent --legacy-peer-deps) ||
    die "cannot install puppeteer-cluster"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SCROLLSNAP_HOME="$work/home" SCROLLSNAP_CHROMIUM="$engine"
mkdir -p "$work/ours" "$work/peer"
ss="$build_dir/bin/scrollsnap"
"$ss" register >/dev/null
"$ss" config set Destination File
"$ss" config set ImageFileFormat/FormatName PNG
"$ss" config set ImageFilePath/FileNameRule Numbered3
"$ss" config set ImageFilePath/BaseFolderPath "$work/ours"
"$ss" config set OmitDialog 1

# The mix: plain documents, framed boxes of several sizes, margins, a fixed
# header over a tall page, noise (hard to compress), sections rendered late.
mix=(document.html frame_300x200.html frame_500x400.html frame_600x300.html frame_700x900.html
     frame_1200x800.html margins_default.html as_wide_as_window.html fixed_header.html noise.html
     content_visibility.html viewport_sized.html)
for i in $(seq 0 $((pages - 1))); do
  echo "file://$source_dir/tests/fixtures/pages/${mix[i % ${#mix[@]}]}?n=$i"
done >"$work/list"

echo "$pages pages, 2 at once, engine $engine on both sides ($(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg))"
t0=$(date +%s.%N)
"$ss" --ui batch capture --from "$work/list" --jobs 2 --retries 0 2>"$work/ours.log" >/dev/null ||
  { tail -20 "$work/ours.log" >&2; die "our batch failed"; }
t1=$(date +%s.%N)
ours_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
read -r peer_s peer_failed < <(node "$here/peer.js" "$engine" "$work/list" "$work/peer") || die "the peer failed"

ours_n=$(ls "$work/ours" | wc -l)
peer_n=$(ls "$work/peer" | wc -l)
[ "$ours_n" = "$pages" ] || die "we wrote $ours_n pictures of $pages"
# A page the peer did not take (its task timed out) counts against its
# rate only through the time it took, not as a page.
[ "$peer_n" -gt 0 ] || die "the peer wrote no picture"

ours_rate=$(awk -v n="$pages" -v s="$ours_s" 'BEGIN { printf "%.1f", n * 60 / s }')
peer_rate=$(awk -v n="$peer_n" -v s="$peer_s" 'BEGIN { printf "%.1f", n * 60 / s }')
ratio=$(awk -v a="$ours_rate" -v b="$peer_rate" 'BEGIN { printf "%.2f", a / b }')
printf "  scrollsnap        %8.3f s  %7s pages a minute\n" "$ours_s" "$ours_rate"
printf "  puppeteer-cluster %8.3f s  %7s pages a minute (%d pages failed)\n" "$peer_s" "$peer_rate" "$peer_failed"
printf "  ratio %s (goal >= 1.25)\n" "$ratio"
awk -v r="$ratio" 'BEGIN { exit !(r >= 1.25) }' || { echo "  GOAL MISSED"; exit 1; }
