#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and makes the empty
# folder /Applications on which the test sandbox mounts its own.
# Idempotent: does nothing when all are present. Needs root (or sudo) only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git lld
  libgtest-dev libgmock-dev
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

# What the script changes lies below this root; only its own tests move it.
ROOT="${QUILLNOTE_INSTALL_DEPS_ROOT:-}"
applications="$ROOT/Applications"

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and the npm packages the tests read reports with; the script's own tests, which move
# ROOT, leave them alone.
[ -n "$ROOT" ] || "$(dirname "$0")/install-npm-peers.sh"
if [ ${#missing[@]} -eq 0 ] && [ -d "$applications" ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  # sudo asks for a password on the terminal; without one its own complaint says nothing useful.
  if ! command -v sudo >/dev/null || { ! sudo -n true 2>/dev/null && ! { : </dev/tty; } 2>/dev/null; }; then
    what="${missing[*]}"
    [ -d "$applications" ] || what="${what:+$what and }the folder /Applications"
    echo "Missing $what, and sudo cannot ask for a password here: run scripts/install-deps.sh as root." >&2
    exit 1
  fi
  SUDO="sudo"
fi

if [ ! -d "$applications" ]; then
  $SUDO mkdir -p "$applications"
fi
[ ${#missing[@]} -gt 0 ] || exit 0

echo "Installing: ${missing[*]}"
# nginx and tinyproxy are test peers that the tests start themselves on ephemeral ports:
# keep their packages from starting system services (policy-rc.d answers "not allowed").
# A policy that was there before stays; ours goes on every exit, a failed install included,
# since it keeps every service of the machine from starting.
policy="$ROOT/usr/sbin/policy-rc.d"
own_policy=false
remove_own_policy() {
  if $own_policy; then $SUDO rm -f "$policy"; fi
}
trap remove_own_policy EXIT
if [ ! -e "$policy" ]; then
  own_policy=true
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
fi
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
