#!/usr/bin/env bash
# Builds the vault-file fuzz target with clang and runs it for a bounded time
# on a fresh seed corpus. FUZZ_SECONDS changes the run time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

# clang 16: libstdc++ 12's std::expected with a non-trivial error type needs
# the conditionally trivial destructors that clang 14 lacks.
CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_FUZZ=ON -DKV_UNIT_ONLY=ON >/dev/null
cmake --build build/fuzz --target kdbx_fuzz kdbx_seeds

corpus=build/fuzz/corpus/kdbx
rm -rf "$corpus"
mkdir -p "$corpus"
build/fuzz/kdbx_seeds "$corpus"

echo "== fuzzing the vault-file reader for ${FUZZ_SECONDS:-60} s"
ASAN_OPTIONS=detect_leaks=1 build/fuzz/kdbx_fuzz -max_total_time="${FUZZ_SECONDS:-60}" \
  -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=65536 -print_final_stats=1 "$corpus"
