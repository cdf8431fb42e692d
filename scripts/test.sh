#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs the unit tests
# under AddressSanitizer and UBSan, then runs every other test in the normal
# build. The unit tests are compiled only in the sanitizer tree: compiling
# them twice cost more than all of them take to run.
# Prints the time of each step and ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
zeiten=()
# Runs one step and records its time. (Inside the step errexit is off, as in
# any function called before ||, so the steps chain their commands with &&.)
schritt() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  zeiten+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
  echo "== $name: $((SECONDS - start)) s"
  return $status
}
zusammenfassung() {
  echo "== step times"
  printf '%s\n' "${zeiten[@]}"
}
trap zusammenfassung EXIT

sanitizer_build() {
  # Only the core and the unit tests, at -O0 with line tables.
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_UNIT_ONLY=ON >/dev/null &&
    cmake --build build/asan --target unit_tests -j "$jobs"
}

sanitizer_tests() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ./scripts/with-session.sh ctest --test-dir build/asan -L unit -j "$jobs" --output-on-failure --timeout 300
}

fuzzing() {
  mkdir -p build
  if ! FUZZ_SECONDS="${FUZZ_SECONDS:-60}" ./scripts/fuzz.sh > build/fuzz.log 2>&1; then
    cat build/fuzz.log
    echo "fuzzing found a fault (log above)"
    return 1
  fi
  grep -E "^stat::|Done" build/fuzz.log || true
}

schritt "installing packages" ./scripts/install-deps.sh
schritt "build (RelWithDebInfo)" ./scripts/build.sh -DKV_UNIT_TESTS=OFF
schritt "build for the sanitizers (unit tests)" sanitizer_build
schritt "unit tests under AddressSanitizer and UBSan" sanitizer_tests
schritt "fuzzing" fuzzing
schritt "all other tests" ./scripts/with-session.sh ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 900
