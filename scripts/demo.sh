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
dav_pid=""
nginx_pid=""
aufraeumen() {
  for pid in $nginx_pid $dav_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  exec {fake_ein}>&- 2>/dev/null || true
  wait "$fake_pid" 2>/dev/null || true
  rm -rf "$ordner"
}
trap aufraeumen EXIT

read -r basis <&"${FAKE[0]}"
read -r ca <&"${FAKE[0]}"
export "${basis?}" "${ca?}"
[ -n "${KORVANE_DIENST_BASIS:-}" ] && [ -n "${KORVANE_DIENST_CA:-}" ] || { echo "demo.sh: the fake service did not start" >&2; exit 1; }

# The service's WebDAV face, which the network drive mounts: nginx in front of
# the fake passes "/dav/" to rclone's WebDAV server over a folder of the
# account's own (as the tests set it up), and everything else to the fake.
freier_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
warten_auf_port() {
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.05; done
  echo "demo.sh: $2 did not start" >&2
  exit 1
}
nginx_programm="$(command -v nginx || echo /usr/sbin/nginx)"
for datei in "$nginx_programm" "$(command -v rclone || echo rclone)"; do
  [ -x "$datei" ] || { echo "demo.sh: $datei is missing; install it with ./scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$ordner/dav/Persoenlich" "$ordner/nginx/tmp"
printf 'Diese Datei liegt auf dem Netzlaufwerk der Demo.\n' > "$ordner/dav/Persoenlich/Willkommen.txt"
dav_port="$(freier_port)"
RCLONE_USER="$nutzer" RCLONE_PASS="$kennwort" RCLONE_CONFIG=/dev/null \
  rclone serve webdav "$ordner/dav" --baseurl /dav --addr "127.0.0.1:$dav_port" 2>"$ordner/dav.log" &
dav_pid=$!
warten_auf_port "$dav_port" "rclone serve webdav (see $ordner/dav.log)"
nginx_port="$(freier_port)"
n="$ordner/nginx"
cat > "$n/nginx.conf" <<NGINX
daemon off;
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes 1;
pid $n/nginx.pid;
error_log $n/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $n/tmp; proxy_temp_path $n/tmp; fastcgi_temp_path $n/tmp; uwsgi_temp_path $n/tmp; scgi_temp_path $n/tmp;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $ordner/dienst/server.pem;
    ssl_certificate_key $ordner/dienst/server.key;
    location /dav/ { client_max_body_size 0; proxy_request_buffering off; proxy_pass http://127.0.0.1:$dav_port; }
    location / { client_max_body_size 0; proxy_request_buffering off; proxy_buffering off; proxy_read_timeout 600s; proxy_pass $KORVANE_DIENST_BASIS; proxy_ssl_verify off; }
  }
}
NGINX
"$nginx_programm" -c "$n/nginx.conf" -p "$n" -e "$n/error.log" &
nginx_pid=$!
warten_auf_port "$nginx_port" "nginx (see $n/error.log)"
export KORVANE_DIENST_BASIS="https://127.0.0.1:$nginx_port"

cat <<TEXT
Demo service: $KORVANE_DIENST_BASIS (fake, on this machine only)
  User:     $nutzer
  Password: $kennwort
  (moderator with every right, 5 GB personal storage, sample files in the archive and
   the personal area, a network drive over WebDAV)
TEXT

status=0
"$programm" "$@" || status=$?
exit $status
