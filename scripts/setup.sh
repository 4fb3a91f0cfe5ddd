#!/usr/bin/env bash
# Installs the Debian 12 packages Scrollsnap needs to build and run, with
# --package also those that make its Debian package, and with --tests those
# too and what its tests use. Runs apt-get as root, or through sudo
# otherwise; installs nothing when every package is there already.
#
#   scripts/setup.sh [--package | --tests]
#
# A server package among the test tools (vsftpd, redis-server) would start
# the system's service and enable it at boot: the tests start their own
# instance on 127.0.0.1 and stop it. Its installation starts no service, and afterwards
# the service is disabled and, should it run, stopped.
set -euo pipefail

tests=0
package=0
case "${1:-}" in
  --tests) tests=1; package=1 ;;
  --package) package=1 ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--package | --tests]" >&2; exit 64 ;;
esac

# Building and running Scrollsnap.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev qt6-base-dev qt6-websockets-dev nettle-dev libpugixml-dev nlohmann-json3-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libtiff-dev libwebp-dev libhiredis-dev
  chromium chromium-headless-shell
  fonts-noto-cjk fonts-dejavu-core
)
# Making the Debian package (scripts/package.sh): CPack finds the programs'
# libraries with dpkg-shlibdeps (dpkg-dev) among the files `file` says are
# programs.
PACKAGE_TOOLS=(dpkg-dev file)
# The tests: GoogleTest, the sanitizer build (clang), the FTP servers, the
# queue's Redis server, the X display and keyboard of the window tests, the
# independent checkers of what the program writes (a PDF reader among them),
# and those of the package
# (lintian; man-db for its manual page; zsh for its zsh completion;
# desktop-file-utils for its desktop entries).
TEST_PACKAGES=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  python3 python3-pyftpdlib vsftpd redis-server
  xvfb xauth xdotool xclip
  openssl libjpeg-turbo-progs libxml2-utils pngcheck poppler-utils
  lintian man-db zsh desktop-file-utils
)
# Packages among those that bring a system service.
SERVERS=(vsftpd redis-server)

[ "$package" -eq 1 ] && PACKAGES+=("${PACKAGE_TOOLS[@]}")
[ "$tests" -eq 1 ] && PACKAGES+=("${TEST_PACKAGES[@]}")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

SUDO=""
need_root() {
  if [ "$(id -u)" -ne 0 ] && [ -z "$SUDO" ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to $1" >&2; exit 1; }
    SUDO="sudo"
  fi
}

# The services of installed server packages: disabled, and stopped when
# running.
keep_servers_down() {
  local s
  for s in "${SERVERS[@]}"; do
    installed "$s" || continue
    if command -v systemctl >/dev/null; then
      # Works without a running systemd too (it changes the links only).
      if [ "$(systemctl is-enabled "$s" 2>/dev/null || true)" = enabled ]; then
        need_root "disable the $s service"
        echo "setup: disabling the $s service (the tests run their own)" >&2
        $SUDO systemctl disable --quiet "$s" 2>/dev/null || $SUDO update-rc.d "$s" disable >/dev/null 2>&1 || true
      fi
    elif command -v update-rc.d >/dev/null && ls /etc/rc[2-5].d/S*"$s" >/dev/null 2>&1; then
      need_root "disable the $s service"
      $SUDO update-rc.d "$s" disable >/dev/null 2>&1 || true
    fi
    if [ -d /run/systemd/system ]; then
      if systemctl is-active --quiet "$s" 2>/dev/null; then
        need_root "stop the $s service"
        $SUDO systemctl stop "$s" || true
      fi
    elif [ -x "/etc/init.d/$s" ] && "/etc/init.d/$s" status >/dev/null 2>&1; then
      need_root "stop the $s service"
      $SUDO "/etc/init.d/$s" stop >/dev/null || true
    fi
  done
}

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  need_root "install: ${missing[*]}"
  # No service starts while packages are installed (the policy layer every
  # package's scripts ask), unless the machine has a policy of its own.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    trap '$SUDO rm -f "$policy"' EXIT
    printf '#!/bin/sh\n# scripts/setup.sh: no service starts while it installs packages.\nexit 101\n' |
      $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
  fi
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
[ "$tests" -eq 1 ] && keep_servers_down
exit 0
