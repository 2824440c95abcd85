#!/usr/bin/env bash
# Installs, on Debian 12, whatever the build and the tests need and the
# machine does not have yet.  Says what it installs; uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake make
  googletest libgtest-dev libgmock-dev
  libmpfr-dev
  libcli11-dev libfccp-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything needed is installed"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
