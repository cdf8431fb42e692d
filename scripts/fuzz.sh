#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# a fresh seed corpus: the vault-file reader, the Click'n'Load request reader
# with its decoders, the authenticator export reader and the reader of the
# message list's FETCH answer. FUZZ_SECONDS changes
# the run time of each (default 60). The targets run side by side; their logs
# follow one another at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang 16: libstdc++ 12's std::expected with a non-trivial error type needs
# the conditionally trivial destructors that clang 14 lacks.
CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_FUZZ=ON -DKV_UNIT_ONLY=ON >/dev/null
cmake --build build/fuzz --target kdbx_fuzz kdbx_seeds cnl_fuzz auth_export_fuzz imap_abruf_fuzz

laeufe=()
fuzzen() {  # name, corpus, max input length; started in the background
  ASAN_OPTIONS=detect_leaks=1 "build/fuzz/$1" -max_total_time="${FUZZ_SECONDS:-60}" \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len="$3" -print_final_stats=1 "$2" \
    > "build/fuzz/$1.log" 2>&1 &
  laeufe+=("$1:$!")
}

corpus=build/fuzz/corpus/kdbx
rm -rf "$corpus"
mkdir -p "$corpus"
build/fuzz/kdbx_seeds "$corpus"
fuzzen kdbx_fuzz "$corpus" 65536

# Seeds: the first byte picks the reader (0 request, 1 link list, 2 form).
corpus=build/fuzz/corpus/cnl
rm -rf "$corpus"
mkdir -p "$corpus"
schluessel=00112233445566778899aabbccddeeff
printf '\0\7POST /flash/add HTTP/1.1\r\nOrigin: https://a.example\r\nContent-Length: 41\r\n\r\nurls=https%%3A%%2F%%2Fa.example%%2F&passwords=x' \
  > "$corpus/add"
printf '\0\377GET /jdcheck.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' > "$corpus/jdcheck"
printf '\0\0POST /flash/addcrypted HTTP/1.1\r\nContent-Length: 28\r\n\r\ncrypted=QUJD+RUZH%%0ASElKS0xN' > "$corpus/dlc"
{
  printf '\1function f(){return "%s";}\0' "$schluessel"
  printf 'https://a.example/1\nhttps://b.example/2\n\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' | head -c 48 |
    openssl enc -aes-128-cbc -nopad -K "$schluessel" -iv "$schluessel" -base64 -A
} > "$corpus/crypted2"
printf '\2crypted=QUJD+RUZH&passwords=a%%0D%%0Ab&urls=https://a.example/+http://b.example/' > "$corpus/form"
fuzzen cnl_fuzz "$corpus" 70000


# Export seeds: the fixtures of the import tests (small scrypt costs), each
# once without and once with the password byte.
corpus=build/fuzz/corpus/auth_export
rm -rf "$corpus" build/fuzz/auth_fixturen
mkdir -p "$corpus"
/usr/bin/python3 tests/tools/auth_export_fixturen.py build/fuzz/auth_fixturen 4
for f in build/fuzz/auth_fixturen/*; do
  name=$(basename "$f")
  { printf '\000'; cat "$f"; } > "$corpus/$name-0"
  { printf '\001'; cat "$f"; } > "$corpus/$name-1"
done
fuzzen auth_export_fuzz "$corpus" 65536

# FETCH answers: the first byte is the piece size of the source.
corpus=build/fuzz/corpus/imap_abruf
rm -rf "$corpus"
mkdir -p "$corpus"
printf '\7* 3 EXISTS\r\n* 1 FETCH (UID 7 FLAGS (\\Seen) INTERNALDATE "07-Dec-2026 08:00:00 +0000" ENVELOPE ("Mon, 7 Dec 2026 08:00:00 +0000" "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=" (("Anna \\"A\\"" NIL "anna" "example.org")) NIL NIL ((NIL NIL "b" "x.example")(NIL NIL NIL NIL)) NIL NIL NIL "<1@x>"))\r\nkvliste OK done\r\n' \
  > "$corpus/zeile"
printf '\0* 2 FETCH (MODSEQ (5) BODY[HEADER.FIELDS (X)]<0> {3}\r\nabc UID 9 ENVELOPE (NIL {12}\r\nZeile\r\n zwei NIL NIL NIL NIL NIL NIL NIL NIL))\r\nkvliste NO [ALERT] nein\r\n' \
  > "$corpus/literal"
fuzzen imap_abruf_fuzz "$corpus" 8192

fehler=0
for lauf in "${laeufe[@]}"; do
  name=${lauf%%:*}
  status=0
  wait "${lauf##*:}" || status=$?
  echo "== fuzzing $name for ${FUZZ_SECONDS:-60} s: exit $status"
  cat "build/fuzz/$name.log"
  [ "$status" -eq 0 ] || fehler=1
done
exit $fehler
