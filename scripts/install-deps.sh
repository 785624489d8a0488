#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test. Safe to run again.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  apache2-bin apache2-utils media-types curl libapache2-mod-xsendfile
  pxlib-dev
  xvfb trayer xdotool x11-apps imagemagick
  x11-utils procps python3 python3-icalendar
  chromium wrk
  libssl-dev logrotate systemd
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm: the machine's own when present (Debian's npm package conflicts with it).
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
