#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring
# and a fresh HOME, so tests use a real Secret Service without touching the user's.
set -euo pipefail
if [ -z "${KV_IN_SESSION:-}" ]; then
  export KV_IN_SESSION=1
  tmp_home=$(mktemp -d)
  export HOME="$tmp_home" XDG_DATA_HOME="$tmp_home/.local/share" XDG_CONFIG_HOME="$tmp_home/.config" XDG_RUNTIME_DIR="$tmp_home/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$tmp_home"
  exit $status
fi
printf 'test' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null 2>&1 || true
exec "$@"
