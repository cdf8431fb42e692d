# Libraries the core links against. Each is a Debian package installed by
# scripts/install-deps.sh.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
# libetpan-dev depends on the GnuTLS flavour of libcurl's development files,
# which replaces the OpenSSL flavour's. The HTTP client needs the OpenSSL
# flavour (it hands curl an OpenSSL context with our extra CA), so it links
# that library by its file name; the headers of both flavours are the same,
# and Debian versions their symbols, so the two can live in one process.
find_library(KV_CURL_OPENSSL NAMES libcurl.so.4 REQUIRED)
set(CURL_LIBRARY_RELEASE ${KV_CURL_OPENSSL} CACHE FILEPATH "libcurl, OpenSSL flavour" FORCE)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_library(GCRYPT_LIBRARY gcrypt REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
# IMAP and SMTP; its pkg-config link line carries Debian's no-PIE specs, so
# only the library itself.
find_library(ETPAN_LIBRARY etpan REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)    # MIME parse and build
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)    # recurrence and time zones
pkg_check_modules(KV_X11 REQUIRED IMPORTED_TARGET x11 xext xrandr xtst)  # screen capture, input injection
pkg_check_modules(KV_PNG REQUIRED IMPORTED_TARGET libpng)      # PNG encoding of captures
# Picture codecs of the local save and the clipboard; their headers lie in
# the standard include folder, so only the libraries are named.
find_library(PNG_LIBRARY png16 REQUIRED)
find_library(JPEG_LIBRARY jpeg REQUIRED)
find_library(WEBP_LIBRARY webp REQUIRED)

add_library(kv_deps INTERFACE)
target_link_libraries(kv_deps INTERFACE
  nlohmann_json::nlohmann_json OpenSSL::SSL OpenSSL::Crypto CURL::libcurl ZLIB::ZLIB
  PkgConfig::ARGON2 PkgConfig::PUGIXML PkgConfig::LIBSECRET PkgConfig::BROTLI PkgConfig::ICU PkgConfig::LIBSSH
  PkgConfig::GMIME PkgConfig::LIBICAL ${ETPAN_LIBRARY} ${GCRYPT_LIBRARY})

# Zip archives (an image inside a downloaded archive).
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(kv_deps INTERFACE PkgConfig::LIBARCHIVE)
# The system backup's used-block maps: ext2/3/4 through libext2fs, NTFS
# through libntfs-3g (libraries only: their header folders hold names such
# as types.h that must not shadow the system's).
find_library(EXT2FS_LIBRARY ext2fs REQUIRED)
find_library(COM_ERR_LIBRARY com_err REQUIRED)
find_library(NTFS3G_LIBRARY ntfs-3g REQUIRED)
target_link_libraries(kv_deps INTERFACE ${EXT2FS_LIBRARY} ${COM_ERR_LIBRARY} ${NTFS3G_LIBRARY})
target_link_libraries(kv_deps INTERFACE PkgConfig::KV_X11 PkgConfig::KV_PNG)
target_link_libraries(kv_deps INTERFACE ${PNG_LIBRARY} ${JPEG_LIBRARY} ${WEBP_LIBRARY} ${CMAKE_DL_LIBS})
# Remote help's peer connection (webrtcbin). Only its sources see the
# headers (cmake: src/rtc), so the rest of the build keeps its flags.
pkg_check_modules(KV_GST REQUIRED gstreamer-1.0 gstreamer-sdp-1.0 gstreamer-webrtc-1.0)
target_link_libraries(kv_deps INTERFACE ${KV_GST_LINK_LIBRARIES})
