# Build speed: compiler cache, debug-info level, the linker and precompiled
# headers for the tests. Measured on this tree, a translation unit's cost is
# template instantiation and code generation of the JSON, standard and
# GoogleTest headers, with full debug info (-g) adding about a third.

# ccache, unless the caller chose a launcher (-DCMAKE_CXX_COMPILER_LAUNCHER=...).
# Precompiled headers only give cache hits with pch_defines and time_macros
# sloppiness, so the cache runs with those.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(KV_CCACHE ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${KV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KV_CCACHE})
endif()

# Line tables are what stack traces, sanitizer reports and gdb backtraces
# need; full variable info (-g) costs about a third more compile time per
# file. KV_DEBUG_INFO=-g brings it back for a debugging session.
set(KV_DEBUG_INFO "-g1" CACHE STRING "Debug-info flag of the Debug and RelWithDebInfo builds")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 ${KV_DEBUG_INFO} -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 ${KV_DEBUG_INFO} -DNDEBUG")
set(CMAKE_C_FLAGS_DEBUG "${KV_DEBUG_INFO}")
set(CMAKE_CXX_FLAGS_DEBUG "${KV_DEBUG_INFO}")

# mold, else lld: both link the test programs in a fraction of ld.bfd's time.
option(KV_FAST_LINKER "Link with mold or lld when installed" ON)
if(KV_FAST_LINKER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(KV_MOLD mold)
  find_program(KV_LLD ld.lld)
  if(KV_MOLD)
    add_link_options(-fuse-ld=mold)
  elseif(KV_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# kv_precompile(<target>): GoogleTest, GoogleMock, the JSON library and the
# standard headers compiled once for a test program; a test file then costs
# about a quarter less. Only headers from outside the project, so editing a
# project header never rebuilds the precompiled one.
# GCC 12 with a precompiled header no longer treats code inlined from
# libstdc++ as system-header code and reports -Warray-bounds false positives
# in std::string's operator+ (without one they stay hidden). The test programs
# take the precompiled header and leave that one warning out; the core library
# and the programs, which would gain under a tenth, keep every warning.
option(KV_PCH "Precompile the heavy external headers of the test programs" ON)
function(kv_precompile ziel)
  if(KV_PCH)
    target_precompile_headers(${ziel} PRIVATE
      <algorithm> <chrono> <expected> <filesystem> <functional> <map> <memory>
      <optional> <string> <string_view> <thread> <vector>
      <nlohmann/json.hpp> <gtest/gtest.h> <gmock/gmock.h>)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${ziel} PRIVATE -Wno-array-bounds)
    endif()
  endif()
endfunction()
