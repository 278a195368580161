#!/usr/bin/env bash
# Installs the dependencies, builds everything into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

cd build
# Browser tests need a display: every test runs under one virtual X server. Without the X
# shared-memory extension: WebKitGTK's drawing through it crashed now and then under load.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -extension MIT-SHM" \
  ctest --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
exit $status
