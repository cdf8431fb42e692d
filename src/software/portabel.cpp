/*
 * Unpacks a ZIP into a fresh folder beside the target and then renames that folder onto it.
 * zip_entpacken first checks the target, then has pruefen read the headers; after that auspacken
 * opens the archive a second time and writes its files through datei_schreiben. auspacken uses the
 * entry names untested, so the order of the two passes must stay. Helpers return failures as text
 * and leave the half-filled folder for zip_entpacken to remove.
 */
#include "util/ergebnis.hpp"
#include "software/portabel.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "basis/sprache.hpp"
#include "util/utf8.hpp"

namespace kv::software {

namespace fs = std::filesystem;

namespace {

struct ArchivZu {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archiv = std::unique_ptr<archive, ArchivZu>;

// The error text belongs to the libarchive handle, so it is copied into a std::string before the
// handle is freed on return.
std::expected<Archiv, std::string> oeffnen(const fs::path& pfad) {
  Archiv a(archive_read_new());
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), pfad.c_str(), 1 << 16) != ARCHIVE_OK)
    return std::unexpected(std::string(archive_error_string(a.get()) ? archive_error_string(a.get()) : "?"));
  return a;
}

std::string unsicher(std::string_view name) {
  return text_nach_sprache("unsicherer Eintrag „", "unsafe entry “") + utf8::ersetzen(name) + std::string(tr("“", "”"));
}

// A relative name of plain parts: no "..", no absolute path, no drive or
// backslash tricks.
bool name_sicher(std::string_view name) {
  // The second-character test refuses "C:x" and likewise "a:b". The empty test also catches an
  // entry without a path name, which pruefen turns into "".
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || (name.size() > 1 && name[1] == ':'))
    return false;
  // Compares whole parts between slashes: "a/../b" is refused at its second part, while "a..b" is
  // one part and passes. With <= the empty piece after the slash of "docs/" is visited too, and
  // passes.
  for (std::size_t start = 0; start <= name.size();) {
    auto ende = name.find('/', start);
    if (ende == std::string_view::npos) ende = name.size();
    if (name.substr(start, ende - start) == "..") return false;
    start = ende + 1;
  }
  return true;
}

// Every entry is checked before anything is written.
std::expected<void, std::string> pruefen(const fs::path& pfad) {
  KV_TRY_ASSIGN(auto a, oeffnen(pfad));
  archive_entry* e = nullptr;
  int r = 0;
  // The loop ends at the first result other than ARCHIVE_OK, so a libarchive warning fails the
  // archive too; only the regular end counts as success.
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
    const char* n = archive_entry_pathname(e);
    const std::string name = n ? n : "";
    const auto typ = archive_entry_filetype(e);
    if (!name_sicher(name) || archive_entry_hardlink(e) || archive_entry_symlink(e) || (typ != AE_IFREG && typ != AE_IFDIR))
      return std::unexpected(unsicher(name));
  }
  if (r != ARCHIVE_EOF) return std::unexpected(std::string(archive_error_string(a.get()) ? archive_error_string(a.get()) : "?"));
  return {};
}

