#!/usr/bin/env bash
# Configures, builds and runs every test. Build directory: build/ (or $KESTA_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600
