#!/usr/bin/env bash
# The test of the Debian package: makes it from the build folder, checks it
# with lintian, installs it on this machine as a user would (apt-get, as root
# or through sudo), uses it from a fresh home (version, a capture of a local
# page into a file, the manual page, the completion), removes it, and checks
# that nothing of it is left but the user's settings. The package is removed
# however the test ends; packages apt-get brought in for it go too.
#
#   package_test.sh SOURCE_FOLDER BUILD_FOLDER VERSION
#
# Exits 77 (skipped) without root or sudo, or when a Scrollsnap package is
# installed already (it is the user's, not the test's to replace).
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3

say() { echo "package test: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null; then
    say "skipped: installing a package needs root or sudo without a password"
    exit 77
  fi
  SUDO="sudo -n"
fi
if dpkg-query -W -f='${Status}' scrollsnap 2>/dev/null | grep -q "ok installed"; then
  say "skipped: a scrollsnap package is installed on this machine already"
  exit 77
fi

scratch=$(mktemp -d)
installed_packages() { dpkg-query -W -f='${binary:Package} ${Status}\n' | awk '$4 == "installed" { print $1 }' | sort; }
installed_packages > "$scratch/before"
cleanup() {
  local status=$?
  if dpkg-query -W -f='${Status}' scrollsnap 2>/dev/null | grep -q "ok installed"; then
    $SUDO dpkg --purge scrollsnap >/dev/null || say "could not remove the package"
  fi
  # What apt-get installed for the package goes too.
  installed_packages > "$scratch/after"
  local added
  added=$(comm -13 "$scratch/before" "$scratch/after" | tr '\n' ' ')
  if [ -n "${added// /}" ]; then
    say "removing what was installed with it: $added"
    # shellcheck disable=SC2086
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $added >/dev/null || say "could not remove $added"
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT

# Made as scripts/package.sh makes it, from the tree just built.
deb=$(bash "$source_dir/scripts/package.sh" "$build_dir" | tail -n 1)
[ -f "$deb" ] || fail "no package made"
case "$(basename "$deb")" in
  "scrollsnap_${version}-"*"_$(dpkg --print-architecture).deb") ;;
  *) fail "the package is named $(basename "$deb"), not scrollsnap_${version}-N_ARCH.deb" ;;
esac

# No error from lintian.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 ||
  { cat "$scratch/lintian" >&2; fail "lintian reports errors"; }

# Installed with what it depends on (nothing to fetch on a machine that
# builds it).
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$scratch/apt" 2>&1 ||
  { cat "$scratch/apt" >&2; fail "apt-get could not install the package"; }
dpkg-query -L scrollsnap | sort > "$scratch/files"

# Found relative to itself: no build folder in any library path.
for f in /usr/bin/scrollsnap /usr/lib/scrollsnap/*.so /usr/lib/scrollsnap/Skins/*.bsm; do
  while read -r path; do
    case "$path" in
      '$ORIGIN'|'$ORIGIN/'*) ;;
      *) fail "$f looks for libraries in $path" ;;
    esac
  done < <(readelf -d "$f" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p' | tr ':' '\n')
done

# A user with a home of their own, as after a login.
home="$scratch/home"
mkdir -p "$home"
user_env=(env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 TMPDIR="$scratch")
run() { "${user_env[@]}" "$@"; }

[ "$(run scrollsnap --version)" = "scrollsnap $version" ] || fail "--version says: $(run scrollsnap --version)"

# A capture of the bundled sample page into a file: no register step first.
out="$scratch/pictures"
run scrollsnap config set Destination File >/dev/null
run scrollsnap config set ImageFileFormat/FormatName PNG >/dev/null
run scrollsnap config set ImageFilePath/BaseFolderPath "$out" >/dev/null
run scrollsnap --ui batch capture /usr/share/doc/scrollsnap/examples/sample-page.html >"$scratch/capture" 2>&1 ||
  { cat "$scratch/capture" >&2; fail "the capture failed"; }
picture=$(ls "$out"/*.png 2>/dev/null | head -n 1)
[ -n "$picture" ] || { cat "$scratch/capture" >&2; fail "the capture wrote no picture into $out"; }
check=$(pngcheck "$picture") || fail "the picture is not a sound PNG: $check"
read -r width height < <(sed -n 's/.*(\([0-9]*\)x\([0-9]*\),.*/\1 \2/p' <<<"$check")
# The whole page: as wide as the window's page area, and taller than it.
[ "${width:-0}" -eq 1280 ] && [ "${height:-0}" -gt 1024 ] || fail "the picture is ${width}x${height}: $check"

