# Build speed: compiler cache, debug-info level and the linker. Measured on
# this tree, a translation unit's cost is template instantiation and code
# generation of the JSON, standard and GoogleTest headers, with full debug
# info (-g) adding about a third.
# No precompiled headers: they save about a quarter of a test file and a
# tenth of a core file, but GCC 12 then no longer treats code inlined from
# libstdc++ as system-header code and reports -Warray-bounds and
# -Wstringop-overflow false positives in std::string's operator+.

# Unity build: sources are compiled in batches of eight, so the JSON,
# standard and GoogleTest headers are parsed and their templates instantiated
# once per batch instead of once per file. That halves the cost of a whole
# build. A helper in an anonymous namespace must therefore have a name of its
# own within its target. KV_UNITY=OFF compiles file by file (quicker when
# editing one file over and over). KV_UNITY_BATCH sets the batch size:
# sixteen takes about a quarter less compile time than eight, and is the default.
option(KV_UNITY "Compile the sources in batches (unity build)" ON)
set(KV_UNITY_BATCH 16 CACHE STRING "Number of sources per unity batch")
if(KV_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KV_UNITY_BATCH})
endif()

# ccache, unless the caller chose a launcher (-DCMAKE_CXX_COMPILER_LAUNCHER=...).
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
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
