#!/usr/bin/env bash
# Configures and builds the tree without its tests and benchmarks (-DVBX_BUILD_TESTS=OFF
# -DVBX_BUILD_BENCH=OFF), as a package build makes it, into build-notests/; nothing is run.
# VBX_JOBS sets the build's parallelism (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VBX_JOBS:-$(nproc)}

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-notests -G Ninja -DCMAKE_BUILD_TYPE=Release -DVBX_BUILD_TESTS=OFF -DVBX_BUILD_BENCH=OFF \
  "${launcher[@]}"
cmake --build build-notests -j "$jobs"
