#!/bin/bash
# A stand-in for VeraCrypt's Linux program in its text mode, for tests run as
# root in a private mount namespace. It takes only the documented options the
# program uses, reads the password from standard input, and keeps its state
# (mounts, their holders, a call log) in the folder "zustand" beside itself.
#   create: a file of the asked size whose first line names the password's digest
#   mount:  a tmpfs "veracrypt<N>" on the folder, the volume held open until dismounted
#   dismount: one mount point or all; folders listed in zustand/stur stay until --force
# Further control files there: einhaengen_warten holds a mount until it is
# removed (einhaengen_laeuft says one waits), erstellen_scheitert makes a
# creation fail with its text.
set -u
hier="$(cd "$(dirname "$0")" && pwd)"
zustand="$hier/zustand"
mkdir -p "$zustand"
printf '%s\n' "$*" >> "$zustand/aufrufe"

if [ "${1:-}" != "--text" ]; then echo "Error: --text must come first" >&2; exit 2; fi
shift
aktion=mount; stdin=0; interaktiv=1; force=0; ro=0; datei=""; groesse=""; enc=""; hash=""; schluessel=""
positionen=()
while [ $# -gt 0 ]; do
  case "$1" in
    --non-interactive) interaktiv=0 ;;
    --stdin) stdin=1 ;;
    --create) aktion=create; datei="${2:-}"; shift ;;
    --dismount) aktion=dismount ;;
    --list) aktion=list ;;
    --mount) aktion=mount ;;
    --force) force=1 ;;
    --size=*) groesse="${1#--size=}" ;;
    --encryption=*) enc="${1#--encryption=}" ;;
    --hash=*) hash="${1#--hash=}" ;;
    --filesystem=exFAT|--volume-type=normal|--pim=0|--protect-hidden=no|--random-source=/dev/urandom) ;;
    --keyfiles=*) schluessel="${1#--keyfiles=}" ;;
    --mount-options=ro) ro=1 ;;
    -*) echo "Error: Unknown option: $1" >&2; exit 2 ;;
    *) positionen+=("$1") ;;
  esac
  shift
done

passwort_lesen() {
  if [ "$stdin" != 1 ] || [ "$interaktiv" != 0 ]; then echo "Error: password prompt in a test" >&2; exit 3; fi
  IFS= read -r passwort || true
  kennung="$(printf '%s|%s' "$passwort" "$schluessel" | sha256sum | cut -c1-64)"
}

case "$aktion" in
  create)
    passwort_lesen
    case "$enc" in AES|Serpent|Twofish|Camellia|AES-Twofish|AES-Twofish-Serpent|Serpent-AES|Serpent-Twofish-AES|Twofish-Serpent) ;;
      *) echo "Error: unknown encryption $enc" >&2; exit 4 ;; esac
    case "$hash" in sha512|sha256|whirlpool|blake2s) ;; *) echo "Error: unknown hash $hash" >&2; exit 4 ;; esac
    case "$groesse" in *M) mb="${groesse%M}" ;; *) echo "Error: size $groesse" >&2; exit 4 ;; esac
    if [ -e "$zustand/erstellen_scheitert" ]; then cat "$zustand/erstellen_scheitert" >&2; exit 1; fi
    printf 'KVATTRAPPE %s %s %s\n' "$kennung" "$enc" "$hash" > "$datei"
    truncate -s "$((mb * 1048576))" "$datei"
    echo "The VeraCrypt volume has been successfully created."
    ;;
  mount)
    passwort_lesen
    vol="${positionen[0]:-}"; ziel="${positionen[1]:-}"
    if [ -z "$vol" ] || [ -z "$ziel" ]; then echo "Error: volume and mount folder needed" >&2; exit 2; fi
    kopf="$(head -c 200 "$vol" 2>/dev/null | head -n1)"
    if [ "$(printf '%s' "$kopf" | cut -d' ' -f2)" != "$kennung" ]; then
      echo "Error: Incorrect password or not a valid volume." >&2; exit 1
    fi
    if [ -e "$zustand/einhaengen_warten" ]; then
      : > "$zustand/einhaengen_laeuft"
      for _ in $(seq 600); do [ -e "$zustand/einhaengen_warten" ] || break; sleep 0.05; done
      rm -f "$zustand/einhaengen_laeuft"
    fi
    n=$(( $(cat "$zustand/zaehler" 2>/dev/null || echo 0) + 1 )); echo "$n" > "$zustand/zaehler"
    optionen="size=16m"; [ "$ro" = 1 ] && optionen="$optionen,ro"
    mount -t tmpfs -o "$optionen" "veracrypt$n" "$ziel" || exit 5
    ( exec 3<"$vol"; exec sleep 3600 ) </dev/null >/dev/null 2>&1 &
    printf '%s\t%s\n' "$ziel" "$!" >> "$zustand/einhaengungen"
    ;;
  dismount)
    ziel="${positionen[0]:-}"
    [ -f "$zustand/einhaengungen" ] || exit 0
    : > "$zustand/bleiben"
    while IFS=$'\t' read -r punkt holder; do
      if [ -n "$ziel" ] && [ "$punkt" != "$ziel" ]; then printf '%s\t%s\n' "$punkt" "$holder" >> "$zustand/bleiben"; continue; fi
      if [ "$force" != 1 ] && grep -qxF "$punkt" "$zustand/stur" 2>/dev/null; then
        echo "Error: volume $punkt is busy" >&2; printf '%s\t%s\n' "$punkt" "$holder" >> "$zustand/bleiben"; continue
      fi
      umount "$punkt"; kill "$holder" 2>/dev/null
    done < "$zustand/einhaengungen"
    mv "$zustand/bleiben" "$zustand/einhaengungen"
    ;;
  list)
    cat "$zustand/einhaengungen" 2>/dev/null
    ;;
esac
exit 0
