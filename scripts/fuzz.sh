#!/usr/bin/env bash
# Builds the fuzz targets with clang (the vault-file reader, the
# authenticator export reader) and runs each for a bounded time on a fresh
# seed corpus. FUZZ_SECONDS changes the run time of each (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

# clang 16: libstdc++ 12's std::expected with a non-trivial error type needs
# the conditionally trivial destructors that clang 14 lacks.
CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_FUZZ=ON -DKV_UNIT_ONLY=ON >/dev/null
cmake --build build/fuzz --target kdbx_fuzz kdbx_seeds auth_export_fuzz

corpus=build/fuzz/corpus/kdbx
rm -rf "$corpus"
mkdir -p "$corpus"
build/fuzz/kdbx_seeds "$corpus"

echo "== fuzzing the vault-file reader for ${FUZZ_SECONDS:-60} s"
ASAN_OPTIONS=detect_leaks=1 build/fuzz/kdbx_fuzz -max_total_time="${FUZZ_SECONDS:-60}" \
  -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=65536 -print_final_stats=1 "$corpus"

# Export seeds: the fixtures of the import tests (small scrypt costs), each
# once without and once with the password byte.
corpus=build/fuzz/corpus/auth_export
rm -rf "$corpus" build/fuzz/auth_fixturen
mkdir -p "$corpus"
/usr/bin/python3 tests/tools/auth_export_fixturen.py build/fuzz/auth_fixturen 4
for f in build/fuzz/auth_fixturen/*; do
  name=$(basename "$f")
  { printf '\000'; cat "$f"; } > "$corpus/$name-0"
  { printf '\001'; cat "$f"; } > "$corpus/$name-1"
done

echo "== fuzzing the authenticator export reader for ${FUZZ_SECONDS:-60} s"
ASAN_OPTIONS=detect_leaks=1 build/fuzz/auth_export_fuzz -max_total_time="${FUZZ_SECONDS:-60}" \
  -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=65536 -print_final_stats=1 "$corpus"
