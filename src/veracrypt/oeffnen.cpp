// Opening a container: checks, the lock, the local copy (kept when the
// marker says it is current, never overwritten while it holds changes the
// server lacks), the download, the mount and the table entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "api/sitzung.hpp"
#include "basis/sprache.hpp"
#include "downloads/segmente.hpp"
#include "downloads/sitzungs_dateidienst.hpp"
#include "downloads/teile.hpp"
#include "util/ergebnis.hpp"
#include "util/fd.hpp"
#include "veracrypt/ablaeufe.hpp"

namespace kv::veracrypt {

namespace {

// The comparison is "at least": a file of exactly 67,108,864 bytes (64 MiB) is loaded in segments,
// one byte less in a single stream.
constexpr std::uint64_t SEGMENTIERT_AB = 67'108'864;

// Removes the "opening" placeholder unless the open put its entry in place.
class Platzhalter {
 public:
  Platzhalter(ContainerZustand& c, std::string name) : c_(c), name_(std::move(name)) {}
  // The entry is looked up again under the mutex, because container_retten may have emptied the
  // table meanwhile. It is erased only while it is still marked as opening.
  ~Platzhalter() {
    if (!aktiv_) return;
    std::lock_guard lock(c_.mutex);
    auto it = c_.offen.find(name_);
    if (it != c_.offen.end() && it->second.oeffnet) c_.offen.erase(it);
  }
  // Puts the finished entry over the placeholder and disarms the destructor, both under one lock,
  // so other threads see either "opening" or the complete entry.
  void ersetzen(OffenerContainer eintrag) {
    std::lock_guard lock(c_.mutex);
    c_.offen[name_] = std::move(eintrag);
    aktiv_ = false;
  }
  Platzhalter(const Platzhalter&) = delete;
  Platzhalter& operator=(const Platzhalter&) = delete;

 private:
  ContainerZustand& c_;
  std::string name_;
  bool aktiv_ = true;
};

// Removes the lock this open wrote unless the open succeeded.
class LockAufraeumen {
 public:
  // Created only after lock_schreiben has succeeded; a read-only open or a refused one therefore
  // does not delete another device's lock.
  LockAufraeumen(api::ApiSitzung& s, std::string name) : s_(s), name_(std::move(name)) {}
  ~LockAufraeumen() {
    if (aktiv_) lock_loeschen(s_, name_);
  }
  void behalten() { aktiv_ = false; }
  LockAufraeumen(const LockAufraeumen&) = delete;
  LockAufraeumen& operator=(const LockAufraeumen&) = delete;

