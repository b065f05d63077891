#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: does nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.81-dev libboost-url1.81-dev libboost-stacktrace1.81-dev libboost-system1.81-dev
  libssl-dev openssl ca-certificates
  libcurl4-openssl-dev curl zlib1g-dev libbrotli-dev
  nlohmann-json3-dev libarchive-dev libplist-dev libidn2-dev
  libgtk-3-dev libxtst-dev xvfb xauth x11-apps imagemagick
  locales jq zip unzip util-linux iproute2 procps sudo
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
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
