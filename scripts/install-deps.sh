#!/usr/bin/env bash
# Installs the Debian packages NUVEK builds, runs and tests with; quiet and quick when all are there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libfltk1.3-dev libhpdf-dev zlib1g-dev libpng-dev libjpeg-dev libx11-dev
  libgtest-dev libbenchmark-dev nettle-dev openssl
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
  fonts-dejavu-extra fonts-wqy-zenhei fonts-freefont-ttf libfreetype-dev libfontconfig-dev
  fonts-noto-color-emoji libharfbuzz-dev unicode-data
  wamerican wfrench
  poppler-utils qpdf enscript ghostscript
  w3m openssh-client openssh-server rcs tidy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! { $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "install-deps: apt-get failed" >&2
  exit 1
fi
rm -f "$log"
