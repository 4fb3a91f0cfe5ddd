#!/bin/bash
# Time from starting `scrollsnap settings` to its main dialog on the screen,
# against `zenity --info` (a GTK dialog) opening its window the same way,
# under Xvfb, alternating, in one run. Each time runs from the start of the
# process to the moment its window is mapped and visible (polled with xdotool
# every few milliseconds). Goal: the median at most 1.0 of zenity's. Exit status 1 when missed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="${SCROLLSNAP_SOURCE_DIR:-$here/../..}"
build="${SCROLLSNAP_BUILD_DIR:-$src/build}"
rounds="${ROUNDS:-9}"
need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v zenity >/dev/null || need+=(zenity)
command -v xdotool >/dev/null || need+=(xdotool)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get install -y "${need[@]}" >/dev/null
fi
cmake --build "$build" --target scrollsnap_host scrollsnap help_book >/dev/null
ss="$build/bin/scrollsnap"

work="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY="$display"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
export SCROLLSNAP_HOME="$work/home"
"$ss" register >/dev/null

# ms_to_window TITLE COMMAND...: milliseconds from the start of COMMAND to a
# visible window with that title; the process is ended afterwards.
ms_to_window() {
  local title="$1" s e pid
  shift
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  # xdotool's own --sync looks only every half second: poll instead.
  until xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1; do sleep 0.005; done
  e=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(((e - s) / 1000000))
}

ours=() theirs=()
# One untimed run of each first: the font and library caches are warm for both.
ms_to_window "Scrollsnap" "$ss" --ui gui settings >/dev/null
ms_to_window "Bench" zenity --info --title Bench --text "Settings" >/dev/null
for i in $(seq "$rounds"); do
  ours+=("$(ms_to_window "Scrollsnap" "$ss" --ui gui settings)")
  theirs+=("$(ms_to_window "Bench" zenity --info --title Bench --text "Settings")")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo="$(median "${ours[@]}")"; mt="$(median "${theirs[@]}")"
ratio="$(echo "$mo / $mt" | bc -l)"
printf 'settings dialog shown: scrollsnap median %d ms, zenity --info median %d ms, ratio %.2f (goal <= 1.0)\n' \
  "$mo" "$mt" "$ratio"
printf '  scrollsnap: %s\n  zenity:     %s\n' "${ours[*]}" "${theirs[*]}"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.0) }' || { echo "GOAL MISSED"; exit 1; }
