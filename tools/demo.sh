#!/usr/bin/env bash
# Sets everything up and starts the client on a demo database: installs the
# packages the build needs (as root, or through sudo when run as a user; see
# tools/packages.sh), builds the programs (build/), makes the demo server
# directory demo/ with 2000 work requests when there is none, and starts
# Kesta on it. Log in as JSMITH with the password kesta-jsmith.
# Usage: bash tools/demo.sh [server directory] [number of requests]
set -euo pipefail
cd "$(dirname "$0")/.."
server=${1:-demo}
requests=${2:-2000}
bash tools/packages.sh
build=${KESTA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target Kesta KestaAdm Kestaup KestaInit KestaCli
build=$(cd "$build" && pwd)
if [ ! -f "$server/KestaSys.ini" ]; then
  "$build/tools/KestaInit" "$server" --demo "$requests"
fi
server=$(cd "$server" && pwd)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "The demo database is ready in $server, but there is no display to show Kesta on." >&2
  echo "Start it from a desktop session with: $build/client/Kesta /P $server" >&2
  exit 1
fi
echo "Log in as JSMITH, password kesta-jsmith."
exec "$build/client/Kesta" /P "$server"
