#!/usr/bin/env bash
# Tries the program without an account: starts the fake service on loopback
# with a demo account and a sample tree, starts the program against it, and
# stops the fake when the program ends. Everything lives in a temporary home
# with its own data folder and credential store, removed at the end; the
# user's own data folder and saved sign-in are never touched.
#   ./scripts/demo.sh [--ohne-bau] [program arguments …]
# --ohne-bau skips installing packages and building (the build must exist).
# KORVANE_DEMO_PROGRAMM replaces the program started, KORVANE_DEMO_DIENST the
# fake service (both used by the tests, which run in another build tree).
set -euo pipefail
wurzel="$(cd "$(dirname "$0")/.." && pwd)"

if [ -z "${KV_DEMO_INNEN:-}" ]; then
  if [ "${1:-}" = "--ohne-bau" ]; then
    shift
  else
    "$wurzel/scripts/install-deps.sh"
    "$wurzel/scripts/build.sh"
  fi
  # The temporary home must not cut the program off from the X server.
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  export KV_DEMO_INNEN=1
  # Always a session of its own, also when started from inside another one.
  unset KV_IN_SESSION
  exec "$wurzel/scripts/with-session.sh" "$0" "$@"
fi

fake="${KORVANE_DEMO_DIENST:-$wurzel/build/release/tests/korvane-fake-dienst}"
programm="${KORVANE_DEMO_PROGRAMM:-$wurzel/build/release/korvane}"
for datei in "$fake" "$programm"; do
  [ -x "$datei" ] || { echo "demo.sh: $datei is missing; build with ./scripts/build.sh" >&2; exit 1; }
done

nutzer=demo
kennwort="$(openssl rand -hex 6)"
ordner="$(mktemp -d)"
coproc FAKE { exec "$fake" "$ordner/dienst" --demo "$nutzer:$kennwort"; }
fake_pid=$FAKE_PID
fake_ein=${FAKE[1]}
aufraeumen() {
  exec {fake_ein}>&- 2>/dev/null || true
  wait "$fake_pid" 2>/dev/null || true
  rm -rf "$ordner"
}
trap aufraeumen EXIT

read -r basis <&"${FAKE[0]}"
read -r ca <&"${FAKE[0]}"
export "${basis?}" "${ca?}"
[ -n "${KORVANE_DIENST_BASIS:-}" ] && [ -n "${KORVANE_DIENST_CA:-}" ] || { echo "demo.sh: the fake service did not start" >&2; exit 1; }

cat <<TEXT
Demo service: $KORVANE_DIENST_BASIS (fake, on this machine only)
  User:     $nutzer
  Password: $kennwort
  (moderator, 5 GB personal storage, sample files in the archive and the personal area)
TEXT

status=0
"$programm" "$@" || status=$?
exit $status
