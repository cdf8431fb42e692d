# The Debian package the self-update installs: `cpack -G DEB` in a build tree
# with the program gives Korvane-Download_<version>_amd64.deb (the name the
# updater looks for in the checksum list): the program in /usr/bin, its menu
# entry and its icon.
install(TARGETS korvane RUNTIME DESTINATION bin)
install(TARGETS kv_seitenhelfer LIBRARY DESTINATION lib/korvane/seitenhelfer)
# The menu entry (starts /usr/bin/korvane) and its icon in the hicolor theme.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/desktop/ch.korvane.download.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/desktop/ch.korvane.download.svg DESTINATION share/icons/hicolor/scalable/apps)

# Cloud connections and the network drive run Debian's rclone as
# korvane-rclone beside the program; the drive mounts through FUSE 3.
file(CREATE_LINK rclone ${CMAKE_BINARY_DIR}/korvane-rclone SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/korvane-rclone DESTINATION bin)
# The system backup's helper runs Debian's restic as korvane-restic beside the program.
file(CREATE_LINK restic ${CMAKE_BINARY_DIR}/korvane-restic SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/korvane-restic DESTINATION bin)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "korvane-download")
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Korvane service")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME "Korvane-Download_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvane Download <support@korvane.ch>")
# The runtime libraries: dpkg-shlibdeps lists every shared library the program
# links (WebKitGTK, GTK, the tray indicator, libnotify, keybinder, libsecret,
# ICU, curl, OpenSSL, ...) with the versions it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts that hold every character of the page's texts (symbols such as
# "⏻" and "＋", emoji); ui/tests/schrift.mjs checks them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "rclone, restic, fuse3, fonts-dejavu-core, fonts-noto-color-emoji, fonts-symbola, fonts-droid-fallback")
# The update's install step runs through pkexec, links and files open through
# xdg-open, and the saved sign-in needs a Secret Service.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, xdg-utils, gnome-keyring")

# A package never carries a program that takes its service, CA, update key or
# root installer from the environment. Only the package test, which unpacks
# its package into a temporary folder and throws it away, may build one from
# a test tree (KV_PAKET_WEGWERFEN=1).
if(KV_TEST_OVERRIDES)
  set(KV_PAKET_PRUEFUNG "${CMAKE_BINARY_DIR}/paket_pruefung.cmake")
  file(WRITE "${KV_PAKET_PRUEFUNG}"
       "if(NOT \"\$ENV{KV_PAKET_WEGWERFEN}\" STREQUAL \"1\")\n"
       "  message(FATAL_ERROR \"This build takes test settings from the environment; "
       "configure the package build with -DKV_TEST_OVERRIDES=OFF\")\n"
       "endif()\n")
  set(CPACK_PRE_BUILD_SCRIPTS "${KV_PAKET_PRUEFUNG}")
endif()

include(CPack)

# The package's contents, control fields and desktop entry (cpack into a
# temporary folder, then dpkg-deb and desktop-file-validate).
add_test(NAME paket
  COMMAND ${PROJECT_SOURCE_DIR}/tests/paket_pruefen.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(paket PROPERTIES LABELS integration)
