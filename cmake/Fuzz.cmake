# libFuzzer targets (scripts/fuzz.sh configures a clang tree with KV_FUZZ=ON).
# Only the vault-file library is compiled for them. clang with GCC 12's
# libstdc++ offers std::expected only with the concepts macro raised.
file(GLOB KV_KDBX_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tresor/kdbx/*.cpp)
list(FILTER KV_KDBX_SOURCES EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$")

set(KV_FUZZ_FLAGS -D__cpp_concepts=202002L -Wno-macro-redefined)

# A library of the sources a fuzzer stands on, instrumented for coverage.
function(kv_fuzz_bibliothek name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PUBLIC ${KV_FUZZ_FLAGS} -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(${name} PUBLIC -fsanitize=address,undefined)
  target_link_libraries(${name} PUBLIC kv_deps)
endfunction()

# A fuzzer: its entry source linked with libFuzzer's driver and its library.
function(kv_fuzzer name quelle bibliothek)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/${quelle})
  target_link_libraries(${name} PRIVATE ${bibliothek})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

kv_fuzz_bibliothek(kv_kdbx_fuzzing ${KV_KDBX_SOURCES})

kv_fuzzer(kdbx_fuzz tresor/kdbx/kdbx_fuzz.cpp kv_kdbx_fuzzing)

add_executable(kdbx_seeds ${PROJECT_SOURCE_DIR}/src/tresor/kdbx/kdbx_seeds_fuzz.cpp)
target_link_libraries(kdbx_seeds PRIVATE kv_kdbx_fuzzing)

# The Click'n'Load request reader, form reader and both container decoders,
# with the few helpers of src/util they stand on.
set(KV_CNL_FUZZ_SOURCES)
foreach(datei cnl/anfrage cnl/antwort cnl/daten cnl/entschluesseln cnl/formular cnl/routen
              util/base64 util/hex util/leerraum util/url util/url_host util/utf8)
  list(APPEND KV_CNL_FUZZ_SOURCES ${PROJECT_SOURCE_DIR}/src/${datei}.cpp)
endforeach()
kv_fuzz_bibliothek(kv_cnl_fuzzing ${KV_CNL_FUZZ_SOURCES})

kv_fuzzer(cnl_fuzz cnl/cnl_fuzz.cpp kv_cnl_fuzzing)

# The authenticator export reader with the few modules it stands on.
set(KV_AUTH_IMPORT_FUZZ_SOURCES
  ${PROJECT_SOURCE_DIR}/src/auth_import/export_hilfen.cpp
  ${PROJECT_SOURCE_DIR}/src/auth_import/export_krypto.cpp
  ${PROJECT_SOURCE_DIR}/src/auth_import/export_lesen.cpp
  ${PROJECT_SOURCE_DIR}/src/auth_import/google_export.cpp
  ${PROJECT_SOURCE_DIR}/src/auth_import/protobuf.cpp
  ${PROJECT_SOURCE_DIR}/src/totp/totp_schluessel.cpp
  ${PROJECT_SOURCE_DIR}/src/api/fehler.cpp
  ${PROJECT_SOURCE_DIR}/src/basis/sprache.cpp
  ${PROJECT_SOURCE_DIR}/src/util/hex.cpp
  ${PROJECT_SOURCE_DIR}/src/util/leerraum.cpp
  ${PROJECT_SOURCE_DIR}/src/util/url.cpp
  ${PROJECT_SOURCE_DIR}/src/util/url_host.cpp
  ${PROJECT_SOURCE_DIR}/src/util/utf8.cpp)
kv_fuzz_bibliothek(kv_auth_import_fuzzing ${KV_AUTH_IMPORT_FUZZ_SOURCES})

kv_fuzzer(auth_export_fuzz auth_import/auth_export_fuzz.cpp kv_auth_import_fuzzing)

# The reader and parser of the message list's FETCH answer.
kv_fuzz_bibliothek(kv_imap_abruf_fuzzing ${PROJECT_SOURCE_DIR}/src/mail/imap_abruf.cpp ${PROJECT_SOURCE_DIR}/src/util/utf8.cpp)

kv_fuzzer(imap_abruf_fuzz mail/imap_abruf_fuzz.cpp kv_imap_abruf_fuzzing)