std::expected<void, std::string> datei_schreiben(archive* a, const fs::path& ziel) {
  // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
  const int fd = ::open(ziel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  const void* puffer = nullptr;
  size_t groesse = 0;
  la_int64_t versatz = 0;
  int r = 0;
  std::string fehler;
  while ((r = archive_read_data_block(a, &puffer, &groesse, &versatz)) == ARCHIVE_OK) {
    // Blocks carry their own offset, so they are written in place; a gap between two blocks reads
    // back as zeros.
    if (::pwrite(fd, puffer, groesse, versatz) != static_cast<ssize_t>(groesse)) {
      fehler = std::strerror(errno);
      break;
    }
  }
  if (fehler.empty() && r != ARCHIVE_EOF) fehler = archive_error_string(a) ? archive_error_string(a) : "?";
  if (::close(fd) != 0 && fehler.empty()) fehler = std::strerror(errno);
  if (!fehler.empty()) return std::unexpected(fehler);
  return {};
}

std::expected<void, std::string> auspacken(const fs::path& archiv, const fs::path& ordner) {
  KV_TRY_ASSIGN(auto a, oeffnen(archiv));
  archive_entry* e = nullptr;
  int r = 0;
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
    const fs::path ziel = ordner / fs::path(archive_entry_pathname(e)).relative_path();
    std::error_code ec;
    if (archive_entry_filetype(e) == AE_IFDIR) {
      fs::create_directories(ziel, ec);
      if (ec) return std::unexpected(ec.message());
      continue;
    }
    // An archive may list a file without its folder, or ahead of it.
    fs::create_directories(ziel.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    KV_TRY(datei_schreiben(a.get(), ziel));
  }
  if (r != ARCHIVE_EOF) return std::unexpected(std::string(archive_error_string(a.get()) ? archive_error_string(a.get()) : "?"));
  return {};
}

bool verboten(const fs::path& ziel) {
  std::error_code ec;
  // Links in the existing part of the path are resolved first, so a link leading to "/" or the
  // home folder is caught as well. A path that can't be resolved counts as forbidden.
  const auto z = fs::weakly_canonical(ziel, ec);
  if (ec || z == z.root_path()) return true;
  if (const char* home = std::getenv("HOME"); home && *home) {
    const auto h = fs::weakly_canonical(home, ec);
    if (!ec && z == h) return true;
  }
  return false;
}

}  // namespace

std::expected<void, std::string> zip_entpacken(const fs::path& archiv, const fs::path& ziel) {
  if (verboten(ziel))
    return std::unexpected(text_nach_sprache("Zielordner nicht erlaubt: ", "Target folder not allowed: ") +
                           utf8::ersetzen(ziel.string()));
  std::error_code ec;
  const auto st = fs::symlink_status(ziel, ec);
  const bool da = !ec && fs::exists(st);
  // symlink_status looks at the link itself: a link to a folder is refused as target, and a link
  // doesn't pass for the marker.
  if (da && (!fs::is_directory(st) || !fs::is_regular_file(fs::symlink_status(ziel / PORTABEL_MARKE, ec))))
    return std::unexpected(text_nach_sprache("Der Ordner gehört nicht zu uns: ", "The folder isn't ours: ") +
                           utf8::ersetzen(ziel.string()));
  KV_TRY(pruefen(archiv));
  fs::create_directories(ziel.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  // Same parent as the target, so the final rename needs no copying. For "/opt/app" this is
  // "/opt/.app.neu-XXXXXX", whose six X mkdtemp replaces in place.
  std::string vorlage = (ziel.parent_path() / ("." + ziel.filename().string() + ".neu-XXXXXX")).string();
  if (!::mkdtemp(vorlage.data())) return std::unexpected(std::string(std::strerror(errno)));
  const fs::path neu = vorlage;
  // Takes the reason by value, because remove_all overwrites the ec that the reason often comes
  // from.
  auto aufgeben = [&](std::string grund) {
    fs::remove_all(neu, ec);  // does not follow links
    return std::unexpected(std::move(grund));
  };
  {
    // Written before the entries, so an archive with a file of this name at its top fails on
    // O_EXCL.
    const int fd = ::open((neu / PORTABEL_MARKE).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return aufgeben(std::strerror(errno));
    ::close(fd);
  }
  if (auto r = auspacken(archiv, neu); !r) return aufgeben(r.error());
  if (da) {
    const fs::path alt = ziel.parent_path() / ("." + ziel.filename().string() + ".alt");
    // A leftover from an earlier run has to go first, since a folder can't be renamed onto a
    // non-empty one.
    fs::remove_all(alt, ec);
    fs::rename(ziel, alt, ec);
    if (ec) return aufgeben(ec.message());
    fs::rename(neu, ziel, ec);
    if (ec) {
      fs::rename(alt, ziel, ec);
      return aufgeben(ec.message());
    }
    fs::remove_all(alt, ec);
    return {};
  }
  fs::rename(neu, ziel, ec);
  if (ec) return aufgeben(ec.message());
  return {};
}

}  // namespace kv::software
