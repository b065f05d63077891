#!/usr/bin/env bash
# Installs the npm packages that tests use as real peers, at pinned versions, into
# build/npm-peers/node_modules (ignored by git): Sentry's own envelope parser (@sentry/core),
# which reads the installer's reports as the service's SDKs do. Makes sure Node.js 20 or later
# with npm is there first (Debian's nodejs and npm only where there is none).
# Idempotent: does nothing when every package is there at its version. When they cannot be
# had, it says so and the tests that need them skip.
set -euo pipefail
cd "$(dirname "$0")/.."

PEERS=build/npm-peers
PACKAGES=(@sentry/core@10.78.1)

warn() { echo "install-npm-peers: $*; the tests that read reports with Sentry's code will skip" >&2; }

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: nodejs npm"
  if ! { $SUDO apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null; }; then
    warn "Node.js and npm could not be installed"
    exit 0
  fi
fi
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  warn "Node.js $(node --version) is older than 20"
  exit 0
fi

missing=()
for package in "${PACKAGES[@]}"; do
  name=${package%@*}
  version=${package##*@}
  installed=$(node -p "require('./$PEERS/node_modules/$name/package.json').version" 2>/dev/null || true)
  if [ "$installed" != "$version" ]; then missing+=("$package"); fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing (npm): ${missing[*]}"
mkdir -p "$PEERS"
[ -f "$PEERS/package.json" ] || echo '{ "private": true }' > "$PEERS/package.json"
if ! npm install --prefix "$PEERS" --save-exact --no-audit --no-fund --loglevel=error "${missing[@]}" >/dev/null; then
  warn "npm could not install ${missing[*]}"
fi
