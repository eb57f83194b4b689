#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing Bellcote
# needs, when they are missing, and the web console's terminal emulator
# (xterm.js, from npm at the version package-lock.json pins, into
# tools/sysop/web/node_modules). Usage: scripts/deps.sh build|test
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The web console (bellcote-sysop --web): Boost.Beast, OpenSSL, libsodium.
need=(build-essential cmake pkg-config libncurses-dev libtelnet-dev libboost-dev libssl-dev libsodium-dev)
# npm for xterm.js; a machine with Node.js from elsewhere has npm already.
command -v npm >/dev/null 2>&1 || need+=(npm)
if [ "${1:-build}" = test ]; then
  need+=(libgtest-dev tmux faketime telnet python3-pyte clang libclang-rt-14-dev)
  # A real browser for the web console's tests.
  need+=(chromium chromium-driver python3-selenium)
  # The guide's reverse proxy, tried as printed, and its certificate.
  need+=(nginx-light openssl)
  # The guide's chat notifier makes its JSON with jq, run as printed.
  need+=(jq)
fi

xterm() {
  local web="$root/tools/sysop/web" want
  want=$(sed -n 's/.*"@xterm\/xterm": *"\([^"]*\)".*/\1/p' "$web/package.json")
  if ! grep -q "\"version\": *\"$want\"" "$web/node_modules/@xterm/xterm/package.json" 2>/dev/null; then
    echo "Installing xterm.js $want from npm into tools/sysop/web/node_modules"
    (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  fi
}

missing=()
for p in "${need[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  xterm
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These Debian packages are missing and I cannot install them without root:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
xterm
