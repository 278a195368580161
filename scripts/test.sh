#!/usr/bin/env bash
# Installs the dependencies, builds everything into build/ and runs every test.
#   scripts/test.sh --sanitize address   AddressSanitizer, UndefinedBehaviorSanitizer and
#                                        LeakSanitizer build in build-asan/, every test
#   scripts/test.sh --sanitize thread    ThreadSanitizer build in build-tsan/, the tests of the
#                                        threaded components
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
if [ $# -gt 0 ]; then
  if [ "$1" != "--sanitize" ] || [ $# -ne 2 ]; then
    echo "usage: $0 [--sanitize address|thread]" >&2
    exit 2
  fi
  sanitize=$2
fi

bash scripts/install-deps.sh

if [ -n "$sanitize" ]; then
  exec bash scripts/sanitizer/test.sh "$sanitize"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

cd build
# Browser tests need a display: every test runs under one virtual X server. Without the X
# shared-memory extension: WebKitGTK's drawing through it crashed now and then under load. Without
# the reset when its last client leaves: a test connecting while it resets failed at set-up.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -extension MIT-SHM -noreset" \
  ctest --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
exit $status
