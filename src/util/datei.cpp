/*
 * Reads whole files, replaces files atomically, creates private folders and moves or copies
 * damaged files aside. Both writing functions end in ersetzen, which resolves the target, fills a
 * temporary sibling through the caller's content function, and then syncs, closes and renames it
 * in that order. The copy made by kopie_beiseite_legen takes the same path, while beiseite_legen
 * is a plain rename. Failures travel as the system's error text, or as the content function's own.
 */
#include "util/datei.hpp"
#include "util/fd.hpp"
#include "util/ganz_schreiben.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::datei {

namespace {

std::string os_fehler(int e) { return std::strerror(e); }

// The file a chain of symbolic links ends at (the path itself when it is no
// link); a dangling link gives the path it names.
std::expected<fs::path, std::string> link_ziel(fs::path p) {
  // The limit ends a circle of links with ELOOP instead of looping forever.
  for (int sprung = 0; sprung < 40; ++sprung) {
    struct stat st{};
    // A path that does not exist also ends the chain, so a new file can be created there.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string ziel(4096, '\0');
    ssize_t n = ::readlink(p.c_str(), ziel.data(), ziel.size());
    if (n < 0) return std::unexpected(os_fehler(errno));
    ziel.resize(static_cast<std::size_t>(n));
    fs::path naechster(ziel);
    // A relative link counts from the folder that holds it: /x/link to "d/f" leads to /x/d/f.
    p = naechster.is_absolute() ? naechster : p.parent_path() / naechster;
  }
  return std::unexpected(os_fehler(ELOOP));
}

std::string zufall_endung() {
  static constexpr char zeichen[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator per thread, so that threads need no lock to draw names.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::string s(8, 'x');
  for (auto& c : s) c = zeichen[gen() % (sizeof zeichen - 1)];
  return s;
}

// Creates "<praefix>.<random>" in the folder exclusively, never through a link.
std::expected<std::pair<int, std::string>, std::string> temp_anlegen(int ordner_fd, const std::string& praefix,
                                                                     mode_t modus) {
  for (int versuch = 0; versuch < 100; ++versuch) {
    std::string name = praefix + "." + zufall_endung();
    // With O_EXCL a name already taken, even by a link, fails with EEXIST; only that error is
    // worth another random name.
    int fd = ::openat(ordner_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modus);
    if (fd >= 0) return std::pair{fd, name};
    if (errno != EEXIST) return std::unexpected(os_fehler(errno));
  }
  return std::unexpected(os_fehler(EEXIST));
}

std::expected<void, std::string> ersetzen(const fs::path& pfad, const Stueckweise& inhalt, const Ersetzen& wie) {
  fs::path ziel = pfad;
  if (wie.link_folgen) {
    auto z = link_ziel(pfad);
    if (!z) return std::unexpected(z.error());
    ziel = std::move(*z);
  }
  const std::string name = ziel.filename().string();
  // A path such as "/" or "a/" has no file name that could be replaced.
  if (name.empty() || name == "." || name == "..") return std::unexpected(os_fehler(EISDIR));
  const fs::path ordner = ziel.has_parent_path() ? ziel.parent_path() : fs::path(".");
  // The folder stays open so that creating, renaming, removing and syncing all act on the same
  // folder, even if its path changes meanwhile.
  Fd ordner_fd(::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (ordner_fd.get() < 0) return std::unexpected(os_fehler(errno));

  struct stat alt{};
  // A link or a folder at the target does not count as an old file, so its owner and mode are not
  // taken over.
  const bool alt_da = ::fstatat(ordner_fd.get(), name.c_str(), &alt, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(alt.st_mode);
  auto temp = temp_anlegen(ordner_fd.get(), name + ".tmp", wie.modus_neu);
  if (!temp) return std::unexpected(temp.error());
  Fd fd(temp->first);
  const std::string& temp_name = temp->second;
  // The error code comes in by value, because close and unlinkat may change errno before the text
  // is made.
  auto abbrechen = [&](int e) -> std::expected<void, std::string> {
    if (fd.gueltig()) ::close(fd.freigeben());
    ::unlinkat(ordner_fd.get(), temp_name.c_str(), 0);
    return std::unexpected(os_fehler(e));
  };

  if (wie.modus_erzwingen) {
    if (::fchmod(fd.get(), wie.modus_neu) != 0) return abbrechen(errno);
  } else if (alt_da) {
    // Owner and group are kept where we may set them (root, or our own
    // file); where we may not, the file becomes ours.
    if (alt.st_uid != ::geteuid() || alt.st_gid != ::getegid()) (void)::fchown(fd.get(), alt.st_uid, alt.st_gid);
    // The mode is set after the owner, since a change of owner can clear the set-user-ID and
    // set-group-ID bits. Unlike the mode given to openat, fchmod is not cut by the umask.
    if (::fchmod(fd.get(), alt.st_mode & 07777) != 0) return abbrechen(errno);
  }
  const int ziel_fd = fd.get();
  auto r = inhalt([ziel_fd](std::string_view stueck) -> std::expected<void, std::string> {
    return ganz_schreiben(ziel_fd, std::span<const char>(stueck.data(), stueck.size()));
  });
  // The content function reports a text, not an errno, so abbrechen cannot be used here.
  if (!r) {
    if (fd.gueltig()) ::close(fd.freigeben());
    ::unlinkat(ordner_fd.get(), temp_name.c_str(), 0);
    return std::unexpected(r.error());
  }
  // The data must be on disk before the rename; otherwise a crash could leave the target's name on
  // an incomplete file.
  if (::fsync(fd.get()) != 0) return abbrechen(errno);
  // The descriptor is given up before close reports, so abbrechen does not close it a second time.
  if (::close(fd.freigeben()) != 0) return abbrechen(errno);
  if (::renameat(ordner_fd.get(), temp_name.c_str(), ordner_fd.get(), name.c_str()) != 0) return abbrechen(errno);
  // The rename is made durable; a folder that cannot be synced (some file
  // systems refuse) does not undo the replacement that has happened.
  (void)::fsync(ordner_fd.get());
  return {};
}

fs::path beiseite_name(const fs::path& pfad) {
  std::time_t jetzt = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&jetzt, &tm);
  char stempel[32];
  std::strftime(stempel, sizeof stempel, "%Y%m%d-%H%M%S", &tm);
  fs::path ziel = pfad;
  ziel += std::string(".defekt-") + stempel;
  std::error_code ec;
  // rename would replace a file that already has the new name, so "-1", "-2" and so on are tried.
  // symlink_status makes a dangling link count as taken too.
  for (int i = 1; fs::exists(fs::symlink_status(ziel, ec)); ++i) {
    ziel = pfad;
    ziel += std::string(".defekt-") + stempel + "-" + std::to_string(i);
  }
  return ziel;
}

}  // namespace

std::expected<std::string, std::string> lesen(const fs::path& pfad) {
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_fehler(errno));
  std::string out;
  char puffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, puffer, sizeof puffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      int e = errno;
      ::close(fd);
      return std::unexpected(os_fehler(e));
    }
    if (n == 0) break;
    out.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<void, std::string> atomar_schreiben(const fs::path& pfad, std::string_view inhalt, Ersetzen wie) {
  // The view is used only while ersetzen runs, so capturing it without a copy is enough.
  return ersetzen(pfad, [inhalt](const Schreiben& schreiben) { return schreiben(inhalt); }, wie);
}

std::expected<void, std::string> atomar_schreiben_stueckweise(const fs::path& pfad, const Stueckweise& inhalt,
                                                              Ersetzen wie) {
  return ersetzen(pfad, inhalt, wie);
}

// Works from the top down by calling itself for the parent first: with a/b/c and only a present,
// it makes a/b, then a/b/c. It stops at a folder that exists, at an empty parent or at the root,
// which is its own parent.
std::expected<void, std::string> ordner_privat_anlegen(const fs::path& ordner) {
  struct stat st{};
  if (::stat(ordner.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_fehler(ENOTDIR));
  }
  const fs::path eltern = ordner.lexically_normal().parent_path();
  if (!eltern.empty() && eltern != ordner.lexically_normal())
    if (auto r = ordner_privat_anlegen(eltern); !r) return r;
  // EEXIST is accepted because another process may have made the folder since the stat, or the
  // parent step did so for a path ending in "/".
  if (::mkdir(ordner.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_fehler(errno));
  return {};
}

std::expected<fs::path, std::string> beiseite_legen(const fs::path& pfad) {
  fs::path ziel = beiseite_name(pfad);
  if (::rename(pfad.c_str(), ziel.c_str()) != 0) return std::unexpected(os_fehler(errno));
  return ziel;
}

std::expected<fs::path, std::string> kopie_beiseite_legen(const fs::path& pfad) {
  auto text = lesen(pfad);
  if (!text) return std::unexpected(text.error());
  fs::path ziel = beiseite_name(pfad);
  // With the default options the copy gets mode 0600 at most, whatever the mode of the original.
  if (auto r = atomar_schreiben(ziel, *text); !r) return std::unexpected(r.error());
  return ziel;
}

}  // namespace kv::datei
