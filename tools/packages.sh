#!/usr/bin/env bash
# Installs the Debian packages the build needs that are missing. Installing
# needs root: run as root, or as a user who may use sudo. When nothing is
# missing nothing is installed, and neither root nor sudo is needed.
set -euo pipefail

packages=(build-essential cmake ninja-build ccache pkg-config
          qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-svg-dev libgl-dev fonts-dejavu-core
          libsqlite3-dev sqlite3 libsodium-dev
          libgtest-dev libgmock-dev libbenchmark-dev poppler-utils
          libcurl4-openssl-dev libgmime-3.0-dev python3-aiosmtpd openssl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not installed: run the same command as root" >&2
    echo "(or install them as root with: apt-get install ${missing[*]})." >&2
    exit 1
  fi
  echo "Installing the missing Debian packages through sudo: ${missing[*]}" >&2
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
