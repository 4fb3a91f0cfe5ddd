#!/usr/bin/env bash
# Scrollsnap in a browser window: the time from the shortcut key pressed in
# a visible `scrollsnap browse` window to the PNG file written, for a
# 1280 x 20000 page already open there, beside its peer in the same run:
# puppeteer-core connected to that same Chromium, taking a full-page
# screenshot of the same page already open (to a PNG file). The two
# alternate; the fastest of each counts. Goal: ratio <= 0.8.
#
# Usage: bench/browse/run.sh [BUILD_DIR]   (default: build next to the sources)
# Environment: RUNS (rounds, default 5).
# Needs Xvfb and xdotool (scripts/setup.sh), node and npm (puppeteer-core is
# installed from npm into bench/browse/node_modules on first use).
# Exit status: 0 when the goal is met, 1 when it is missed, 2 on an error.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${1:-$source_dir/build}"
page="$source_dir/tests/fixtures/pages/bands.html"

die() { echo "run.sh: $*" >&2; exit 2; }

[ -x "$build_dir/bin/scrollsnap" ] || die "build first: no $build_dir/bin/scrollsnap"
for p in Xvfb xdotool node npm; do command -v "$p" >/dev/null || die "$p is needed"; done
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  echo "run.sh: installing puppeteer-core into $here/node_modules" >&2
  (cd "$here" && npm install --no-audit --no-fund --silent) || die "cannot install puppeteer-core"
fi

work="$(mktemp -d)"
xvfb_pid="" browse_pid=""
cleanup() {
  [ -z "$browse_pid" ] || kill "$browse_pid" 2>/dev/null || true
  [ -z "$browse_pid" ] || wait "$browse_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own.
n=$((200 + $$ % 500))
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1600x1400x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export DISPLAY=":$n"

export SCROLLSNAP_HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$work/tmp" "$work/ours"
ss="$build_dir/bin/scrollsnap"
"$ss" register >/dev/null
"$ss" config set Destination File
"$ss" config set ImageFileFormat/FormatName PNG
"$ss" config set ImageFilePath/FileNameRule Numbered3
"$ss" config set ImageFilePath/BaseFolderPath "$work/ours"
"$ss" config set OmitDialog 1

url="file://$page?h=20000"
SCROLLSNAP_CHROMIUM_FLAGS="--remote-debugging-port=0" "$ss" --ui batch browse "$url" >"$work/browse.log" 2>&1 &
browse_pid=$!
for _ in $(seq 300); do
  xdotool search --onlyvisible --name "Bands" >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --onlyvisible --name "Bands" >/dev/null 2>&1 || { cat "$work/browse.log" >&2; die "the window did not open"; }
sleep 1
port_file="$(ls "$work"/tmp/scrollsnap-chromium-*/profile/DevToolsActivePort 2>/dev/null | head -1)"
[ -n "$port_file" ] || die "Chromium gave no DevTools port"
endpoint="ws://127.0.0.1:$(sed -n 1p "$port_file")$(sed -n 2p "$port_file")"

best_ours="" best_peer=""
while read -r ours peer; do
  [ -z "$best_ours" ] || [ "$ours" -lt "$best_ours" ] && best_ours=$ours
  [ -z "$best_peer" ] || [ "$peer" -lt "$best_peer" ] && best_peer=$peer
done < <(python3 "$here/timing.py" "$DISPLAY" "$work/ours" node "$here/peer.js" "$endpoint" "bands.html")
[ -n "$best_ours" ] || { cat "$work/browse.log" >&2; die "no measure"; }

# Both pictures are the whole page.
for f in "$work"/ours/000.png "$work"/peer-0.png; do
  read -r w h < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$f")
  [ "$w" = 1280 ] && [ "$h" = 20000 ] || die "$(basename "$f") is $w x $h, not 1280 x 20000"
done

ratio=$(awk -v a="$best_ours" -v b="$best_peer" 'BEGIN { printf "%.2f", a / b }')
printf "key press to PNG file, 1280 x 20000 page open in a browse window (fastest of %s rounds, alternating)\n" "${RUNS:-5}"
printf "  scrollsnap shortcut   %6d ms\n  peer screenshot       %6d ms  (puppeteer-core in the same Chromium)\n" "$best_ours" "$best_peer"
printf "  ratio                 %6s   (goal <= 0.80)\n" "$ratio"
awk -v r="$ratio" 'BEGIN { exit !(r <= 0.8) }' || { echo "  GOAL MISSED"; exit 1; }
