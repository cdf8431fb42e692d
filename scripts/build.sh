#!/usr/bin/env bash
# Configures and builds the program, its test tools and benchmarks (Release with debug info).
# Extra arguments go to the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_UNIT_TESTS=ON "$@" >/dev/null
cmake --build build/release -j "$(nproc)"
