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
