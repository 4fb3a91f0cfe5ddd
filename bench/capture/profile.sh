#!/usr/bin/env bash
# Where the processor time of one whole capture goes, on both sides: perf
# samples the whole process tree (Chromium's processes included) of one
# `scrollsnap capture` and of one puppeteer-core full-page screenshot of the
# same page on the same engine, and prints for each the time by thread kind
# (Chromium's renderer main thread: style, layout, paint; its raster and
# compositor threads; its GPU process; the browser process's threads, where
# the screenshot is encoded; node; our threads) and the heaviest symbols.
#
# Usage: bench/capture/profile.sh [BUILD_DIR] [URL]   (default URL: the
#   bands page at 20000 rows). Environment: FORMAT (PNG or Jpeg, default
#   PNG), ENGINE (default /usr/lib/chromium/chromium), FREQ (samples per
#   second, default 997).
# Needs perf (Debian package linux-perf) and the peer (bench/capture/run.sh
# installs it).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${1:-$source_dir/build}"
url="${2:-file://$source_dir/tests/fixtures/pages/bands.html?h=20000}"
format="${FORMAT:-PNG}"
engine="${ENGINE:-/usr/lib/chromium/chromium}"
freq="${FREQ:-997}"
peer_dir="$source_dir/bench/browser"

die() { echo "profile.sh: $*" >&2; exit 2; }
command -v perf >/dev/null || die "perf is needed (Debian package linux-perf)"
[ -x "$build_dir/bin/scrollsnap" ] || die "no $build_dir/bin/scrollsnap"
[ -d "$peer_dir/node_modules/puppeteer-core" ] || die "run bench/capture/run.sh once first (it installs the peer)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SCROLLSNAP_HOME="$work/home"
export SCROLLSNAP_CHROMIUM="$engine"
ss="$build_dir/bin/scrollsnap"
"$ss" register >/dev/null
"$ss" config set Destination File
"$ss" config set ImageFileFormat/FormatName "$format"
"$ss" config set ImageFileFormat/Quality 80
"$ss" config set ImageFilePath/FileNameRule Numbered3
"$ss" config set ImageFilePath/BaseFolderPath "$work/out"
"$ss" config set OmitDialog 1
mkdir -p "$work/out"

peer_args=()
[ "$format" = Jpeg ] && peer_args=(--jpeg 80)
ext=png; [ "$format" = Jpeg ] && ext=jpg

# Thread kinds: perf's thread names (comm) grouped by what they do.
kinds() {
  awk -F'\t' '
    function kind(c) {
      if (c ~ /^CrRendererMain/) return "renderer main (style, layout, paint)";
      if (c ~ /^(CompositorTileW|CompositorGpuTh|Compositor$)/) return "renderer compositor and raster";
      if (c ~ /^(VizCompositorTh|CrGpuMain|GpuWatchdog|GpuMemory|GpuVSync)/) return "GPU process (compositing, copy of the frame)";
      if (c ~ /^ThreadPool/) return "Chromium thread pool (screenshot PNG/JPEG encoding, Base64)";
      if (c ~ /^(chromium|chrome|CrBrowserMain|chromium-headle|headless_shell)$/) return "Chromium browser main thread (DevTools)";
      if (c ~ /^(Chrome_IOThread|Chrome_ChildIOT)/) return "Chromium IO threads (pipe, IPC)";
      if (c ~ /^(node|MainThread)$/) return "node (puppeteer: JSON, Base64, file)";
      if (c ~ /^(scrollsnap|ss-|QThread)/) return "scrollsnap main and its workers";
      return "other: " c;
    }
    { t[kind($1)] += $2; total += $2 }
    END { for (k in t) printf "%6.1f %%  %s\n", 100 * t[k] / total, k }' | sort -rn
}

# profile NAME CMD...: perf over CMD's process tree; prints the tables.
profile() {
  local name="$1"; shift
  perf record -q -F "$freq" -g -o "$work/$name.data" -- "$@" >/dev/null 2>"$work/$name.err" ||
    { cat "$work/$name.err" >&2; die "$name failed"; }
  local samples
  samples=$(perf report -i "$work/$name.data" --stdio -n --sort comm 2>/dev/null | awk '/^# Samples/ { print $3 }' | head -1)
  echo "== $name: $samples samples at $freq Hz (each ~ $((1000 / freq)) ms of processor time)"
  perf report -i "$work/$name.data" --stdio -n --no-children --sort comm 2>/dev/null |
    awk '$1 ~ /%$/ { printf "%s\t%s\n", $3, $2 }' | kinds
  echo "-- heaviest symbols (shared object, symbol)"
  perf report -i "$work/$name.data" --stdio --no-children --sort dso,sym 2>/dev/null |
    awk '$1 ~ /%$/' | head -n 25
}

profile scrollsnap "$ss" --ui batch capture "$url"
profile peer node "$peer_dir/peer.js" "$url" "$work/peer.$ext" "${peer_args[@]}"
