#!/usr/bin/env bash
# The test command: installs what is missing, builds everything once with
# AddressSanitizer, LeakSanitizer and UBSan at -O1 (the program, the headless
# shell, the tests and the tools; benchmarks are built by scripts/build.sh),
# then runs the unit tests, the
# fuzzer and every other test on that build. One instrumented build costs less
# than a normal build plus a sanitizer build, and the window, the headless
# shell and the integration tests run under the sanitizers too.
# Prints the time of each step and ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# A clone in another folder reuses the compiler cache: ccache rewrites paths
# below the clone to relative ones and leaves the build folder out of the key.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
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

# At -O1 with line tables; the runtimes' options are built in
# (cmake/sanitizer_vorgaben.cpp).
build() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null &&
    cmake --build build/asan -j "$jobs"
}

unit_tests() {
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
# Some tests listen on fixed ports that lie in Linux's range of ephemeral
# ports (rclone's OAuth answer on 53682, the partner sign-in on 48417); under
# load one of the tests' own outgoing connections could hold one of them.
# The kernel is asked to keep them out of that range (root only; harmless).
if [ "$(id -u)" = 0 ] && [ -w /proc/sys/net/ipv4/ip_local_reserved_ports ]; then
  reserviert=$(cat /proc/sys/net/ipv4/ip_local_reserved_ports)
  echo "${reserviert:+$reserviert,}48417,53682" > /proc/sys/net/ipv4/ip_local_reserved_ports || true
fi
schritt "build (AddressSanitizer, UBSan)" build
schritt "unit tests" unit_tests
schritt "fuzzing" fuzzing
schritt "all other tests" ./scripts/with-session.sh ctest --test-dir build/asan -LE unit -j "$jobs" --output-on-failure --timeout 900
