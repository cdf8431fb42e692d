/*
 * Takes an ISO image out of a zip archive with libarchive. The whole archive is read even after
 * the image has been found, because one bad entry further on must still refuse it. Until then the
 * image sits in a temporary file that Zwischendatei deletes on every early return. Only after the
 * last entry is it flushed to disk, given its real name and the archive removed.
 */
#include "iso/entpacken.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "iso/lokal.hpp"
#include "lader/lader.hpp"
#include "util/fd.hpp"
#include "util/ganz_schreiben.hpp"
#include "util/hex.hpp"

namespace kv::iso {

namespace {

namespace fs = std::filesystem;

using Archiv = std::unique_ptr<archive, decltype(&archive_read_free)>;

ApiFehler unsicher(std::string_view eintrag) {
  return fehler_mit_ursache("Die ZIP-Datei enthält einen unsicheren Eintrag:", "The ZIP file holds an unsafe entry:", eintrag);
}

// Compares whole path parts: "a/../b.iso" is refused, "a..b.iso" is not. An empty path and any
// backslash are refused as well.
bool klettert_hinaus(std::string_view pfad) {
  if (pfad.empty() || pfad.front() == '/' || pfad.find('\\') != std::string_view::npos) return true;
  std::size_t i = 0;
  while (i <= pfad.size()) {
    // Without a further slash, find returns npos and min cuts it to the length, so the last part
    // is tested too. For "a/.." the parts are 0 to 1 and 2 to 4, and the second one matches.
    const std::size_t j = std::min(pfad.find('/', i), pfad.size());
    if (pfad.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

std::string basisname(std::string_view pfad) {
  const auto p = pfad.rfind('/');
  return std::string(p == std::string_view::npos ? pfad : pfad.substr(p + 1));
}

// The unpacked image until it gets its name; removed unless kept.
struct Zwischendatei {
  fs::path pfad;
  Fd fd;
  bool behalten = false;
  ~Zwischendatei() {
    if (!pfad.empty() && !behalten) ::unlink(pfad.c_str());
  }
};

std::expected<void, ApiFehler> zwischendatei_anlegen(Zwischendatei& z, const fs::path& ordner, const std::string& name) {
  unsigned char zufall[6];
  // Six random bytes give twelve hex digits in the name.
  if (::getrandom(zufall, sizeof zufall, 0) != static_cast<ssize_t>(sizeof zufall)) return std::unexpected(ApiFehler::io_errno(errno));
  const fs::path p = ordner / ("." + name + ".entpacken-" + hex::kodieren(std::span<const std::uint8_t>(zufall, sizeof zufall)));
  // O_EXCL makes an existing file an error instead of overwriting it.
  Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.gueltig()) return std::unexpected(ApiFehler::io_errno(errno));
  // Set only once the file is open; otherwise a failed open would let the destructor delete
  // somebody else's file of that name.
  z.pfad = p;
  z.fd = std::move(fd);
  return {};
}

std::expected<void, ApiFehler> daten_schreiben(archive* a, int fd) {
  const void* block = nullptr;
  size_t laenge = 0;
  la_int64_t versatz = 0;
  for (;;) {
    const int r = archive_read_data_block(a, &block, &laenge, &versatz);
    if (r == ARCHIVE_EOF) return {};
    // Warnings do not stop the unpacking; only results worse than ARCHIVE_WARN do.
    if (r < ARCHIVE_WARN)
      return std::unexpected(fehler_mit_ursache("ZIP-Datei unlesbar:", "ZIP file unreadable:", archive_error_string(a) ? archive_error_string(a) : ""));
    // Each block goes to its own offset, as libarchive may leave out gaps between blocks.
    auto w = datei::ganz_schreiben(fd, std::span<const char>(static_cast<const char*>(block), laenge), static_cast<std::uint64_t>(versatz));
    if (!w) return std::unexpected(ApiFehler::io(w.error()));
  }
}

}  // namespace

std::expected<fs::path, ApiFehler> iso_aus_zip(const fs::path& archiv, const fs::path& ordner) {
  Archiv a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), archiv.c_str(), 1 << 16) != ARCHIVE_OK)
    return std::unexpected(fehler_mit_ursache("ZIP-Datei unlesbar:", "ZIP file unreadable:",
                                              archive_error_string(a.get()) ? archive_error_string(a.get()) : ""));
  Zwischendatei z;
  std::string name;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN)
      return std::unexpected(fehler_mit_ursache("ZIP-Datei unlesbar:", "ZIP file unreadable:",
                                                archive_error_string(a.get()) ? archive_error_string(a.get()) : ""));
    const char* roh = archive_entry_pathname(e);
    // An entry without a readable name becomes an empty path, which the next check refuses.
    const std::string pfad = roh ? roh : "";
    if (klettert_hinaus(pfad)) return std::unexpected(unsicher(pfad));
    if (archive_entry_hardlink(e) || archive_entry_symlink(e) || archive_entry_filetype(e) == AE_IFLNK)
      return std::unexpected(unsicher(pfad));
    const std::string basis = basisname(pfad);
    // The test for an empty name limits this to the first image; a second one would overwrite
    // z.pfad and leave the first temporary file behind.
    if (name.empty() && archive_entry_filetype(e) == AE_IFREG && iso_name(basis) && lader::dateiname_pruefen(basis)) {
      if (auto angelegt = zwischendatei_anlegen(z, ordner, basis); !angelegt) return std::unexpected(angelegt.error());
      if (auto w = daten_schreiben(a.get(), z.fd.get()); !w) return std::unexpected(w.error());
      name = basis;
    } else {
      archive_read_data_skip(a.get());
    }
  }
  if (name.empty()) return std::unexpected(ApiFehler::other("In der ZIP-Datei ist keine ISO.", "There is no ISO in the ZIP file."));
  // Flushed before the rename, so that the final name does not come to stand for data that has not
  // reached the disk.
  if (::fsync(z.fd.get()) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  z.fd = Fd();
  const fs::path ziel = ordner / name;
  // The temporary file lies in the same folder, so this is a plain rename; an existing file of
  // that name is replaced.
  if (::rename(z.pfad.c_str(), ziel.c_str()) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  z.behalten = true;
  std::error_code ec;
  // If the archive was itself saved under the image's name, the rename has already replaced it,
  // and removing it now would delete the image. A failed removal is ignored.
  if (archiv.lexically_normal() != ziel.lexically_normal()) fs::remove(archiv, ec);
  return ziel;
}

}  // namespace kv::iso
