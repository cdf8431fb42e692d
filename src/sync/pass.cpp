#include "sync/pass.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <set>

#include "api/papierkorb_namen.hpp"
#include "api/persoenlich.hpp"
#include "api/schreiben.hpp"
#include "app/sprache.hpp"
#include "sync/scan.hpp"
#include "sync/schleife.hpp"
#include "uploads/befehle.hpp"
#include "util/ergebnis.hpp"
#include "util/fd.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::sync {

namespace {

constexpr std::size_t STUECK = 262144;
constexpr std::size_t PROBLEME_MAX = 200;
// Passes in a row that may find a file freshly written before it is reported
// and no longer hurries the loop.
constexpr std::uint32_t FRISCH_RUNDEN_MAX = 5;

// The folder of a relative path, "" at the top.
std::string ordner_von(const std::string& rel) {
  const auto ordner = pfad::eltern_pfad(rel);
  return ordner == "/" ? std::string() : std::string(ordner);
}
std::string name_von(const std::string& rel) { return std::string(pfad::letztes_segment(rel)); }

// A local file of the scan opened for reading: no link is followed, a FIFO or
// device put in its place neither blocks nor is read, only a regular file is.
std::expected<Fd, std::string> lokal_oeffnen(const std::filesystem::path& pfad) {
  Fd d(::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!d.gueltig()) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st{};
  if (::fstat(d.get(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(std::string(tr("keine gewöhnliche Datei", "not a regular file")));
  return d;
}

// Reads exactly n bytes unless the file ends or fails first; -1 on failure.
ssize_t ganz_lesen(int fd, char* ziel, std::size_t n) {
  std::size_t gelesen = 0;
  while (gelesen < n) {
    auto r = ::read(fd, ziel + gelesen, n - gelesen);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    gelesen += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(gelesen);
}

// The local side of a comparison of bytes.
enum class Vergleich { gleich, verschieden, lokal_fehler };

// Everything one pass works on.
struct Pass {
  SyncEngine& e;
  const SyncPair& pair;
  std::optional<std::uint64_t>& quota;
  bool full;
  std::stop_token stop;
  std::uint64_t generation;
  api::ApiSitzung& s;
  std::filesystem::path daten;

  ScanErgebnis scan;
  StateMap map;
  std::vector<std::string> exclude;
  RemoteIndex fern;
  std::vector<std::string> uploads, wieder_hoch, wieder_weg, zurueck, vergessen, kandidaten;
  // Local paths whose server copy is to bear their name (a rename that only
  // changed case); and state entries moved so.
  std::vector<std::string> angleichen;
  std::vector<std::pair<std::string, std::string>> umbenannt;
  // Fresh files reported as written without pause.
  std::vector<std::string> dauernd_frisch;
  bool bald = false;
  // The system's text of the last local read that failed.
  std::string lese_fehler;
  // The pair folder now, and whether another folder stands where the last
  // pass found it: then no local deletion is taken without the user's answer.
  OrdnerIdentitaet ort;
  bool ort_fremd = false;
  bool ort_beantwortet = false;
  std::size_t fehlend_anzahl = 0;
  std::set<std::string> wieder_set;
  std::uint64_t done = 0, hochgeladen = 0, konflikte = 0, papierkorb = 0;
  std::optional<std::string> voll_meldung;
  std::vector<std::string> hochgeladen_liste;
  // Entries changed since the last save, and those of them not yet in the journal.
  bool geaendert = false;
  std::vector<std::string> journal_offen;

  Pass(SyncEngine& en, const SyncPair& p, std::optional<std::uint64_t>& q, bool f, std::stop_token st)
      : e(en), pair(p), quota(q), full(f), stop(st), generation(sync_generation(en, p.id)), s(*en.sitzung),
        daten(en.app.datenordner()), fern(p.remoteDir) {}

  // A save dropped or re-pointed the pair since this pass began: it writes
  // and moves nothing more.
  bool veraltet() { return sync_generation(e, pair.id) != generation; }
  bool anhalten() { return e.anhalten.load() || stop.stop_requested() || veraltet(); }
  // The check and the write under one lock: a save that drops the pair
  // meanwhile removes the file after the write, never before it.
  void speichern() {
    sync_state_gesperrt(e, [this] {
      if (veraltet()) return;
      if (e.beim_zustand_schreiben) e.beim_zustand_schreiben();
      sync_state_save(daten, pair.id, map);
    });
    geaendert = false;
    journal_offen.clear();
  }
  // The checkpoint within the uploads: only the new entries, appended.
  void zwischenspeichern() {
    sync_state_gesperrt(e, [this] {
      if (!veraltet()) sync_state_append(daten, pair.id, map, journal_offen);
    });
    journal_offen.clear();
  }
  void fehlschlag(const std::string& rel, const LocalFile& lokal, std::string grund) {
    std::lock_guard l(e.fehlschlaege_mutex);
    e.fehlschlaege[{pair.id, rel}] = Fehlschlag{lokal.size, lokal.mtime, std::move(grund)};
  }
  void eintragen(const std::string& rel, FileState f) {
    map.insert_or_assign(rel, std::move(f));
    journal_offen.push_back(rel);
    geaendert = true;
  }
  std::filesystem::path lokaler_pfad(const std::string& rel, const LocalFile& f) const {
    return std::filesystem::path(pair.localDir) / (f.roh.empty() ? rel : f.roh);
  }

  template <class F>
  void status(F&& f) {
    {
      std::lock_guard l(e.zustaende_mutex);
      auto& z = e.zustaende[pair.id];
      z.id = pair.id;
      f(z);
    }
    sync_notify(e);
  }

  // Paths whose local side is unknown this time: never deletions.
  bool unbekannt(const std::string& rel) const {
    if (scan.frisch.contains(rel) || scan.doppelt.contains(rel)) return true;
    for (const auto& [ordner, _] : scan.fehler)
      if (unter_pfad(rel, ordner)) return true;
    return false;
  }

  // Paths a rule of the scan leaves out, whether or not they exist: excluded
  // folders, names never mirrored (hidden ones when skipped), the trash at
  // the top.
  bool durch_regel_ausgelassen(const std::string& rel) const {
    for (const auto& x : exclude)
      if (unter_pfad(rel, x)) return true;
    std::string_view rest = rel;
    for (bool oben = true; !rest.empty(); oben = false) {
      const auto ende = rest.find('/');
      const std::string_view teil = rest.substr(0, ende);
      if (nie_spiegeln(teil, pair.skipHidden) || (oben && teil == "_Papierkorb")) return true;
      rest = ende == std::string_view::npos ? std::string_view() : rest.substr(ende + 1);
    }
    return false;
  }

  std::expected<bool, ApiFehler> laufen();
  void frische_zaehlen();
  void umbenennungen_finden();
  void vergleichen();
  void loeschkandidaten();
  bool buchfuehrung();
  void antwort_anwenden();
  std::expected<void, ApiFehler> name_angleichen(const std::string& rel, RemoteFile& server);
  std::expected<void, ApiFehler> namen_angleichen();
  std::expected<void, ApiFehler> hochladen_alle();
  std::expected<void, ApiFehler> auffrischen();
  std::expected<void, ApiFehler> in_papierkorb();
  bool abschluss();
  std::expected<Vergleich, ApiFehler> gleiche_bytes(const std::string& rel, int fd, std::uint64_t size);
  std::expected<void, ApiFehler> hochladen(const std::string& rel, int fd, std::uint64_t& size, std::uint64_t& mtime);
};

std::expected<bool, ApiFehler> Pass::laufen() {
  struct stat st{};
  if (::stat(pair.localDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(ApiFehler::other("Lokaler Ordner nicht erreichbar – Abgleich angehalten.",
                                            "Local folder not reachable – sync stopped."));
  ort = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  const auto ort_alt = sync_ort_lesen(daten, pair.id);
  ort_fremd = ort_alt && *ort_alt != ort;
  status([](PairStatus& z) {
    z.state = "scanning";
    z.message.reset();
  });
  exclude = exclude_normalise(pair.exclude);
  scan = sync_scan_job(pair.localDir, exclude, pair.skipHidden, e.wanduhr(), e.scan_zugang);
  frische_zaehlen();
  for (const auto& [ordner, text] : scan.fehler)
    sync_log(e, std::string(tr("Nicht lesbar: ", "Not readable: ")) + pair.localDir + (ordner.empty() ? "" : "/" + ordner) +
                    " (" + text + ")");

  sync_state_gesperrt(e, [this] { map = sync_state_load(daten, pair.id); });
  for (auto& [_, f] : map)
    if (f.removed && f.wieder == 0) f.removed = false, geaendert = true;
  if (full) KV_TRY(fern.voll_bauen(s));
  // Files asked for again: taken only now that nothing before the save can fail.
  std::set<std::string> erneut;
  {
    std::lock_guard l(e.erneut_mutex);
    if (auto it = e.erneut.find(pair.id); it != e.erneut.end()) erneut = std::move(it->second), e.erneut.erase(it);
    erneut.merge(sync_erneut_lesen(e, pair.id));
  }
  for (const auto& p : erneut)
    if (auto it = map.find(p); it != map.end()) {
      it->second.size = std::numeric_limits<std::uint64_t>::max();
      it->second.removed = false;
      it->second.wieder = 0;
      geaendert = true;
    }
  umbenennungen_finden();
  vergleichen();
  loeschkandidaten();
  if (buchfuehrung()) geaendert = true;
  antwort_anwenden();
  // The bookkeeping is on disk before any upload or move; a pass with neither
  // saves once at its end, when the listing and the scan are gone.
  if (geaendert && (!uploads.empty() || !kandidaten.empty() || !erneut.empty())) speichern();
  // The requests are in the state file now; those made meanwhile stay kept.
  if (!erneut.empty()) {
    std::lock_guard l(e.erneut_mutex);
    auto it = e.erneut.find(pair.id);
    sync_erneut_schreiben(e, pair.id, it == e.erneut.end() ? std::set<std::string>{} : it->second);
  }

  const std::uint64_t total = uploads.size() + kandidaten.size();
  status([&](PairStatus& z) {
    z.state = total == 0 ? "scanning" : "syncing";
    z.done = 0;
    z.total = total;
  });
  auto hoch = namen_angleichen();
  if (hoch) hoch = hochladen_alle();
  // What was uploaded is recorded before the server is asked again, so that
  // a pass ended now cannot mistake the program's own uploads for changes.
  if (geaendert) speichern();
  KV_TRY(hoch);
  KV_TRY(auffrischen());
  if (!anhalten() && !voll_meldung)
    if (auto r = in_papierkorb(); !r) {
      if (geaendert) speichern();
      return std::unexpected(r.error());
    }
  return abschluss();
}

// Counts per path the passes in a row that found it freshly written. Below
// the limit the loop comes back soon; at it the file is a problem and waits
// for the full comparisons.
void Pass::frische_zaehlen() {
  std::lock_guard l(e.frisch_mutex);
  auto& alt = e.frisch_runden[pair.id];
  std::map<std::string, std::uint32_t> neu;
  for (const auto& rel : scan.frisch) {
    auto it = alt.find(rel);
    const std::uint32_t n = it == alt.end() ? 1 : std::min(it->second + 1, FRISCH_RUNDEN_MAX);
    neu.emplace(rel, n);
    if (n < FRISCH_RUNDEN_MAX)
      bald = true;
    else
      dauernd_frisch.push_back(rel);
  }
  alt = std::move(neu);
}

// A file whose name changed only in case is, to the server, the file it was:
// its state entry moves to the new name and the server copy is renamed, so
// the old name is neither trashed nor uploaded again.
void Pass::umbenennungen_finden() {
  std::unordered_map<std::string, std::string> fehlend;
  for (const auto& [rel, _] : map)
    if (!scan.dateien.contains(rel) && !unbekannt(rel)) fehlend.emplace(falten(rel), rel);
  if (fehlend.empty()) return;
  for (const auto& [rel, _] : scan.dateien) {
    if (map.contains(rel)) continue;
    auto it = fehlend.find(falten(rel));
    if (it == fehlend.end()) continue;
    umbenannt.emplace_back(it->second, rel);
    fehlend.erase(it);
  }
  std::sort(umbenannt.begin(), umbenannt.end());
  for (const auto& [alt, neu] : umbenannt) {
    auto knoten = map.extract(alt);
    knoten.key() = neu;
    map.insert(std::move(knoten));
    angleichen.push_back(neu);
    geaendert = true;
  }
}

void Pass::vergleichen() {
  std::vector<std::pair<const std::string*, const LocalFile*>> lokal;
  lokal.reserve(scan.dateien.size());
  for (const auto& [rel, l] : scan.dateien) lokal.emplace_back(&rel, &l);
  std::sort(lokal.begin(), lokal.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  const auto& voll = fern.voll();
  for (const auto& [rel_z, l_z] : lokal) {
    const std::string& rel = *rel_z;
    const LocalFile& l = *l_z;
    auto it = map.find(rel);
    if (it == map.end() || it->second.size != l.size || it->second.mtime != l.mtime) {
      uploads.push_back(rel);
      continue;
    }
    if (!voll) continue;
    const FileState& f = it->second;
    const auto server = voll->find(falten(rel));
    const bool da = server != voll->end();
    if (da && server->second.name != name_von(rel)) angleichen.push_back(rel);
    if (da && f.removed)
      zurueck.push_back(rel);
    else if (!da && !f.removed) {
      if (f.wieder != 0)
        wieder_weg.push_back(rel);
      else {
        uploads.push_back(rel);
        wieder_hoch.push_back(rel);
        wieder_set.insert(rel);
      }
    }
  }
}

void Pass::loeschkandidaten() {
  std::vector<std::string> fehlend;
  for (const auto& [rel, _] : map)
    if (!scan.dateien.contains(rel) && !unbekannt(rel)) fehlend.push_back(rel);
  std::sort(fehlend.begin(), fehlend.end());
  fehlend_anzahl = fehlend.size();
  for (const auto& rel : fehlend) {
    const bool nur_vergessen = !pair.mirrorDeletes || map.at(rel).removed || durch_regel_ausgelassen(rel);
    // In another folder the entries wait for the user (mirrored deletions)
    // or for the folder to come back.
    if (ort_fremd && nur_vergessen && !map.at(rel).removed && !durch_regel_ausgelassen(rel)) continue;
    (nur_vergessen ? vergessen : kandidaten).push_back(rel);
  }
}

bool Pass::buchfuehrung() {
  for (const auto& rel : wieder_weg) {
    map[rel].removed = true;
    sync_log(e, std::string(tr("Wieder vom Server verschwunden (Virenprüfung?) – nicht mehr automatisch: ",
                               "Disappeared from the server again (virus scan?) – no longer automatic: ")) +
                    rel);
  }
  for (const auto& rel : wieder_hoch)
    sync_log(e, std::string(tr("Fehlte auf dem Server – wird erneut hochgeladen: ",
                               "Was missing on the server – uploading again: ")) +
                    rel);
  for (const auto& rel : zurueck) map[rel].removed = false;
  for (const auto& rel : vergessen) map.erase(rel);
  bool neu = !wieder_weg.empty() || !zurueck.empty() || !vergessen.empty();
  if (const auto& voll = fern.voll())
    for (auto& [rel, f] : map) {
      if (f.remoteMtime) continue;
      auto it = voll->find(falten(rel));
      if (it != voll->end() && it->second.size == f.remoteSize) {
        f.remoteMtime = it->second.lastModified;
        neu = true;
      }
    }
  return neu;
}


void Pass::antwort_anwenden() {
  std::optional<Loeschungen> alt;
  {
    std::lock_guard l(e.loeschungen_mutex);
    if (auto it = e.loeschungen.find(pair.id); it != e.loeschungen.end()) {
      alt = std::move(it->second);
      e.loeschungen.erase(it);
    }
  }
  ort_beantwortet = alt && alt->antwort != Antwort::offen;
  std::set<std::string> bestaetigt, abgelehnt;
  if (alt && alt->antwort == Antwort::bestaetigt) bestaetigt.insert(alt->pfade.begin(), alt->pfade.end());
  if (alt && alt->antwort == Antwort::abgelehnt) abgelehnt.insert(alt->pfade.begin(), alt->pfade.end());
  std::erase_if(kandidaten, [&](const std::string& rel) {
    if (!abgelehnt.contains(rel)) return false;
    map.erase(rel);
    geaendert = true;
    return true;
  });
  std::vector<std::string> offen;
  for (const auto& rel : kandidaten)
    if (!bestaetigt.contains(rel)) offen.push_back(rel);
  if (!bestaetigung_noetig(offen.size(), map.size()) && !(ort_fremd && !offen.empty())) return;
  if (ort_fremd)
    sync_log(e, pair.localDir + std::string(tr(": nicht mehr derselbe Ordner (nicht eingehängt?)",
                                               ": no longer the same folder (not mounted?)")));
  sync_log(e, pair.localDir + ": " + std::to_string(offen.size()) +
                  std::string(tr(" Dateien lokal gelöscht – wartet auf Bestätigung",
                                 " files deleted locally – waiting for confirmation")));
  {
    std::lock_guard l(e.loeschungen_mutex);
    e.loeschungen[pair.id] = Loeschungen{std::move(offen), Antwort::offen};
  }
  std::erase_if(kandidaten, [&](const std::string& rel) { return !bestaetigt.contains(rel); });
}

// Adoption only when the server copy holds exactly the local bytes; a local
// read that fails is no difference but the file's own problem.
std::expected<Vergleich, ApiFehler> Pass::gleiche_bytes(const std::string& rel, int fd, std::uint64_t size) {
  auto lokal_gescheitert = [this] {
    lese_fehler = std::strerror(errno);
    return Vergleich::lokal_fehler;
  };
  if (::lseek(fd, 0, SEEK_SET) != 0) return lokal_gescheitert();
  bool gleich = true, lokal_fehler = false;
  std::uint64_t gelesen = 0;
  std::vector<char> puffer;
  std::optional<ApiFehler> fehler;
  http::Strom strom{[&](const http::Kopf& k) {
                      if (k.status >= 200 && k.status < 300) return true;
                      fehler = ApiFehler::http(static_cast<std::uint16_t>(k.status));
                      return false;
                    },
                    [&](std::span<const char> stueck) {
                      puffer.resize(stueck.size());
                      const auto n = ganz_lesen(fd, puffer.data(), stueck.size());
                      gelesen += stueck.size();
                      if (n < 0) {
                        lokal_fehler = true;
                        lese_fehler = std::strerror(errno);
                      }
                      else if (static_cast<std::size_t>(n) != stueck.size() ||
                               std::memcmp(puffer.data(), stueck.data(), stueck.size()) != 0)
                        gleich = false;
                      return gleich && !lokal_fehler;
                    }};
  auto r = api::datei_anfrage(s, pair.remoteDir + "/" + rel, 0, strom, stop);
  if (lokal_fehler) return Vergleich::lokal_fehler;
  if (!r) return std::unexpected(r.error());
  if (fehler) return std::unexpected(*fehler);
  if (!gleich) return Vergleich::verschieden;
  char rest;
  const auto n = ganz_lesen(fd, &rest, 1);
  if (n < 0) return lokal_gescheitert();
  return gelesen == size && n == 0 ? Vergleich::gleich : Vergleich::verschieden;
}

std::expected<void, ApiFehler> Pass::hochladen(const std::string& rel, int fd, std::uint64_t& size,
                                               std::uint64_t& mtime) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(ApiFehler::io(std::strerror(errno)));
  size = static_cast<std::uint64_t>(st.st_size);
  mtime = zeit_ms(st.st_mtim);
  http::KoerperQuelle quelle{size, [fd](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                               auto n = ::read(fd, ziel.data(), std::min(ziel.size(), STUECK));
                               if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
                               return static_cast<std::size_t>(n);
                             },
                             [fd] { return ::lseek(fd, 0, SEEK_SET) == 0; }};
  return api::datei_hochladen(s, api::UploadPersoenlich{pair.remoteDir}, rel, std::move(quelle), stop);
}

// Renames the server's copy of a path that the server spells in another case
// (a following upload of the path would be refused as a name taken).
std::expected<void, ApiFehler> Pass::name_angleichen(const std::string& rel, RemoteFile& server) {
  const std::string name = name_von(rel);
  if (server.name == name) return {};
  const std::string ordner = ordner_von(rel);
  const std::string wurzel = ordner.empty() ? pair.remoteDir : pair.remoteDir + "/" + ordner;
  auto r = api::eintrag_verschieben(s, wurzel + "/" + server.name, wurzel + "/" + name, false);
  if (!r && r.error().art != ApiFehler::Art::NotFound) {
    if (zyklus_fehler(r.error())) return std::unexpected(r.error());
    sync_log(e, std::string(tr("Umbenennen auf dem Server fehlgeschlagen: ", "Renaming on the server failed: ")) + rel +
                    " (" + api_fehler_text(r.error()) + ")");
    return {};
  }
  sync_log(e, ist_englisch() ? "Renamed on the server: “" + server.name + "” → “" + name + "”"
                             : "Auf dem Server umbenannt: „" + server.name + "“ → „" + name + "“");
  server.name = name;
  fern.name_setzen(rel);
  return {};
}

std::expected<void, ApiFehler> Pass::namen_angleichen() {
  std::sort(angleichen.begin(), angleichen.end());
  angleichen.erase(std::unique(angleichen.begin(), angleichen.end()), angleichen.end());
  for (const auto& rel : angleichen) {
    if (anhalten()) break;
    KV_TRY_ASSIGN(auto server, fern.lookup(s, rel));
    if (server) KV_TRY(name_angleichen(rel, *server));
  }
  return {};
}

std::expected<void, ApiFehler> Pass::hochladen_alle() {
  for (const auto& rel : uploads) {
    if (anhalten()) break;
    const LocalFile lokal = scan.dateien.at(rel);
    {
      std::lock_guard l(e.fehlschlaege_mutex);
      auto it = e.fehlschlaege.find({pair.id, rel});
      if (it != e.fehlschlaege.end() && it->second.size == lokal.size && it->second.mtime == lokal.mtime) {
        ++done;
        continue;
      }
    }
    // What cannot be read locally is the file's problem before anything on
    // the server is touched for it.
    auto datei = lokal_oeffnen(lokaler_pfad(rel, lokal));
    if (!datei) {
      fehlschlag(rel, lokal, api_fehler_text(ApiFehler::io(datei.error())));
      if (++done % 25 == 0) zwischenspeichern();
      continue;
    }
    KV_TRY_ASSIGN(auto server, fern.lookup(s, rel));
    auto eintrag = map.find(rel);
    bool konflikt = false;
    if (server) {
      if (eintrag == map.end() || eintrag->second.removed) {
        konflikt = true;
      } else {
        const FileState& f = eintrag->second;
        konflikt = server->size != f.remoteSize ||
                   (f.remoteMtime && (!server->lastModified || *server->lastModified != *f.remoteMtime));
      }
      // A server copy that holds the local bytes already is taken over: a
      // file new to the state, or an upload that reached the server while
      // its reply was lost.
      if (konflikt && server->size == lokal.size) {
        KV_TRY_ASSIGN(const Vergleich v, gleiche_bytes(rel, datei->get(), lokal.size));
        if (v == Vergleich::lokal_fehler) {
          fehlschlag(rel, lokal, api_fehler_text(ApiFehler::io(lese_fehler)));
          if (++done % 25 == 0) zwischenspeichern();
          continue;
        }
        if (v == Vergleich::gleich) {
          KV_TRY(name_angleichen(rel, *server));
          eintragen(rel, FileState{lokal.size, lokal.mtime, server->size, server->lastModified, false, 0});
          ++done;
          continue;
        }
      }
      if (!konflikt) KV_TRY(name_angleichen(rel, *server));
    }
    const std::uint64_t server_size = server ? server->size : 0;
    const std::uint64_t noetig = lokal.size > server_size ? lokal.size - server_size : 0;
    if (!quota) {
      KV_TRY_ASSIGN(auto q, api::profil_quota(s));
      if (!q)
        return std::unexpected(ApiFehler::other("Persönlicher Bereich ist für dieses Konto nicht freigeschaltet.",
                                                "The personal area is not enabled for this account."));
      KV_TRY_ASSIGN(auto belegt, api::perso_belegung(s));
      quota = *q > belegt ? *q - belegt : 0;
    }
    if (*quota < noetig) {
      voll_meldung = ist_englisch() ? "Storage full – “" + rel + "” needs " + uploads::groesse_text(noetig) + ", " +
                                          uploads::groesse_text(*quota) + " are free."
                                    : "Speicher voll – „" + rel + "“ braucht " + uploads::groesse_text(noetig) +
                                          ", frei sind " + uploads::groesse_text(*quota) + ".";
      break;
    }
    status([&](PairStatus& z) {
      z.current = rel;
      z.done = done;
    });
    if (konflikt) {
      const std::string name = name_von(rel), ordner = ordner_von(rel);
      std::string neu = api::name_with_suffix(name, "Konflikt " + api::ortsdatum());
      KV_TRY_ASSIGN(auto belegt, fern.lookup(s, ordner.empty() ? neu : ordner + "/" + neu));
      if (belegt) neu = api::name_with_suffix(name, "Konflikt " + api::ortszeit_format("%Y-%m-%d %H%M%S"));
      const std::string quelle = pair.remoteDir + "/" + rel;
      KV_TRY(api::eintrag_verschieben(s, quelle, std::string(pfad::eltern_pfad(quelle)) + "/" + neu, false));
      ++konflikte;
      sync_log(e, ist_englisch() ? "Conflict: server copy kept as “" + neu + "”"
                                 : "Konflikt: Server-Kopie behalten als „" + neu + "“");
    }
    std::uint64_t size = 0, mtime = 0;
    auto r = hochladen(rel, datei->get(), size, mtime);
    if (r) {
      *quota = *quota > noetig ? *quota - noetig : 0;
      std::uint8_t wieder = 0;
      if (wieder_set.contains(rel)) {
        auto it = map.find(rel);
        wieder = it == map.end() ? 1 : static_cast<std::uint8_t>(std::min(255, it->second.wieder + 1));
      }
      eintragen(rel, FileState{size, mtime, size, std::nullopt, false, wieder});
      {
        std::lock_guard l(e.fehlschlaege_mutex);
        e.fehlschlaege.erase({pair.id, rel});
      }
      hochgeladen_liste.push_back(rel);
      ++hochgeladen;
    } else if (zyklus_fehler(r.error())) {
      return std::unexpected(r.error());
    } else if (r.error().art == ApiFehler::Art::SpaceFull) {
      voll_meldung = std::string(tr("Speicher voll – nicht genug Platz frei.", "Storage full – not enough space free."));
      quota.reset();
      break;
    } else {
      fehlschlag(rel, lokal, api_fehler_text(r.error()));
    }
    if (++done % 25 == 0) zwischenspeichern();
  }
  return {};
}

std::expected<void, ApiFehler> Pass::auffrischen() {
  for (const auto& rel : hochgeladen_liste) fern.ordner_vergessen(ordner_von(rel));
  fern.voll_verwerfen();
  for (const auto& rel : hochgeladen_liste) {
    KV_TRY_ASSIGN(auto server, fern.lookup(s, rel));
    auto it = map.find(rel);
    if (server && it != map.end()) {
      it->second.remoteSize = server->size;
      it->second.remoteMtime = server->lastModified;
      geaendert = true;
    }
  }
  return {};
}

std::expected<void, ApiFehler> Pass::in_papierkorb() {
  std::string unterordner;
  if (pair.remoteDir.starts_with(std::string(api::PERSO_WURZEL) + "/"))
    unterordner = pair.remoteDir.substr(api::PERSO_WURZEL.size() + 1);
  while (!unterordner.empty() && unterordner.front() == '/') unterordner.erase(0, 1);
  for (const auto& rel : kandidaten) {
    if (anhalten() || voll_meldung) break;
    status([&](PairStatus& z) {
      z.current = rel;
      z.done = done;
    });
    const std::string quelle = pair.remoteDir + "/" + rel;
    const std::string ziel = std::string(api::PAPIERKORB) + "/" + api::ortsdatum() +
                             (unterordner.empty() ? "" : "/" + unterordner) + "/" + rel;
    const std::string ordner = std::string(pfad::eltern_pfad(ziel));
    std::string name = name_von(rel);
    KV_TRY(api::ordner_anlegen(s, ordner));
    KV_TRY_ASSIGN(auto liste, api::verzeichnis_listen(s, ordner, stop));
    for (const auto& eintrag : liste)
      if (falten(eintrag.name) == falten(name)) {
        name = api::name_with_suffix(name, api::ortszeit_hms());
        break;
      }
    auto r = api::eintrag_verschieben(s, quelle, ordner + "/" + name, false);
    if (!r && r.error().art != ApiFehler::Art::NotFound) return std::unexpected(r.error());
    map.erase(rel);
    geaendert = true;
    ++papierkorb;
    ++done;
  }
  return {};
}

bool Pass::abschluss() {
  const std::uint64_t lokal_anzahl = scan.dateien.size() + scan.frisch.size();
  // Another folder is taken as the pair's once the user answered about its
  // deletions, or when nothing of the pair's is missing in it.
  if (!veraltet() && (!ort_fremd || ort_beantwortet || fehlend_anzahl == 0) && sync_ort_lesen(daten, pair.id) != ort)
    sync_ort_schreiben(daten, pair.id, ort);
  decltype(scan.dateien)().swap(scan.dateien);
  if (geaendert) speichern();
  std::vector<std::string> teile;
  if (hochgeladen) teile.push_back(std::to_string(hochgeladen) + std::string(tr(" hochgeladen", " uploaded")));
  if (papierkorb) teile.push_back(std::to_string(papierkorb) + std::string(tr(" in den Papierkorb", " to the trash")));
  if (konflikte) teile.push_back(std::to_string(konflikte) + std::string(tr(" Konflikt(e)", " conflict(s)")));
  if (!teile.empty()) {
    std::string text = pair.localDir + ": ";
    for (std::size_t i = 0; i < teile.size(); ++i) text += (i ? ", " : "") + teile[i];
    sync_log(e, text);
  }
  std::vector<SyncProblem> probleme;
  for (const auto& [rel, f] : map)
    if (f.removed)
      probleme.push_back({rel,
                          std::string(tr("Fehlt auf dem Server, obwohl sie schon einmal erneut hochgeladen wurde "
                                         "(verschoben, gelöscht oder vom Virenscan entfernt)",
                                         "Missing on the server although it was already uploaded again once (moved, "
                                         "deleted or removed by the virus scan)")),
                          true});
  {
    std::lock_guard l(e.fehlschlaege_mutex);
    for (const auto& [k, f] : e.fehlschlaege)
      if (k.first == pair.id) probleme.push_back({k.second, f.reason, true});
  }
  for (const auto& [ordner, text] : scan.fehler)
    probleme.push_back({ordner, std::string(tr("Ordner nicht lesbar: ", "Folder not readable: ")) + text, false});
  for (const auto& rel : dauernd_frisch)
    probleme.push_back({rel,
                        std::string(tr("Wird ständig geändert – wird beim nächsten vollständigen Abgleich erneut versucht.",
                                       "Keeps being changed – tried again with the next full comparison.")),
                        false});
  for (const auto& rel : scan.doppelt)
    probleme.push_back({rel,
                        std::string(tr("Mehrere lokale Namen ergeben diesen Namen – bitte eine der Dateien umbenennen.",
                                       "Several local names give this name – please rename one of the files.")),
                        false});
  std::stable_sort(probleme.begin(), probleme.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  if (probleme.size() > PROBLEME_MAX) probleme.resize(PROBLEME_MAX);
  bool offen = false;
  {
    std::lock_guard l(e.loeschungen_mutex);
    auto it = e.loeschungen.find(pair.id);
    offen = it != e.loeschungen.end() && it->second.antwort == Antwort::offen;
  }
  // A pair folder that cannot be read is no pass in sync.
  std::optional<std::string> wurzel_fehler;
  if (auto it = scan.fehler.find(""); it != scan.fehler.end())
    wurzel_fehler = std::string(tr("Ordner nicht lesbar: ", "Folder not readable: ")) + it->second;
  status([&](PairStatus& z) {
    z.current.reset();
    z.done = done;
    z.files = map.size();
    z.localFiles = lokal_anzahl;
    z.problems = std::move(probleme);
    z.message.reset();
    if (wurzel_fehler) {
      z.state = "error";
      z.message = wurzel_fehler;
    } else if (voll_meldung) {
      z.state = "full";
      z.message = voll_meldung;
    } else if (offen) {
      z.state = "confirm";
    } else {
      z.state = "idle";
      if (!e.anhalten.load()) z.lastSync = api::ortszeit_format("%d.%m.%Y %H:%M");
    }
  });
  return bald;
}

}  // namespace

RemoteFile remote_file(const api::DirEntry& e) {
  return {e.size, e.lastModified ? std::optional<ServerZeit>(ServerZeit(*e.lastModified)) : std::nullopt, e.name};
}

bool bestaetigung_noetig(std::size_t n, std::size_t m) { return n >= 1 && (n > 50 || (n >= 11 && 5 * n > m)); }

std::expected<std::vector<api::DirEntry>, ApiFehler> sync_list_folder(api::ApiSitzung& s, const std::string& pfad) {
  auto r = api::verzeichnis_listen(s, pfad);
  if (!r && r.error().art == ApiFehler::Art::NotFound) return std::vector<api::DirEntry>{};
  return r;
}

std::expected<void, ApiFehler> RemoteIndex::voll_bauen(api::ApiSitzung& s) {
  std::unordered_map<std::string, RemoteFile> m;
  std::vector<std::string> stapel{""};
  while (!stapel.empty()) {
    const std::string rel = std::move(stapel.back());
    stapel.pop_back();
    KV_TRY_ASSIGN(auto liste, sync_list_folder(s, pfad_von(rel)));
    for (const auto& e : liste) {
      if (rel.empty() && root_ == api::PERSO_WURZEL && e.name == "_Papierkorb") continue;
      const std::string pfad = rel.empty() ? e.name : rel + "/" + e.name;
      if (e.isDir)
        stapel.push_back(pfad);
      else
        m[falten(pfad)] = remote_file(e);
    }
  }
  voll_ = std::move(m);
  return {};
}

RemoteFile* RemoteIndex::finden(const std::string& rel) {
  if (voll_) {
    auto it = voll_->find(falten(rel));
    return it == voll_->end() ? nullptr : &it->second;
  }
  auto it = cache_.find(falten(ordner_von(rel)));
  if (it == cache_.end()) return nullptr;
  auto d = it->second.find(falten(name_von(rel)));
  return d == it->second.end() ? nullptr : &d->second;
}

std::expected<std::optional<RemoteFile>, ApiFehler> RemoteIndex::lookup(api::ApiSitzung& s, const std::string& rel) {
  if (!voll_) {
    const std::string ordner = ordner_von(rel);
    if (!cache_.contains(falten(ordner))) {
      KV_TRY_ASSIGN(auto liste, sync_list_folder(s, pfad_von(ordner)));
      std::unordered_map<std::string, RemoteFile> dateien;
      for (const auto& e : liste)
        if (!e.isDir) dateien[falten(e.name)] = remote_file(e);
      cache_.emplace(falten(ordner), std::move(dateien));
    }
  }
  const RemoteFile* f = finden(rel);
  return f ? std::optional<RemoteFile>(*f) : std::nullopt;
}

void RemoteIndex::name_setzen(const std::string& rel) {
  if (RemoteFile* f = finden(rel)) f->name = name_von(rel);
}

void RemoteIndex::ordner_vergessen(const std::string& ordner) { cache_.erase(falten(ordner)); }

std::expected<bool, ApiFehler> sync_pass(SyncEngine& e, const SyncPair& pair, std::optional<std::uint64_t>& quota,
                                         bool full, std::stop_token stop) {
  Pass p(e, pair, quota, full, stop);
  return p.laufen();
}

}  // namespace kv::sync
