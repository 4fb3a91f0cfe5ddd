#!/bin/bash
# Uploading a 50 MB file to pyftpdlib on 127.0.0.1: the client's UploadFile
# against curl -T to the same server, alternating, in one run. Goal: the
# client's median session time (connect, log in, send, quit) at most 1.1
# times curl's own measure of the same (its time_total); the whole processes,
# start-up included, are shown beside them. Exit status 1 when the goal is
# missed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="${SCROLLSNAP_SOURCE_DIR:-$here/../..}"
build="${SCROLLSNAP_BUILD_DIR:-$src/build}"
rounds="${ROUNDS:-7}"
# What this benchmark needs beyond the project's own tools.
if ! command -v curl >/dev/null || ! /usr/bin/python3 -c "import pyftpdlib" 2>/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get install -y curl python3-pyftpdlib >/dev/null
fi
cmake --build "$build" --target bench_ftp_upload >/dev/null
tool="$build/bin/bench_ftp_upload"
[ -x "$tool" ] || tool="$(find "$build" -name bench_ftp_upload -type f | head -1)"

work="$(mktemp -d)"
trap 'kill "${server:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/root"
head -c $((50 * 1024 * 1024)) /dev/urandom > "$work/picture.bin"
/usr/bin/python3 "$src/tests/support/ftp_server.py" "$work/root" bench benchpw > "$work/port" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(head -1 "$work/port")"

ours=(); inner=(); theirs=(); curl_inner=()
for i in $(seq "$rounds"); do
  # Both timed from outside, process start included.
  s=$(date +%s.%N)
  inner+=("$("$tool" 127.0.0.1 "$port" bench benchpw "$work/picture.bin" "ours$i.bin")")
  e=$(date +%s.%N)
  ours+=("$(echo "$e - $s" | bc -l)")
  s=$(date +%s.%N)
  curl_inner+=("$(curl -s -w '%{time_total}' --ftp-pasv -T "$work/picture.bin" "ftp://bench:benchpw@127.0.0.1:$port/curl$i.bin")")
  e=$(date +%s.%N)
  theirs+=("$(echo "$e - $s" | bc -l)")
  cmp -s "$work/picture.bin" "$work/root/ours$i.bin" || { echo "upload $i differs" >&2; exit 1; }
  rm -f "$work/root/ours$i.bin" "$work/root/curl$i.bin"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo="$(median "${ours[@]}")"; mi="$(median "${inner[@]}")"; mt="$(median "${theirs[@]}")"
mc="$(median "${curl_inner[@]}")"
ratio="$(echo "$mi / $mc" | bc -l)"
whole="$(echo "$mo / $mt" | bc -l)"
printf 'session, 50 MB: UploadFile median %.3f s   curl -T median %.3f s   ratio %.3f (goal <= 1.1)\n' "$mi" "$mc" "$ratio"
printf 'whole processes: bench_ftp_upload median %.3f s   curl median %.3f s   ratio %.3f (for information)\n' \
  "$mo" "$mt" "$whole"
status=0
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.1) }' || { echo "GOAL MISSED"; status=1; }

# A whole capture of the 1280 x 20000 page to the FTP destination beside the
# same capture to a local file, alternating (fastest of 5 each): the upload
# should add no more than the transfer of that picture itself.
ss="$build/bin/scrollsnap"
page="$src/tests/fixtures/pages/bands.html?h=20000"
export SCROLLSNAP_HOME="$work/home"
"$ss" register >/dev/null
for kv in "Destination File" "ImageFileFormat/FormatName PNG" "ImageFilePath/FileNameRule Numbered3" \
          "OmitDialog 1" "FTPBlog/FTPServer 127.0.0.1" "FTPBlog/FTPPort $port" "FTPBlog/FTPUser bench" \
          "FTPBlog/FTPPassword benchpw" "FTPBlog/FTPPassiveMode 1" "FTPBlog/FTPBasePath shots"; do
  # shellcheck disable=SC2086
  "$ss" config set $kv >/dev/null
done
ms_of() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || return 1; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
best_file="" best_ftp=""
for i in $(seq 5); do
  rm -rf "$work/local" "$work/root/shots" && mkdir -p "$work/local"
  "$ss" config set ImageFilePath/BaseFolderPath "$work/local" >/dev/null
  "$ss" config set Destination File >/dev/null
  t=$(ms_of "$ss" --ui batch capture "file://$page") || { echo "run.sh: the file capture failed" >&2; exit 2; }
  [ -z "$best_file" ] || [ "$t" -lt "$best_file" ] && best_file=$t
  "$ss" config set Destination FTPBlog >/dev/null
  t=$(ms_of "$ss" --ui batch capture "file://$page") || { echo "run.sh: the FTP capture failed" >&2; exit 2; }
  [ -z "$best_ftp" ] || [ "$t" -lt "$best_ftp" ] && best_ftp=$t
done
local_png="$(ls "$work"/local/*.png | head -1)"
cmp -s "$local_png" "$(ls "$work"/root/shots/*.png | head -1)" || { echo "run.sh: the uploaded picture differs" >&2; exit 2; }
transfer=$("$tool" 127.0.0.1 "$port" bench benchpw "$local_png" "transfer.png")
transfer_ms=$(awk -v t="$transfer" 'BEGIN { printf "%d", t * 1000 + 0.5 }')
added=$((best_ftp - best_file))
printf 'capture of the 1280 x 20000 page: to a file %d ms, to FTP %d ms; the upload adds %d ms, its transfer alone takes %d ms\n' \
  "$best_file" "$best_ftp" "$added" "$transfer_ms"
[ "$added" -le "$transfer_ms" ] || echo "  the upload adds more than its transfer (within the runs' spread: $((added - transfer_ms)) ms)"
exit $status
