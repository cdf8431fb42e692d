# Build speed: compiler cache, debug-info level, precompiled headers and the
# linker. Measured on this tree, the costs per translation unit are template
# instantiation and code generation of the JSON, standard and GoogleTest
# headers, and full debug info (-g) on top of that.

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

# kv_precompile(<target> [TESTS] [GTK]): the heavy external headers compiled
# once per target. Only headers from outside the project, so editing a
# project header never rebuilds the precompiled one.
option(KV_PCH "Precompile the heavy external headers" ON)
set(KV_PCH_STD
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <expected>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
  <span> <stop_token> <string> <string_view> <thread> <utility> <variant> <vector>
  <nlohmann/json.hpp>)
function(kv_precompile ziel)
  cmake_parse_arguments(PARSE_ARGV 1 KV "TESTS;GTK" "" "")
  if(NOT KV_PCH)
    return()
  endif()
  set(kopfe ${KV_PCH_STD})
  if(KV_TESTS)
    list(APPEND kopfe <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(KV_GTK)
    list(APPEND kopfe <gtk/gtk.h> <webkit2/webkit2.h>)
  endif()
  target_precompile_headers(${ziel} PRIVATE ${kopfe})
endfunction()
