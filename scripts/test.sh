#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs the unit tests once
# under AddressSanitizer and UBSan, then runs every test of the normal build.
# Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/build.sh

jobs=$(nproc)

echo "== unit tests under AddressSanitizer and UBSan"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_UNIT_ONLY=ON >/dev/null
cmake --build build/asan --target unit_tests -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L unit -j "$jobs" --output-on-failure --timeout 300

echo "== fuzzing"
mkdir -p build
if ! FUZZ_SECONDS="${FUZZ_SECONDS:-60}" ./scripts/fuzz.sh > build/fuzz.log 2>&1; then
  cat build/fuzz.log
  echo "fuzzing found a fault (log above)"
  exit 1
fi
grep -E "^stat::|Done" build/fuzz.log || true

echo "== all tests"
./scripts/with-session.sh ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 900