 private:
  api::ApiSitzung& s_;
  std::string name_;
  bool aktiv_ = true;
};

// Gives a stamp fit for a file name, such as 20250131-093012. gmtime_r fills a local tm, so
// threads do not share a buffer.
std::string utc_stempel(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&s, &tm);
  char puffer[32];
  std::strftime(puffer, sizeof puffer, "%Y%m%d-%H%M%S", &tm);
  return puffer;
}

// A local copy that is to be replaced must hold nothing the server lacks:
// its digest must be the marker's. Otherwise it is kept under a new name and
// the open stops.
std::expected<void, ApiFehler> kopie_sichern(const Umgebung& u, const std::string& name, const fs::path& kopie,
                                             const Marker& m) {
  std::error_code ec;
  if (!fs::exists(kopie, ec)) return {};
  // Without a digest in the marker nothing proves that the copy matches the server, so it goes
  // straight to the rename without being hashed.
  if (!m.sha.empty()) {
    KV_TRY_ASSIGN(auto sha, datei_sha256(kopie));
    if (sha == m.sha) return {};
  }
  // For "Steuer" this gives a name like "Steuer.hc.unsynced-20250131-093012". The copy stays in
  // its folder, so the rename moves no data.
  const std::string neu = name + ".hc.unsynced-" + utc_stempel(u.uhr());
  fs::rename(kopie, kopie.parent_path() / neu, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  // This is an error although the rename worked, so that the user learns where the changes are.
  // The next open finds no copy under the old name and can download.
  return std::unexpected(ApiFehler::other(
      "Die lokale Kopie von „" + name + "“ hatte Änderungen, die nicht auf dem Server sind; sie liegt jetzt als „" + neu +
          "“ im Container-Ordner.",
      "The local copy of “" + name + "” had changes not on the server; it is now “" + neu + "” in the container folder."));
}

// Compares the server's entry with the marker and does not look into the copy. A copy with local
// changes thus still counts as current while the server's file is unchanged: it is opened as it
// is, and closing then finds the difference from the marker's digest and uploads it.
bool kopie_aktuell(const fs::path& kopie, const Marker& m, const api::DirEntry& e) {
  std::error_code ec;
  return fs::exists(kopie, ec) && m.remote_size == e.size && m.remote_mtime == e.lastModified && !m.sha.empty();
}

std::expected<void, ApiFehler> einfach_laden(const Umgebung& u, const std::string& name, const fs::path& teil,
                                             std::uint64_t groesse) {
  // O_TRUNC drops what an earlier attempt left in the part file; 0600 keeps a newly created file
  // readable by its owner only.
  Fd fd(::open(teil.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.gueltig()) return std::unexpected(ApiFehler::io_errno(errno));
  long status = 0;
  std::optional<ApiFehler> schreibfehler;
  std::uint64_t geschrieben = 0;
  auto letztes = std::chrono::steady_clock::now();
  // A status outside 200–299 refuses the body, so that a server's error page does not end up in
  // the container file. The status is kept for the check after the request.
  http::Strom strom{[&](const http::Kopf& k) {
                      status = k.status;
                      return k.status >= 200 && k.status < 300;
                    },
                    [&](std::span<const char> stueck) {
                      std::size_t da = 0;
                      // write may take fewer bytes than offered, so the loop goes on from where it
                      // stopped, and a call interrupted by a signal is repeated.
                      while (da < stueck.size()) {
                        const ssize_t n = ::write(fd.get(), stueck.data() + da, stueck.size() - da);
                        if (n < 0 && errno == EINTR) continue;
                        if (n < 0) {
                          // The callback can only answer yes or no, so the reason is kept outside
                          // it, and errno is read before another call can change it.
                          schreibfehler = ApiFehler::io_errno(errno);
                          return false;
                        }
                        da += static_cast<std::size_t>(n);
                      }
                      geschrieben += stueck.size();
                      const auto jetzt = std::chrono::steady_clock::now();
                      // At most one progress event per 500 ms, however small the pieces are.
                      if (jetzt - letztes > std::chrono::milliseconds(500)) {
                        container_ereignis(u.app, name, "laden", geschrieben, groesse);
                        letztes = jetzt;
                      }
                      return true;
                    }};
  KV_TRY(api::datei_anfrage(*u.sitzung, server_pfad(name + ".hc"), 0, strom));
  if (schreibfehler) return std::unexpected(*schreibfehler);
  // The status is still 0 when no header has arrived, which counts as a failure too.
  if (status < 200 || status >= 300) return std::unexpected(ApiFehler::http(static_cast<std::uint16_t>(status)));
  // The bytes must be on the disk before herunterladen gives the file its final name; otherwise a
  // crash could leave a damaged copy under that name.
  if (::fsync(fd.get()) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  return {};
}

std::expected<void, ApiFehler> segmentiert_laden(const Umgebung& u, const std::string& name, const fs::path& teil,
                                                 std::uint64_t groesse) {
  std::error_code ec;
  // Whatever an earlier attempt left at this path is removed first; a failure to remove it is
  // ignored.
  fs::remove(downloads::teile_pfad(teil), ec);
  downloads::SitzungsDateidienst dienst(u.sitzung);
  auto fortschritt = [&](std::uint64_t done, std::uint64_t) { container_ereignis(u.app, name, "laden", done, groesse); };
  return downloads::teile_laden(dienst, server_pfad(name + ".hc"), teil, fortschritt, groesse, nullptr, false, {});
}

// Downloads the server's file into the copy and writes the marker; the digest.
std::expected<std::string, ApiFehler> herunterladen(const Umgebung& u, const std::string& name, const fs::path& kopie,
                                                    const api::DirEntry& e) {
  // The part file lies beside the copy, so the rename below stays within one file system and
  // replaces the old copy in one step. A failed download leaves the old copy untouched.
  const fs::path teil = kopie.parent_path() / (name + ".hc.part");
  if (e.size >= SEGMENTIERT_AB)
    KV_TRY(segmentiert_laden(u, name, teil, e.size));
  else
    KV_TRY(einfach_laden(u, name, teil, e.size));
  std::error_code ec;
  fs::rename(teil, kopie, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  container_ereignis(u.app, name, "pruefen", 0, 0);
  KV_TRY_ASSIGN(auto sha, datei_sha256(kopie));
  // The marker comes last, when the copy is in place and hashed. Its size and time come from the
  // entry listed before the download, the same values that kopie_aktuell compares at the next
  // open.
  KV_TRY(marker_schreiben(u.app, name, {e.size, e.lastModified, sha}));
  return sha;
}

// Keeps the date and the minutes: "2025-01-31T09:30:12+00:00" becomes "2025-01-31 09:30". A
// shorter text is used whole, and the time is not converted to local time.
std::string seit_text(std::string_view zeit) {
  std::string s(zeit.substr(0, std::min<std::size_t>(16, zeit.size())));
  for (char& ch : s)
    if (ch == 'T') ch = ' ';
  return s;
}

}  // namespace

// Returns the drive that was mounted. The steps run from checks without effect to lasting ones,
// and two guards undo the placeholder and the server lock on every early return.
std::expected<std::string, ApiFehler> container_oeffnen_kern(const Umgebung& u, ContainerZustand& c, const Oeffnen& o) {
  KV_TRY(container_name_pruefen(o.name));
  KV_TRY_ASSIGN(auto schluessel, schluesseldatei_pruefen(o.schluesseldatei));
  {
    // The test and the insertion share one lock, so two opens of the same name cannot both pass.
    // The mutex is then released, since the download and the mount can take long.
    std::lock_guard lock(c.mutex);
    if (c.offen.contains(o.name))
      return std::unexpected(ApiFehler::other("Der Container ist schon geöffnet.", "The container is already open."));
    c.offen[o.name] = OffenerContainer{.oeffnet = true};
  }
  Platzhalter platzhalter(c, o.name);
  if (auto st = veracrypt_status(); !st.installed) return std::unexpected(ApiFehler::other(*st.hint));
  KV_TRY_ASSIGN(auto kopie, container_datei(u.app, o.name));
  // The table does not know this container, yet something holds the copy, such as a mount from an
  // earlier run. Replacing the file now would pull it from under that mount.
  if (datei_in_benutzung(kopie))
    return std::unexpected(ApiFehler::other(
        "Dieser Container ist noch eingehängt (hängengeblieben). Bitte zuerst „Alle Container-Laufwerke trennen“.",
        "This container is still mounted (stuck). Please first choose “Disconnect all container drives”."));
  KV_TRY_ASSIGN(auto liste, eintraege_bereinigt(u, o.name));
  const api::DirEntry* gefunden = eintrag_namens(liste, o.name + ".hc");
  if (!gefunden) return std::unexpected(ApiFehler::not_found(o.name));
  const api::DirEntry eintrag = *gefunden;

  const Marker marker = marker_lesen(u.app, o.name);
  const bool aktuell = kopie_aktuell(kopie, marker, eintrag);
  // Must come before the lock is written: if unsynced changes stop the open here, the server's
  // lock is still as it was.
  if (!aktuell) KV_TRY(kopie_sichern(u, o.name, kopie, marker));

  std::optional<LockAufraeumen> lock_weg;
  // A read-only open neither looks at the lock nor writes one, so it works while another device
  // has the container open.
  if (!o.readonly) {
    // Only another device's active lock stops the open. With force, or when the lock is stale or
    // this device's own, it is overwritten below.
    if (auto lock = lock_lesen(*u.sitzung, o.name);
        lock && !o.force && lock_beurteilen(*lock, u.geraet, u.uhr()) == LockStand::Aktiv)
      return std::unexpected(ApiFehler::other("GESPERRT: Der Container ist auf „" + lock->geraet + "“ geöffnet (seit " +
                                                  seit_text(lock->zeit) + ").",
                                              "GESPERRT: The container is open on “" + lock->geraet + "” (since " +
                                                  seit_text(lock->zeit) + ")."));
    const LockInfo eigen{u.geraet, api::angemeldeter_benutzer(*u.sitzung).value_or(""), zeit_text(u.uhr())};
    KV_TRY(lock_schreiben(*u.sitzung, o.name, eigen));
    // From here a failed download or mount takes the lock back.
    lock_weg.emplace(*u.sitzung, o.name);
  }

  // This digest becomes the base that closing compares with: the marker's for a kept copy, the
  // fresh one after a download.
  std::string sha = marker.sha;
  if (!aktuell) {
    KV_TRY_ASSIGN(sha, herunterladen(u, o.name, kopie, eintrag));
  }

  KV_TRY_ASSIGN(auto laufwerk,
                laufwerk_einhaengen(u.app, {kopie, o.target, schluessel, o.readonly, o.passwort.value_or("")}));
  // Only now does the table hold the drive and the digest. The lock is kept after that, and it
  // stays on the server until a close or a rescue releases it.
  platzhalter.ersetzen({kopie, laufwerk, sha, o.readonly, false});
  if (lock_weg) lock_weg->behalten();
  return laufwerk;
}

}  // namespace kv::veracrypt
