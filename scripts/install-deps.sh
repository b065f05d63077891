#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: does nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.81-dev libboost-url1.81-dev libboost-stacktrace1.81-dev libboost-system1.81-dev
  libssl-dev openssl ca-certificates
  libcurl4-openssl-dev curl zlib1g-dev libbrotli-dev libzstd-dev
  nginx tinyproxy
  nlohmann-json3-dev libarchive-dev libplist-dev libidn2-dev
  libgtk-3-dev libxtst-dev xvfb xauth x11-apps imagemagick
  libglib2.0-dev libglib2.0-dev-bin gsettings-desktop-schemas
  locales jq zip unzip util-linux iproute2 procps sudo
  dnsmasq-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

"$(dirname "$0")/install-npm-peers.sh"
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
# nginx and tinyproxy are test peers that the tests start themselves on ephemeral ports:
# keep their packages from starting system services (policy-rc.d answers "not allowed").
policy=/usr/sbin/policy-rc.d
own_policy=false
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  own_policy=true
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
if $own_policy; then $SUDO rm -f "$policy"; fi
