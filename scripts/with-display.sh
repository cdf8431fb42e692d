#!/usr/bin/env bash
# Runs a command on a private X display (Xvfb) with a window manager (openbox)
# and a notification server, so the real program's windows can be tested.
# Needs: xvfb openbox notification-daemon (scripts/install-deps.sh).
set -euo pipefail
for p in Xvfb openbox; do
  command -v "$p" >/dev/null || { echo "with-display: $p is missing; run scripts/install-deps.sh" >&2; exit 2; }
done
nummer=$((100 + RANDOM % 800))
while [ -e "/tmp/.X11-unix/X$nummer" ] || [ -e "/tmp/.X$nummer-lock" ]; do nummer=$((nummer + 1)); done
# -noreset: without it the server resets whenever its last client leaves.
Xvfb ":$nummer" -noreset -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$nummer"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$nummer" ] && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
wm=$!
benachrichtiger=""
if [ -x /usr/lib/notification-daemon/notification-daemon ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  /usr/lib/notification-daemon/notification-daemon >/dev/null 2>&1 &
  benachrichtiger=$!
fi
aufraeumen() {
  [ -n "$benachrichtiger" ] && kill "$benachrichtiger" 2>/dev/null || true
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$wm" "$xvfb" 2>/dev/null || true
}
trap aufraeumen EXIT
status=0
"$@" || status=$?
exit $status
