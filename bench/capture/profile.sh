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

# Processes by kind: Chromium's by their --type (renderer, gpu-process,
# utility and its sub-type; none: the browser process), seen while they run.
watch_processes() {
  while :; do
    ps -eo pid=,args= | awk '$2 ~ /chrom|node|scrollsnap/' >>"$1"
    sleep 0.2
  done
}

# The table: processor time by process kind and thread.
table() {
  perf script -i "$1" -F pid,tid,comm 2>/dev/null | python3 -c '
import re, sys
kinds = {}
for line in open(sys.argv[1]):
    pid, args = line.strip().split(None, 1) if " " in line.strip() else (line.strip(), "")
    if "node" in args.split()[0]:
        kinds[pid] = "node (puppeteer)"
    elif "scrollsnap" in args.split()[0]:
        kinds[pid] = "scrollsnap"
    else:
        m = re.search(r"--type=(\S+)", args)
        sub = re.search(r"--utility-sub-type=(\S+)", args)
        kinds[pid] = "Chromium " + (m.group(1) + (" " + sub.group(1).split(".")[0] if sub else "") if m else "browser")
counts, total = {}, 0
for line in sys.stdin:
    f = line.split()
    if len(f) < 2:
        continue
    pid = f[-1].split("/")[0]
    comm = " ".join(f[:-1])
    comm = re.sub(r"\d+$", "", comm)
    key = (kinds.get(pid, "other " + pid), comm)
    counts[key] = counts.get(key, 0) + 1
    total += 1
by_kind = {}
for (k, c), n in counts.items():
    by_kind[k] = by_kind.get(k, 0) + n
for k, n in sorted(by_kind.items(), key=lambda x: -x[1]):
    print("%6.1f %%  %s" % (100.0 * n / total, k))
    for (k2, c), m in sorted(counts.items(), key=lambda x: -x[1]):
        if k2 == k and 100.0 * m / total >= 1.0:
            print("         %5.1f %%  %s" % (100.0 * m / total, c))
print("%d samples" % total)
' "$2"
}

# profile NAME CMD...: perf over CMD's process tree; prints the tables.
profile() {
  local name="$1"; shift
  : >"$work/$name.ps"
  watch_processes "$work/$name.ps" &
  local watcher=$!
  perf record -q -F "$freq" -g -o "$work/$name.data" -- "$@" >/dev/null 2>"$work/$name.err" ||
    { kill "$watcher"; cat "$work/$name.err" >&2; die "$name failed"; }
  kill "$watcher"
  wait "$watcher" 2>/dev/null || true
  echo "== $name at $freq Hz (a sample ~ $((1000 / freq)) ms of processor time): by process and thread"
  table "$work/$name.data" "$work/$name.ps"
  echo "-- heaviest symbols of the whole tree (thread, shared object, symbol; Chromium's own are unnamed)"
  { perf report -i "$work/$name.data" --stdio --no-children --sort comm,dso,sym 2>/dev/null |
    awk '$1 ~ /%$/' | head -n "${SYMBOLS:-20}"; } || true
  if [ "$name" = scrollsnap ]; then
    echo "-- scrollsnap's own process: heaviest symbols (share of its samples)"
    { perf report -i "$work/$name.data" --stdio --no-children --comms scrollsnap --sort dso,sym \
        --percentage relative 2>/dev/null | awk '$1 ~ /%$/' | head -n "${SYMBOLS:-20}"; } || true
  fi
}

profile scrollsnap "$ss" --ui batch capture "$url"
profile peer node "$peer_dir/peer.js" "$url" "$work/peer.$ext" "${peer_args[@]}"
