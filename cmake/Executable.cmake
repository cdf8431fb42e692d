# The program itself: the core, the WebKitGTK window back end and the page,
# built from ui/ and embedded compressed.
pkg_check_modules(KV_FENSTER REQUIRED IMPORTED_TARGET
  webkit2gtk-4.1 gtk+-3.0 ayatana-appindicator3-0.1 libnotify keybinder-3.0)
find_program(KV_NPM npm REQUIRED)
find_program(KV_FLOCK flock REQUIRED)

set(KV_UI_QUELLE ${PROJECT_SOURCE_DIR}/ui)
set(KV_UI_BAU ${CMAKE_BINARY_DIR}/ui)
file(GLOB_RECURSE KV_UI_DATEIEN CONFIGURE_DEPENDS
  ${KV_UI_QUELLE}/src/* ${KV_UI_QUELLE}/public/* ${KV_UI_QUELLE}/index.html
  ${KV_UI_QUELLE}/vite.config.ts ${KV_UI_QUELLE}/tsconfig.json)

# npm ci into ui/node_modules (skipped when it matches the lock file); several
# build trees share it, so one at a time.
add_custom_command(
  OUTPUT ${KV_UI_BAU}/npm-ci.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_UI_BAU}
  COMMAND ${KV_FLOCK} ${KV_UI_QUELLE}/.npm.lock ${PROJECT_SOURCE_DIR}/cmake/npm_ci.sh ${KV_NPM} ${KV_UI_QUELLE}
  COMMAND ${CMAKE_COMMAND} -E touch ${KV_UI_BAU}/npm-ci.stamp
  WORKING_DIRECTORY ${KV_UI_QUELLE}
  DEPENDS ${KV_UI_QUELLE}/package.json ${KV_UI_QUELLE}/package-lock.json ${PROJECT_SOURCE_DIR}/cmake/npm_ci.sh
  COMMENT "Installing the page's packages (npm ci)"
  VERBATIM)

# The support's addresses and the chat app for phones, read by the page at
# its build (ui/src/support/bauwerte.ts). The file of the values makes a
# changed value rebuild the page.
file(CONFIGURE OUTPUT ${KV_UI_BAU}/bauwerte.txt
  CONTENT "${KV_SUPPORT_MAIL}\n${KV_SUPPORT_CHAT}\n${KV_KUNDENPORTAL}\n${KV_CHAT_APP}\n")

add_custom_command(
  OUTPUT ${KV_UI_BAU}/dist/index.html
  COMMAND ${CMAKE_COMMAND} -E env VITE_KV_SUPPORT_MAIL=${KV_SUPPORT_MAIL} VITE_KV_SUPPORT_CHAT=${KV_SUPPORT_CHAT}
          VITE_KV_KUNDENPORTAL=${KV_KUNDENPORTAL} VITE_KV_CHAT_APP=${KV_CHAT_APP}
          ${KV_FLOCK} ${KV_UI_QUELLE}/.npm.lock ${KV_NPM} run build -- --outDir ${KV_UI_BAU}/dist --emptyOutDir --logLevel warn
  WORKING_DIRECTORY ${KV_UI_QUELLE}
  DEPENDS ${KV_UI_BAU}/npm-ci.stamp ${KV_UI_DATEIEN} ${KV_UI_BAU}/bauwerte.txt
  COMMENT "Building the page (vite build)"
  VERBATIM)

add_executable(kv_assets_packen ${PROJECT_SOURCE_DIR}/tools/assets_packen.cpp)
target_link_libraries(kv_assets_packen PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

add_custom_command(
  OUTPUT ${KV_UI_BAU}/eingebettet.cpp ${KV_UI_BAU}/eingebettet.bin
  COMMAND kv_assets_packen ${KV_UI_BAU}/dist ${KV_UI_BAU}/eingebettet.cpp ${KV_UI_BAU}/eingebettet.bin
  DEPENDS kv_assets_packen ${KV_UI_BAU}/dist/index.html
  COMMENT "Compressing and embedding the page"
  VERBATIM)
set_source_files_properties(${KV_UI_BAU}/eingebettet.cpp PROPERTIES OBJECT_DEPENDS ${KV_UI_BAU}/eingebettet.bin)

# The embedded page and the window back end, each compiled once and linked
# into the program, the window comparison and the back end's tests.
add_library(kv_seite STATIC ${KV_UI_BAU}/eingebettet.cpp)
target_link_libraries(kv_seite PUBLIC korvane_core)

file(GLOB KV_GTK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/framework/gtk/*.cpp)
list(FILTER KV_GTK_SOURCES EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$")
# Files speaking Xlib beside GDK: its macros stay out of the other sources' batch.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/framework/gtk/x11_fenster.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
add_library(kv_gtk STATIC ${KV_GTK_SOURCES})
target_link_libraries(kv_gtk PUBLIC korvane_core kv_seite PkgConfig::KV_FENSTER)

add_executable(korvane ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(korvane PRIVATE kv_gtk)

# The web process's helper for large byte blocks, beside the program in
# seitenhelfer/. The engine loads it into its web process, which carries no
# sanitizer runtime, so it is built without the sanitizers.
pkg_check_modules(KV_SEITENHELFER REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(kv_seitenhelfer MODULE ${PROJECT_SOURCE_DIR}/src/framework/gtk/seitenhelfer/seitenhelfer.cpp)
target_link_libraries(kv_seitenhelfer PRIVATE PkgConfig::KV_SEITENHELFER)
set_target_properties(kv_seitenhelfer PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/seitenhelfer
  COMPILE_OPTIONS "-Wall;-Wextra;-Wpedantic;-O2" LINK_OPTIONS "" UNITY_BUILD OFF CXX_VISIBILITY_PRESET hidden)
add_dependencies(korvane kv_seitenhelfer)

# The page's own tests (Vitest).
add_test(NAME ui_vitest COMMAND ${KV_NPM} test --silent WORKING_DIRECTORY ${KV_UI_QUELLE})
set_tests_properties(ui_vitest PROPERTIES LABELS ui)

# Start-up and bridge round trip against a bare WebKitGTK window (run by hand:
# scripts/with-display.sh build/release/fenster_vergleich [runs]).
add_executable(fenster_vergleich ${PROJECT_SOURCE_DIR}/bench/fenster_vergleich.cpp)
target_link_libraries(fenster_vergleich PRIVATE kv_seite korvane_core PkgConfig::KV_FENSTER)
target_compile_definitions(fenster_vergleich PRIVATE KV_PROGRAM_BIN="$<TARGET_FILE:korvane>")
add_dependencies(fenster_vergleich korvane)
if(KV_SANITIZE)
  set_target_properties(fenster_vergleich PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

# The window back end's desktop services on a private X display, without the
# page (global shortcuts).
file(GLOB KV_GTK_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/gtk/*_test.cpp)
add_executable(gtk_tests ${KV_GTK_TEST_SOURCES})
target_include_directories(gtk_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/integration)
target_link_libraries(gtk_tests PRIVATE kv_gtk korvane_fakes GTest::gtest GTest::gtest_main)
target_compile_definitions(gtk_tests PRIVATE KV_PROGRAM_BIN="$<TARGET_FILE:korvane>" KV_BINARY_DIR="${CMAKE_BINARY_DIR}")
gtest_discover_tests(gtk_tests DISCOVERY_TIMEOUT 300 PROPERTIES LABELS integration)
