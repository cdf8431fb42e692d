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
#include "uploads/befehle.hpp"
#include "util/ergebnis.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::sync {

namespace {

constexpr std::size_t STUECK = 262144;
constexpr std::size_t PROBLEME_MAX = 200;

std::string ordner_von(const std::string& rel) {
  auto i = rel.rfind('/');
  return i == std::string::npos ? std::string() : rel.substr(0, i);
}
std::string name_von(const std::string& rel) {
  auto i = rel.rfind('/');
  return i == std::string::npos ? rel : rel.substr(i + 1);
}

// An open file descriptor that closes itself.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool pass_ende(const ApiFehler& f) {
  using A = ApiFehler::Art;
  return f.art == A::NotLoggedIn || f.art == A::Network || (f.art == A::Http && (f.status >= 500 || f.status == 429));
}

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
  void speichern() {
    if (!veraltet()) sync_state_save(daten, pair.id, map);
    geaendert = false;
    journal_offen.clear();
  }
  // The checkpoint within the uploads: only the new entries, appended.
  void zwischenspeichern() {
    if (!veraltet()) sync_state_append(daten, pair.id, map, journal_offen);
    journal_offen.clear();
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

  std::expected<bool, ApiFehler> laufen();
  void vergleichen();
  void loeschkandidaten();
  bool buchfuehrung();
  void antwort_anwenden();
  std::expected<void, ApiFehler> hochladen_alle();
  std::expected<void, ApiFehler> auffrischen();
  std::expected<void, ApiFehler> in_papierkorb();
  bool abschluss();
  std::expected<bool, ApiFehler> gleiche_bytes(const std::string& rel, const LocalFile& lokal);
  std::expected<void, ApiFehler> hochladen(const std::string& rel, const LocalFile& lokal, std::uint64_t& size,
                                           std::uint64_t& mtime);
};

