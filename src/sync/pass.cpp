// One pass of one pair in its order: scan, state, comparison and the
// bookkeeping before any upload, then the steps of the other files, and the
// completion with status, log and problems.
#include "sync/pass_intern.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include "api/papierkorb_namen.hpp"
#include "basis/sprache.hpp"
#include "util/ergebnis.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::sync {

namespace pass_intern {

std::string ordner_von(const std::string& rel) {
  const auto ordner = pfad::eltern_pfad(rel);
  return ordner == "/" ? std::string() : std::string(ordner);
}
std::string name_von(const std::string& rel) { return std::string(pfad::letztes_segment(rel)); }

std::expected<Fd, std::string> lokal_oeffnen(const std::filesystem::path& pfad) {
  Fd d(::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!d.gueltig()) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st{};
  if (::fstat(d.get(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(std::string(tr("keine gewöhnliche Datei", "not a regular file")));
  return d;
}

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
  if (!erneut.empty()) sync_erneut_festhalten(e, true);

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


}  // namespace pass_intern

using pass_intern::Pass;

std::expected<bool, ApiFehler> sync_pass(SyncEngine& e, const SyncPair& pair, std::optional<std::uint64_t>& quota,
                                         bool full, std::stop_token stop) {
  Pass p(e, pair, quota, full, stop);
  return p.laufen();
}

}  // namespace kv::sync
