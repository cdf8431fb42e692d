/*
 * Reads a job file for a helper that may run with more rights than the user who asked for it.
 * helferauftrag_lesen walks the path one folder at a time without following links, checks owner
 * and mode of the folder and the file, and accepts the content only if its SHA-256 matches the
 * expected one. The caller gets the checked bytes themselves, an open handle on the folder, and
 * the user's ids. Failures carry a kind plus a German and an English text.
 */
#include "platform/helferauftrag.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "app/shell_helfer.hpp"
#include "basis/sprache.hpp"
#include "util/ascii.hpp"

namespace kv::platform {

namespace {

constexpr std::size_t MAX_AUFTRAG = 1u << 20;

using Art = HelferauftragFehler::Art;

HelferauftragFehler fehlt() {
  return {Art::Fehlt, "Die Auftragsdatei gibt es nicht.", "The job file does not exist."};
}

HelferauftragFehler abgelehnt(std::string de, std::string en) { return {Art::Abgelehnt, std::move(de), std::move(en)}; }

HelferauftragFehler verweis() {
  return abgelehnt("Der Weg zur Auftragsdatei führt über einen Verweis.", "The path to the job file goes through a link.");
}

// Splits at slashes and drops empty parts and single dots: /a//./b gives a and b. A double dot is
// kept and opened like any other folder.
std::vector<std::string> teile(const std::string& pfad) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= pfad.size()) {
    const std::size_t j = std::min(pfad.find('/', i), pfad.size());
    std::string teil = pfad.substr(i, j - i);
    if (!teil.empty() && teil != ".") out.push_back(std::move(teil));
    i = j + 1;
  }
  return out;
}

bool nur_vom_besitzer_beschreibbar(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

std::string HelferauftragFehler::text() const { return text_nach_sprache(de, en); }

uid_t aufrufender_nutzer() {
  if (const char* p = std::getenv("PKEXEC_UID"); p && *p) {
    char* ende = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(p, &ende, 10);
    // strtoul also accepts leading blanks and signs, so the first character must be a digit. The
    // highest uid_t value is excluded because it stands for no user at all. An unusable value
    // falls back to the real user id.
    if (errno == 0 && *ende == '\0' && *p >= '0' && *p <= '9' && n < static_cast<unsigned long>(static_cast<uid_t>(-1)))
      return static_cast<uid_t>(n);
  }
  return ::getuid();
}

std::expected<Helferauftrag, HelferauftragFehler> helferauftrag_lesen(const std::string& pfad, std::string_view sha256,
                                                                      std::string_view dateiname) {
  auto namen = teile(pfad);
  if (namen.empty()) return std::unexpected(fehlt());
  const std::string datei = namen.back();
  namen.pop_back();

  // O_PATH gives a handle for lookups only. Each further step is relative to the folder already
  // held, so renaming a parent folder meanwhile does not redirect the walk.
  Fd ordner(::open(!pfad.empty() && pfad.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!ordner.gueltig()) return std::unexpected(fehlt());
  for (const auto& name : namen) {
    struct stat st {};
    // This look tells a link from a missing folder for the error text. The O_NOFOLLOW in the
    // openat below still matters, as the entry can be exchanged between the two calls.
    if (::fstatat(ordner.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(fehlt());
    if (S_ISLNK(st.st_mode)) return std::unexpected(verweis());
    if (!S_ISDIR(st.st_mode)) return std::unexpected(fehlt());
    Fd naechster(::openat(ordner.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!naechster.gueltig()) return std::unexpected(fehlt());
    ordner = std::move(naechster);
  }

  struct stat st {};
  if (::fstatat(ordner.get(), datei.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(fehlt());
  if (S_ISLNK(st.st_mode)) return std::unexpected(verweis());
  if (!S_ISREG(st.st_mode)) return std::unexpected(fehlt());
  // An empty dateiname switches the name check off.
  if (!dateiname.empty() && datei != dateiname)
    return std::unexpected(HelferauftragFehler{Art::Name, "Die Auftragsdatei ist falsch benannt.", "The job file is misnamed."});

  const uid_t nutzer = aufrufender_nutzer();
  struct stat ordner_st {};
  // Whoever can write to the folder can exchange the file in it, so its owner must be the user or
  // root, and group and others must not have write permission. A folder with mode 1777, such as
  // the usual /tmp, is therefore refused.
  if (::fstat(ordner.get(), &ordner_st) != 0 || (ordner_st.st_uid != nutzer && ordner_st.st_uid != 0) ||
      !nur_vom_besitzer_beschreibbar(ordner_st))
    return std::unexpected(abgelehnt("Der Ordner des Auftrags ist auch für andere beschreibbar.",
                                     "The job's folder is writable by others too."));

  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the check
  // above.
  Fd fd(::openat(ordner.get(), datei.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.gueltig()) return std::unexpected(errno == ELOOP ? verweis() : fehlt());
  // Overwrites st with the data of the opened file, so the checks below apply to what is really
  // read and not to what the name pointed to earlier.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(fehlt());
  if (st.st_uid != nutzer)
    return std::unexpected(abgelehnt("Die Auftragsdatei gehört einem anderen Nutzer.", "The job file belongs to another user."));
  if (!nur_vom_besitzer_beschreibbar(st))
    return std::unexpected(abgelehnt("Die Auftragsdatei ist auch für andere beschreibbar.", "The job file is writable by others too."));
  if (static_cast<std::uint64_t>(st.st_size) > MAX_AUFTRAG)
    return std::unexpected(abgelehnt("Die Auftragsdatei ist zu groß.", "The job file is too large."));

  std::string inhalt;
  char puffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(abgelehnt("Die Auftragsdatei ist nicht lesbar.", "The job file cannot be read."));
    if (n == 0) break;
    inhalt.append(puffer, static_cast<std::size_t>(n));
    // Checked again while reading, because the file can grow after its size was taken.
    if (inhalt.size() > MAX_AUFTRAG)
      return std::unexpected(abgelehnt("Die Auftragsdatei ist zu groß.", "The job file is too large."));
  }
  // The hash covers the bytes in memory that are also returned, so later changes to the file have
  // no effect. An empty expected hash is refused, and the case of the hex digits does not matter.
  if (sha256.empty() || !ascii::gleich_ohne_fall(sha256_hex(inhalt), sha256)) {
    auto f = abgelehnt("Die Auftragsdatei wurde nach dem Start verändert.", "The job file was changed after the start.");
    f.veraendert = true;
    return std::unexpected(std::move(f));
  }

  // An O_PATH handle cannot be read from, so the same folder is opened again through it, without
  // going back to the path.
  Fd ordner_offen(::openat(ordner.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!ordner_offen.gueltig()) return std::unexpected(fehlt());
  gid_t gruppe = static_cast<gid_t>(-1);
  // A user without a passwd entry is no error; the group then stays at -1.
  if (const passwd* pw = ::getpwuid(nutzer)) gruppe = pw->pw_gid;
  return Helferauftrag{std::move(inhalt), std::move(ordner_offen), nutzer, gruppe};
}

}  // namespace kv::platform
