# libFuzzer targets (scripts/fuzz.sh configures a clang tree with KV_FUZZ=ON).
# Only the vault-file library is compiled for them. clang with GCC 12's
# libstdc++ offers std::expected only with the concepts macro raised.
file(GLOB KV_KDBX_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tresor/kdbx/*.cpp)
list(FILTER KV_KDBX_SOURCES EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$")

set(KV_FUZZ_FLAGS -D__cpp_concepts=202002L -Wno-macro-redefined)

add_library(kv_kdbx_fuzzing STATIC ${KV_KDBX_SOURCES})
target_include_directories(kv_kdbx_fuzzing PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(kv_kdbx_fuzzing PUBLIC ${KV_FUZZ_FLAGS} -fsanitize=fuzzer-no-link,address,undefined)
target_link_options(kv_kdbx_fuzzing PUBLIC -fsanitize=address,undefined)
target_link_libraries(kv_kdbx_fuzzing PUBLIC kv_deps)

add_executable(kdbx_fuzz ${PROJECT_SOURCE_DIR}/src/tresor/kdbx/kdbx_fuzz.cpp)
target_link_libraries(kdbx_fuzz PRIVATE kv_kdbx_fuzzing)
target_link_options(kdbx_fuzz PRIVATE -fsanitize=fuzzer)

add_executable(kdbx_seeds ${PROJECT_SOURCE_DIR}/src/tresor/kdbx/kdbx_seeds_fuzz.cpp)
target_link_libraries(kdbx_seeds PRIVATE kv_kdbx_fuzzing)

# The Click'n'Load request reader, form reader and both container decoders,
# with the few helpers of src/util they stand on.
set(KV_CNL_FUZZ_SOURCES)
foreach(datei cnl/anfrage cnl/antwort cnl/daten cnl/entschluesseln cnl/formular cnl/routen
              util/base64 util/hex util/leerraum util/url util/url_host util/utf8)
  list(APPEND KV_CNL_FUZZ_SOURCES ${PROJECT_SOURCE_DIR}/src/${datei}.cpp)
endforeach()
add_library(kv_cnl_fuzzing STATIC ${KV_CNL_FUZZ_SOURCES})
target_include_directories(kv_cnl_fuzzing PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(kv_cnl_fuzzing PUBLIC ${KV_FUZZ_FLAGS} -fsanitize=fuzzer-no-link,address,undefined)
target_link_options(kv_cnl_fuzzing PUBLIC -fsanitize=address,undefined)
target_link_libraries(kv_cnl_fuzzing PUBLIC kv_deps)

add_executable(cnl_fuzz ${PROJECT_SOURCE_DIR}/src/cnl/cnl_fuzz.cpp)
target_link_libraries(cnl_fuzz PRIVATE kv_cnl_fuzzing)
target_link_options(cnl_fuzz PRIVATE -fsanitize=fuzzer)

# The authenticator export reader with the few modules it stands on.
set(KV_AUTH_IMPORT_FUZZ_SOURCES
  ${PROJECT_SOURCE_DIR}/src/auth_import/export_hilfen.cpp
  ${PROJECT_SOURCE_DIR}/src/auth_import/export_krypto.cpp
  ${PROJECT_SOURCE_DIR}/src/auth_import/export_lesen.cpp
  ${PROJECT_SOURCE_DIR}/src/auth_import/google_export.cpp
  ${PROJECT_SOURCE_DIR}/src/auth_import/protobuf.cpp
  ${PROJECT_SOURCE_DIR}/src/totp/totp_schluessel.cpp
  ${PROJECT_SOURCE_DIR}/src/api/fehler.cpp
  ${PROJECT_SOURCE_DIR}/src/app/sprache.cpp
  ${PROJECT_SOURCE_DIR}/src/util/hex.cpp
  ${PROJECT_SOURCE_DIR}/src/util/leerraum.cpp
  ${PROJECT_SOURCE_DIR}/src/util/url.cpp
  ${PROJECT_SOURCE_DIR}/src/util/url_host.cpp
  ${PROJECT_SOURCE_DIR}/src/util/utf8.cpp)
add_library(kv_auth_import_fuzzing STATIC ${KV_AUTH_IMPORT_FUZZ_SOURCES})
target_include_directories(kv_auth_import_fuzzing PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(kv_auth_import_fuzzing PUBLIC ${KV_FUZZ_FLAGS} -fsanitize=fuzzer-no-link,address,undefined)
target_link_options(kv_auth_import_fuzzing PUBLIC -fsanitize=address,undefined)
target_link_libraries(kv_auth_import_fuzzing PUBLIC kv_deps)

add_executable(auth_export_fuzz ${PROJECT_SOURCE_DIR}/src/auth_import/auth_export_fuzz.cpp)
target_link_libraries(auth_export_fuzz PRIVATE kv_auth_import_fuzzing)
target_link_options(auth_export_fuzz PRIVATE -fsanitize=fuzzer)

# The reader and parser of the message list's FETCH answer.
add_library(kv_imap_abruf_fuzzing STATIC ${PROJECT_SOURCE_DIR}/src/mail/imap_abruf.cpp ${PROJECT_SOURCE_DIR}/src/util/utf8.cpp)
target_include_directories(kv_imap_abruf_fuzzing PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(kv_imap_abruf_fuzzing PUBLIC ${KV_FUZZ_FLAGS} -fsanitize=fuzzer-no-link,address,undefined)
target_link_options(kv_imap_abruf_fuzzing PUBLIC -fsanitize=address,undefined)
target_link_libraries(kv_imap_abruf_fuzzing PUBLIC kv_deps)

add_executable(imap_abruf_fuzz ${PROJECT_SOURCE_DIR}/src/mail/imap_abruf_fuzz.cpp)
target_link_libraries(imap_abruf_fuzz PRIVATE kv_imap_abruf_fuzzing)
target_link_options(imap_abruf_fuzz PRIVATE -fsanitize=fuzzer)
