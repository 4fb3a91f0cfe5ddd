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
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.1) }' || { echo "GOAL MISSED"; exit 1; }
