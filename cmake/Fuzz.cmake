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
