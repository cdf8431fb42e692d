#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential dpkg-dev cmake ninja-build ccache pkg-config git clang llvm
  mold lld  # fast linkers (cmake/Speed.cmake picks mold, else lld)
  libclang-rt-14-dev
  clang-16 libclang-rt-16-dev  # the fuzz build (scripts/fuzz.sh)
  # libraries
  nlohmann-json3-dev libssl-dev libcpp-httplib-dev
  libcurl4 libcurl4-gnutls-dev  # libcurl: OpenSSL-flavoured library, headers through libetpan-dev (see cmake/Dependencies.cmake)
  libsecret-1-dev libargon2-dev libgcrypt20-dev libpugixml-dev zlib1g-dev
  libbrotli-dev libicu-dev libhowardhinnant-date-dev libarchive-dev
  libboost-dev
  libssh-dev  # SSH keys
  libetpan-dev libgmime-3.0-dev  # mail: IMAP and SMTP client, MIME
  libical-dev  # calendar: recurrence expansion and time zones
  libpng-dev libjpeg62-turbo-dev libwebp-dev  # picture codecs: the image editor's local save and clipboard
  # the window program: WebKitGTK on GTK 3, tray, notifications, global shortcuts
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev libnotify-dev
  libkeybinder-3.0-dev xdg-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real peers used by the tests
  gnome-keyring dbus dbus-x11 libsecret-tools keepassxc python3-pykeepass
  openssl argon2 curl ca-certificates
  openssh-client  # ssh-keygen makes the key fixtures of the vault tests
  openssh-server openssh-sftp-server putty-tools  # sshd peer of the SSH/SFTP tests; puttygen for PuTTY key fixtures
  python3-asyncssh  # scripted SSH server for the sign-in and host-key cases sshd cannot produce
  tmux  # persistent SSH sessions of the session tests
  xterm  # the terminal benchmark's reference
  libreoffice-writer-nogui python3-docx  # text-document fixtures (HTML to DOCX/ODT/RTF) and DOCX checks
  libreoffice-calc-nogui python3-openpyxl qpdf  # spreadsheet fixtures and checks; PDF page edits and structure checks
  desktop-file-utils  # checks the packaged desktop entry
  nginx-light aria2  # range-capable file server for the download tests; download benchmark peer
  pwgen  # password generator benchmark peer
  oathtool zbar-tools poppler-utils qrencode python3-cryptography  # 2FA codes, QR images, PDF checks, export fixtures
  dovecot-imapd python3-aiosmtpd radicale apache2-utils  # mail and calendar peers (IMAP, SMTP, CalDAV)
  rclone fuse3  # cloud connections and the network drive (FUSE); WebDAV peers of the cloud tests
  restic fdisk e2fsprogs libext2fs-dev ntfs-3g ntfs-3g-dev dosfstools lvm2  # system backup: restic, disk layout, used-block maps, test disk images, LVM snapshots
  acl  # system backup set-up: setfacl for the helper's folders, getfacl in its tests
  # windows under test: X server, window manager, WebDriver, notification server
  xvfb openbox xdotool imagemagick webkit2gtk-driver notification-daemon x11-utils
  xclip python3-gi  # clipboard peer; the tray host (status-notifier watcher) of the window tests
  ffmpeg  # reference of the screen-capture benchmark
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-good gstreamer1.0-nice gstreamer1.0-x  # remote help: WebRTC peer (webrtcbin), VP8, screen capture
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  coturn xinput  # remote help tests: TURN relay, X input events of the test client
  gstreamer1.0-tools  # remote help benchmark reference (gst-launch-1.0), element checks (gst-inspect-1.0)
  # front end
  chromium fonts-noto-color-emoji  # page tests (playwright-core drives Debian's Chromium; no browser download)
  fonts-dejavu-core fonts-symbola fonts-droid-fallback  # with the emoji font: every character of the page's texts
  gstreamer1.0-libav  # H.264 and AAC in the player window (WebKitGTK plays through GStreamer)
  ffmpeg mpv webp libjpeg-turbo-progs python3-onnx  # media tests and benchmarks: clips, external player, image codecs, the stand-in model
  # (Node.js and npm come with the machine; see below)
  flatpak  # the software tab's Linux road and its tests
  jq  # the software catalogue benchmark's reference (curl | jq)
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# One dpkg-query for all packages (one call per package took half a minute).
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" {print $1}' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF -- "$p" <<<"$installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi
