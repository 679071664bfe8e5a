#!/usr/bin/env bash
# Installs every Debian package Tesvira needs to build, run and test.
# Quick when everything is present: apt-get runs only for what is missing.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # make and ninja, which the depfile examples and their tests run
  make ninja-build
  # the layout every source is checked against
  clang-format-16
  # Qt 5 (Core, Gui, Widgets, Network)
  qtbase5-dev qtbase5-dev-tools
  # engine libraries
  libxml2-dev libpcre2-dev libjpeg62-turbo-dev libpng-dev libwebp-dev libzip-dev
  libboost-program-options-dev libqpdf-dev libfontconfig-dev
  # the colour maths of print-ready PDFs
  liblcms2-dev
  # the outside programs Tesvira drives
  inkscape ghostscript
  # the PNG optimiser of --optimize
  optipng
  # window tests and screenshots without a display
  xvfb xauth x11-apps libx11-dev
  # fonts for the About page
  fonts-inter
  # independent tools the tests use to check exported files
  poppler-utils qpdf libjpeg-turbo-progs webp unzip imagemagick icoutils
  # a real browser that opens the overview page a run writes
  chromium
  # the Debian package: manual pages, its checks, and what CPack asks for the dependencies
  help2man lintian desktop-file-utils appstream file dpkg-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "bootstrap: all packages present"
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
