#!/usr/bin/env bash
# Builds the Debian package from a build tree that has the program and checks
# what a desktop user gets: the program, the menu entry (valid, starting the
# installed program) and its icon in the hicolor theme.
# Usage: paket_pruefen.sh <build tree> <version>
set -euo pipefail
bau=$1 version=$2
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT

fehler() { echo "paket: $*" >&2; exit 1; }

KV_PAKET_WEGWERFEN=1 cpack --config "$bau/CPackConfig.cmake" -G DEB -B "$ordner" >"$ordner/cpack.log" 2>&1 ||
  { cat "$ordner/cpack.log"; fehler "cpack failed"; }
deb="$ordner/Korvane-Download_${version}_amd64.deb"
[ -f "$deb" ] || fehler "no $deb"

inhalt=$(dpkg-deb -c "$deb" | awk '{print $6}')
for datei in ./usr/bin/korvane ./usr/bin/korvane-rclone ./usr/bin/korvane-restic ./usr/lib/korvane/seitenhelfer/libkv_seitenhelfer.so \
  ./usr/share/applications/ch.korvane.download.desktop \
  ./usr/share/icons/hicolor/scalable/apps/ch.korvane.download.svg; do
  grep -qx -- "$datei" <<<"$inhalt" || fehler "$datei is missing; the package holds: $inhalt"
done

feld() { dpkg-deb -f "$deb" "$1"; }
[ "$(feld Package)" = korvane-download ] || fehler "Package: $(feld Package)"
[ "$(feld Version)" = "$version" ] || fehler "Version: $(feld Version)"
[ "$(feld Architecture)" = amd64 ] || fehler "Architecture: $(feld Architecture)"
grep -q 'libwebkit2gtk-4.1' <<<"$(feld Depends)" || fehler "Depends lacks WebKitGTK: $(feld Depends)"
for paket in rclone restic fuse3 fonts-dejavu-core fonts-noto-color-emoji fonts-symbola fonts-droid-fallback; do
  grep -qw "$paket" <<<"$(feld Depends)" || fehler "Depends lacks $paket: $(feld Depends)"
done
dpkg-deb -I "$deb" >/dev/null

dpkg-deb -x "$deb" "$ordner/wurzel"
eintrag="$ordner/wurzel/usr/share/applications/ch.korvane.download.desktop"
desktop-file-validate "$eintrag" || fehler "the desktop entry is not valid"
grep -qx 'Exec=/usr/bin/korvane' "$eintrag" || fehler "the entry does not start /usr/bin/korvane"
symbol=$(sed -n 's/^Icon=//p' "$eintrag")
[ -f "$ordner/wurzel/usr/share/icons/hicolor/scalable/apps/$symbol.svg" ] ||
  fehler "the entry's icon \"$symbol\" is not in the package"
[ -x "$ordner/wurzel/usr/bin/korvane" ] || fehler "/usr/bin/korvane is not executable"
[ "$(readlink "$ordner/wurzel/usr/bin/korvane-rclone")" = rclone ] || fehler "/usr/bin/korvane-rclone is not a link to rclone"
[ "$(readlink "$ordner/wurzel/usr/bin/korvane-restic")" = restic ] || fehler "/usr/bin/korvane-restic is not a link to restic"
echo "paket: $(basename "$deb") is complete"