# The README's first steps, as they are written (those needing a display
# aside), in a home of their own.
readme_home="$scratch/readme-home"
mkdir -p "$readme_home" "$scratch/readme-work"
awk '/^## First steps/ { steps = 1; next } /^## / { steps = 0 } steps && /^    / { sub(/^    /, ""); print }' \
  "$source_dir/README.md" | grep -v "needs a display" > "$scratch/readme-steps"
[ "$(wc -l < "$scratch/readme-steps")" -ge 10 ] || fail "the README's first steps were not found"
while IFS= read -r step; do
  (cd "$scratch/readme-work" &&
     env -i PATH=/usr/bin:/bin HOME="$readme_home" LANG=C.UTF-8 TMPDIR="$scratch" bash -c "$step") \
    >"$scratch/step" 2>&1 || { cat "$scratch/step" >&2; fail "the README's step failed: $step"; }
done < "$scratch/readme-steps"
ls "$readme_home/Pictures/"*.png >/dev/null 2>&1 || fail "the README's captures wrote no picture"
[ -s "$readme_home/Pictures/captures.log" ] || fail "the README's capture log is empty"

# The manual page.
[ "$(run man -w scrollsnap)" = /usr/share/man/man1/scrollsnap.1.gz ] || fail "man finds no scrollsnap(1)"
run env MANPAGER=cat MANWIDTH=80 man scrollsnap 2>"$scratch/man.err" | grep -q "scrollsnap capture TARGET" ||
  fail "man scrollsnap does not show the capture command"
[ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err" >&2; fail "man scrollsnap complains"; }

# The completion, as bash runs it for a TAB.
complete_words() {
  run bash -c 'source /usr/share/bash-completion/completions/scrollsnap
               COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _scrollsnap; echo "${COMPREPLY[*]}"' _ "$@"
}
[ "$(complete_words scrollsnap cap)" = capture ] || fail "no completion of commands: $(complete_words scrollsnap cap)"
[ "$(complete_words scrollsnap config set ImageFileFormat/Form)" = ImageFileFormat/FormatName ] ||
  fail "no completion of settings keys"
[ "$(complete_words scrollsnap config set Destination '')" = "Clipboard File FTPBlog" ] ||
  fail "no completion of a setting's values"
if command -v zsh >/dev/null; then zsh -n /usr/share/zsh/vendor-completions/_scrollsnap || fail "zsh completion"; fi

# The shared files where the programs look for them.
for f in /usr/share/scrollsnap/help/index.html /usr/share/scrollsnap/extension/manifest.json \
         /usr/share/applications/scrollsnap.desktop /usr/share/icons/hicolor/scalable/apps/scrollsnap.svg \
         /usr/share/icons/hicolor/48x48/apps/scrollsnap.png /usr/lib/scrollsnap/Skins/JP@ie6-xp.bsm; do
  [ -f "$f" ] || fail "$f is missing"
done

# Removed: nothing of it is left, the user's settings are.
$SUDO dpkg --purge scrollsnap >/dev/null || fail "dpkg could not remove the package"
while read -r path; do
  if [ -d "$path" ]; then
    # Folders of its own go; those it shares with other packages stay.
    case "$path" in
      /usr/lib/scrollsnap*|/usr/share/scrollsnap*|/usr/share/doc/scrollsnap*) fail "$path is left after removal" ;;
    esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left after the package was removed"
  fi
done < "$scratch/files"
[ -f "$home/.local/share/scrollsnap/registry/user.db" ] || fail "the user's settings went with the package"
say "passed: $(basename "$deb") built, checked by lintian, installed, used and removed"
