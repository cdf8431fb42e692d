/*
 * Walks a folder and lists its regular files under cleaned relative paths, apart by whether they
 * are ready, fresh or ambiguous. sync_scan_job notes the root's device, then scannen descends
 * depth first; one Lauf is passed down by reference, so all levels fill the same ScanErgebnis.
 * Paths that differ only in ASCII case can be found only in the whole list, so that check runs
 * once after the walk. A failure is recorded under its path and the walk goes on beside it.
 */
#include "sync/scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/shell_helfer.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace kv::sync {

namespace {

// Holds references, so it must not outlive the sync_scan_job call whose arguments and result it
// points to.
struct Lauf {
  const std::vector<std::string>& exclude;
  bool skip_hidden;
  std::uint64_t jetzt;
  dev_t geraet;
  const ScanZugang& zugang;
  ScanErgebnis& e;
};

bool ausgeschlossen(const std::vector<std::string>& exclude, const std::string& rel) {
  for (const auto& x : exclude)
    if (unter_pfad(rel, x)) return true;
  return false;
}

// prefix: the folder's cleaned relative path; roh_prefix: the same as on disk.
void scannen(Lauf& l, const std::filesystem::path& ordner, const std::string& prefix, const std::string& roh_prefix) {
  DIR* d = l.zugang.ordner_oeffnen(ordner);
  if (!d) {
    // Only this subtree is lost: the caller goes on with its next entry. The top folder fails
    // under the key "".
    l.e.fehler[prefix] = std::strerror(errno);
    return;
  }
  const int fd = ::dirfd(d);
  for (;;) {
    // readdir returns null both at the end and on an error, and sets errno only for the error, so
    // errno is cleared before each read.
    errno = 0;
    dirent* ent = l.zugang.eintrag_lesen(d);
    if (!ent) {
      if (errno != 0) l.e.fehler[prefix] = std::strerror(errno);
      break;
    }
    const std::string roh = ent->d_name;
    if (roh == "." || roh == "..") continue;
    const std::string text = utf8::ersetzen(roh);
    const std::string name = dateiname_sicher(text);
    if (name.empty()) continue;
    if (nie_spiegeln(text, l.skip_hidden) || (prefix.empty() && name == "_Papierkorb")) continue;
    const std::string rel = prefix.empty() ? name : prefix + "/" + name;
    std::string roh_rel = roh_prefix.empty() ? roh : roh_prefix + "/" + roh;
    struct stat st{};
    if (l.zugang.metadaten(fd, roh.c_str(), &st) != 0) {
      // Not knowing what is there must not read as a deletion.
      l.e.fehler[rel] = std::strerror(errno);
      continue;
    }
    // A mount point has another st_dev than the root, so it is left out before it is opened.
    if (S_ISLNK(st.st_mode) || st.st_dev != l.geraet) continue;
    if (S_ISDIR(st.st_mode)) {
      if (ausgeschlossen(l.exclude, rel)) continue;
      scannen(l, ordner / roh, rel, roh_rel);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    // Every path on disk is met once: a relative path met again comes from
    // a second name that cleans to it.
    if (l.e.doppelt.contains(rel)) continue;
    // With a:b.txt and a?b.txt, which both clean to a_b.txt, the second finds the first here and
    // withdraws it; a third stops at the check above.
    if (l.e.dateien.erase(rel) + l.e.frisch.erase(rel) > 0) {
      l.e.doppelt.insert(rel);
      continue;
    }
    const std::uint64_t mtime = zeit_ms(st.st_mtim);
    if (ist_frisch(mtime, l.jetzt))
      l.e.frisch.insert(rel);
    else
      l.e.dateien.emplace(rel, LocalFile{roh_rel == rel ? std::string() : std::move(roh_rel),
                                         static_cast<std::uint64_t>(st.st_size), mtime});
  }
  ::closedir(d);
}

// Paths equal up to ASCII case name one file on the server: all of them are
// kept out. Sorted by their folded form, such paths stand side by side.
void doppelte_faltungen_aussondern(ScanErgebnis& e) {
  // Pointers to the containers' own keys save copying each path; they hold only until something is
  // erased.
  std::vector<const std::string*> pfade;
  pfade.reserve(e.dateien.size() + e.frisch.size());
  for (const auto& [rel, _] : e.dateien) pfade.push_back(&rel);
  for (const auto& rel : e.frisch) pfade.push_back(&rel);
  auto kleiner = [](const std::string* a, const std::string* b) {
    return std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end(),
                                        [](char x, char y) { return ascii::klein(x) < ascii::klein(y); });
  };
  std::sort(pfade.begin(), pfade.end(), kleiner);
  // Copies, because the erasing below destroys the keys that pfade points to. Of three equal paths
  // the middle one is listed twice, which does no harm to erase or to a set.
  std::vector<std::string> gleich;
  for (std::size_t i = 1; i < pfade.size(); ++i)
    if (!kleiner(pfade[i - 1], pfade[i])) {
      gleich.push_back(*pfade[i - 1]);
      gleich.push_back(*pfade[i]);
    }
  for (auto& rel : gleich) {
    e.dateien.erase(rel);
    e.frisch.erase(rel);
    e.doppelt.insert(std::move(rel));
  }
}

}  // namespace

bool nie_spiegeln(std::string_view name, bool skip_hidden) {
  const std::string k = falten(name);
  for (const char* n : {"desktop.ini", "thumbs.db", ".ds_store", "~"})
    if (k == n) return true;
  for (const char* n : {"~$", ".~lock."})
    if (k.starts_with(n)) return true;
  for (const char* n : {"~", ".tmp", ".temp", ".swp", ".lnk", ".part", ".partial", ".crdownload"})
    if (k.ends_with(n)) return true;
  return skip_hidden && k.starts_with('.');
}

ScanErgebnis sync_scan_job(const std::filesystem::path& ordner, const std::vector<std::string>& exclude,
                           bool skip_hidden, std::uint64_t jetzt, const ScanZugang& zugang) {
  ScanErgebnis e;
  struct stat st{};
  // stat follows links, so the top folder may itself be one, unlike the entries below it.
  if (::stat(ordner.c_str(), &st) != 0) {
    e.fehler[""] = std::strerror(errno);
    return e;
  }
  Lauf l{exclude, skip_hidden, jetzt, st.st_dev, zugang, e};
  scannen(l, ordner, "", "");
  doppelte_faltungen_aussondern(e);
  return e;
}

bool ist_frisch(std::uint64_t mtime, std::uint64_t jetzt) {
  // Both margins are added, as subtracting from unsigned values could wrap. With jetzt 10000,
  // times from 5001 to 12000 are fresh.
  return mtime + FRISCH_MS > jetzt && mtime <= jetzt + FRISCH_VORAUS_MS;
}

std::string falten(std::string_view s) { return ascii::klein(s); }

bool unter_pfad(std::string_view rel, std::string_view ordner) {
  // The slash keeps Fotos2/g.jpg out of Fotos. The size test comes first, so the index is in
  // range.
  return ordner.empty() || rel == ordner ||
         (rel.size() > ordner.size() && rel.starts_with(ordner) && rel[ordner.size()] == '/');
}

std::uint64_t zeit_ms(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
}

std::uint64_t jetzt_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace kv::sync