std::expected<bool, ApiFehler> Pass::laufen() {
  struct stat st{};
  if (::stat(pair.localDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(ApiFehler::other("Lokaler Ordner nicht erreichbar – Abgleich angehalten.",
                                            "Local folder not reachable – sync stopped."));
  status([](PairStatus& z) {
    z.state = "scanning";
    z.message.reset();
  });
  exclude = exclude_normalise(pair.exclude);
  scan = sync_scan_job(pair.localDir, exclude, pair.skipHidden, jetzt_ms(), e.scan_zugang);
  for (const auto& [ordner, text] : scan.fehler)
    sync_log(e, std::string(tr("Nicht lesbar: ", "Not readable: ")) + pair.localDir + (ordner.empty() ? "" : "/" + ordner) +
                    " (" + text + ")");

  map = sync_state_load(daten, pair.id);
  for (auto& [_, f] : map)
    if (f.removed && f.wieder == 0) f.removed = false, geaendert = true;
  if (full) KV_TRY(fern.voll_bauen(s));
  // Files asked for again: taken only now that nothing before the save can fail.
  std::set<std::string> erneut;
  {
    std::lock_guard l(e.erneut_mutex);
    if (auto it = e.erneut.find(pair.id); it != e.erneut.end()) erneut = std::move(it->second), e.erneut.erase(it);
  }
  for (const auto& p : erneut)
    if (auto it = map.find(p); it != map.end()) {
      it->second.size = std::numeric_limits<std::uint64_t>::max();
      it->second.removed = false;
      it->second.wieder = 0;
      geaendert = true;
    }
  vergleichen();
  loeschkandidaten();
  if (buchfuehrung()) geaendert = true;
  antwort_anwenden();
  // The bookkeeping is on disk before any upload or move; a pass with neither
  // saves once at its end, when the listing and the scan are gone.
  if (geaendert && (!uploads.empty() || !kandidaten.empty())) speichern();

  const std::uint64_t total = uploads.size() + kandidaten.size();
  status([&](PairStatus& z) {
    z.state = total == 0 ? "scanning" : "syncing";
    z.done = 0;
    z.total = total;
  });
  auto hoch = hochladen_alle();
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
    const bool da = voll->contains(rel);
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
  for (const auto& rel : fehlend) {
    bool nur_vergessen = !pair.mirrorDeletes || map.at(rel).removed;
    for (const auto& x : exclude) nur_vergessen = nur_vergessen || unter_pfad(rel, x);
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
      auto it = voll->find(rel);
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
  if (!bestaetigung_noetig(offen.size(), map.size())) return;
  sync_log(e, pair.localDir + ": " + std::to_string(offen.size()) +
                  std::string(tr(" Dateien lokal gelöscht – wartet auf Bestätigung",
                                 " files deleted locally – waiting for confirmation")));
  {
    std::lock_guard l(e.loeschungen_mutex);
    e.loeschungen[pair.id] = Loeschungen{std::move(offen), Antwort::offen};
  }
  std::erase_if(kandidaten, [&](const std::string& rel) { return !bestaetigt.contains(rel); });
}

// Adoption only when the server copy holds exactly the local bytes.
std::expected<bool, ApiFehler> Pass::gleiche_bytes(const std::string& rel, const LocalFile& lokal) {
  Fd d{::open(lokaler_pfad(rel, lokal).c_str(), O_RDONLY | O_CLOEXEC)};
  if (d.fd < 0) return false;
  bool gleich = true;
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
                      std::size_t n = 0;
                      while (n < stueck.size()) {
                        auto r = ::read(d.fd, puffer.data() + n, stueck.size() - n);
                        if (r <= 0) break;
                        n += static_cast<std::size_t>(r);
                      }
                      gelesen += stueck.size();
                      if (n != stueck.size() || std::memcmp(puffer.data(), stueck.data(), n) != 0) gleich = false;
                      return gleich;
                    }};
  auto r = api::datei_anfrage(s, pair.remoteDir + "/" + rel, 0, strom, stop);
  if (!r) return std::unexpected(r.error());
  if (fehler) return std::unexpected(*fehler);
  if (!gleich) return false;
  char rest;
  return gelesen == lokal.size && ::read(d.fd, &rest, 1) == 0;
}

std::expected<void, ApiFehler> Pass::hochladen(const std::string& rel, const LocalFile& lokal, std::uint64_t& size,
                                               std::uint64_t& mtime) {
  Fd d{::open(lokaler_pfad(rel, lokal).c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st{};
  if (d.fd < 0 || ::fstat(d.fd, &st) != 0) return std::unexpected(ApiFehler::io(std::strerror(errno)));
  size = static_cast<std::uint64_t>(st.st_size);
  mtime = zeit_ms(st.st_mtim);
  const int fd = d.fd;
  http::KoerperQuelle quelle{size, [fd](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                               auto n = ::read(fd, ziel.data(), std::min(ziel.size(), STUECK));
                               if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
                               return static_cast<std::size_t>(n);
                             },
                             [fd] { return ::lseek(fd, 0, SEEK_SET) == 0; }};
  return api::datei_hochladen(s, api::UploadPersoenlich{pair.remoteDir}, rel, std::move(quelle), stop);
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
        KV_TRY_ASSIGN(const bool gleich, gleiche_bytes(rel, lokal));
        if (gleich) {
          eintragen(rel, FileState{lokal.size, lokal.mtime, server->size, server->lastModified, false, 0});
          ++done;
          continue;
        }
      }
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
    auto r = hochladen(rel, lokal, size, mtime);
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
    } else if (pass_ende(r.error())) {
      return std::unexpected(r.error());
    } else if (r.error().art == ApiFehler::Art::SpaceFull) {
      voll_meldung = std::string(tr("Speicher voll – nicht genug Platz frei.", "Storage full – not enough space free."));
      quota.reset();
      break;
    } else {
      std::lock_guard l(e.fehlschlaege_mutex);
      e.fehlschlaege[{pair.id, rel}] = Fehlschlag{lokal.size, lokal.mtime, api_fehler_text(r.error())};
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
      if (eintrag.name == name) {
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
  status([&](PairStatus& z) {
    z.current.reset();
    z.done = done;
    z.files = map.size();
    z.localFiles = lokal_anzahl;
    z.problems = std::move(probleme);
    z.message.reset();
    if (voll_meldung) {
      z.state = "full";
      z.message = voll_meldung;
    } else if (offen) {
      z.state = "confirm";
    } else {
      z.state = "idle";
      if (!e.anhalten.load()) z.lastSync = api::ortszeit_format("%d.%m.%Y %H:%M");
    }
  });
  return !scan.frisch.empty();
}

}  // namespace

RemoteFile remote_file(const api::DirEntry& e) {
  return {e.size, e.lastModified ? std::optional<ServerZeit>(ServerZeit(*e.lastModified)) : std::nullopt};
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
        m[pfad] = remote_file(e);
    }
  }
  voll_ = std::move(m);
  return {};
}

std::expected<std::optional<RemoteFile>, ApiFehler> RemoteIndex::lookup(api::ApiSitzung& s, const std::string& rel) {
  if (voll_) {
    auto it = voll_->find(rel);
    if (it == voll_->end()) return std::optional<RemoteFile>{};
    return std::optional<RemoteFile>(it->second);
  }
  const std::string ordner = ordner_von(rel);
  auto it = cache_.find(ordner);
  if (it == cache_.end()) {
    KV_TRY_ASSIGN(auto liste, sync_list_folder(s, pfad_von(ordner)));
    std::unordered_map<std::string, RemoteFile> dateien;
    for (const auto& e : liste)
      if (!e.isDir) dateien[e.name] = remote_file(e);
    it = cache_.emplace(ordner, std::move(dateien)).first;
  }
  auto d = it->second.find(name_von(rel));
  if (d == it->second.end()) return std::optional<RemoteFile>{};
  return std::optional<RemoteFile>(d->second);
}

std::expected<bool, ApiFehler> sync_pass(SyncEngine& e, const SyncPair& pair, std::optional<std::uint64_t>& quota,
                                         bool full, std::stop_token stop) {
  Pass p(e, pair, quota, full, stop);
  return p.laufen();
}

}  // namespace kv::sync
