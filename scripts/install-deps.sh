#!/usr/bin/env bash
# Installs every Debian package that building, testing, fuzzing and running Vistra need.
# Idempotent and non-interactive; skips apt entirely when everything is already present.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ clang cmake ninja-build pkg-config libclang-rt-14-dev
  # Qt 6
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev qt6-svg-dev qt6-image-formats-plugins
  qt6-l10n-tools libqt6svg6
  # codecs and colour
  libjpeg62-turbo-dev libpng-dev libspng-dev libisal-dev libgif-dev libtiff-dev libwebp-dev liblcms2-dev libzip-dev
  libfreeimage-dev libraw-dev
  # HEIF, AVIF and JPEG XL, and the encoders that make their test fixtures and bench pictures
  libheif-dev libavif-dev libjxl-dev libheif-examples libavif-bin libjxl-tools
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxtst-dev
  # headless GUI and the tools tests compare against
  xvfb xauth xclip x11-utils libx11-dev imagemagick liblcms2-utils libimage-exiftool-perl exiv2 poppler-utils
  webp zip unzip
  # the default-application queries of the association module
  xdg-utils
  # CJK text
  fonts-wqy-microhei fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
