// Local deletions in a pass: which missing files are only forgotten and
// which go to the server's trash, the user's answer for many of them, and the
// moves into the trash's day folder.
#include "sync/pass_intern.hpp"

#include <algorithm>

#include "api/papierkorb_namen.hpp"
#include "api/persoenlich.hpp"
#include "api/schreiben.hpp"
#include "basis/sprache.hpp"
#include "util/ergebnis.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::sync {

namespace pass_intern {

// Sorts the state entries without a local file into those to forget and those to move to the
// trash. Paths for which unbekannt holds are left out, so they are never taken for deletions.
void Pass::loeschkandidaten() {
  std::vector<std::string> fehlend;
  for (const auto& [rel, _] : map)
    if (!scan.dateien.contains(rel) && !unbekannt(rel)) fehlend.push_back(rel);
  std::sort(fehlend.begin(), fehlend.end());
  // Set before the early return, because abschluss takes zero to mean that nothing is missing and
  // may then adopt another folder as the pair's.
  fehlend_anzahl = fehlend.size();
  // A save since the pass began may have changed what happens to deletions:
  // the next pass, under the new settings, decides; a pending answer waits.
  loeschungen_ueberholt = anhalten();
  if (loeschungen_ueberholt) return;
  for (const auto& rel : fehlend) {
    const bool nur_vergessen = !pair.mirrorDeletes || map.at(rel).removed || durch_regel_ausgelassen(rel);
    // In another folder the entries wait for the user (mirrored deletions)
    // or for the folder to come back.
    if (ort_fremd && nur_vergessen && !map.at(rel).removed && !durch_regel_ausgelassen(rel)) continue;
    (nur_vergessen ? vergessen : kandidaten).push_back(rel);
  }
}

// Applies the user's answer to the present candidates and asks again where needed. Afterwards
// kandidaten holds only what in_papierkorb may move.
void Pass::antwort_anwenden() {
  if (loeschungen_ueberholt) return;
  std::optional<Loeschungen> alt;
  {
    std::lock_guard l(e.loeschungen_mutex);
    // Taking the entry out uses an answer only once. A question still open is removed too and
    // rebuilt below from the files missing now.
    if (auto it = e.loeschungen.find(pair.id); it != e.loeschungen.end()) {
      alt = std::move(it->second);
      e.loeschungen.erase(it);
    }
  }
  ort_beantwortet = alt && alt->antwort != Antwort::offen;
  std::set<std::string> bestaetigt, abgelehnt;
  if (alt && alt->antwort == Antwort::bestaetigt) bestaetigt.insert(alt->pfade.begin(), alt->pfade.end());
  if (alt && alt->antwort == Antwort::abgelehnt) abgelehnt.insert(alt->pfade.begin(), alt->pfade.end());
  // Declined paths leave the state without any request to the server, so the server copy stays.
  std::erase_if(kandidaten, [&](const std::string& rel) {
    if (!abgelehnt.contains(rel)) return false;
    map.erase(rel);
    geaendert = true;
    return true;
  });
  std::vector<std::string> offen;
  for (const auto& rel : kandidaten)
    if (!bestaetigt.contains(rel)) offen.push_back(rel);
  // Below the threshold the unconfirmed files go along with the confirmed ones. In another folder
  // even a single one needs an answer.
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
  // The paths still waiting remain in map, so the next pass finds them missing again.
  std::erase_if(kandidaten, [&](const std::string& rel) { return !bestaetigt.contains(rel); });
}

// Rebuilds the pair's folder below the day folder: with remoteDir "/Persoenlich/Fotos", "a/b.jpg"
// goes to <trash>/<day>/Fotos/a/b.jpg.
std::expected<void, ApiFehler> Pass::in_papierkorb() {
  std::string unterordner;
  if (pair.remoteDir.starts_with(std::string(api::PERSO_WURZEL) + "/"))
    unterordner = pair.remoteDir.substr(api::PERSO_WURZEL.size() + 1);
  while (!unterordner.empty() && unterordner.front() == '/') unterordner.erase(0, 1);
  for (const auto& rel : kandidaten) {
    // Stopping is no error; entries not yet moved stay in map for a later pass.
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
    // Names are compared folded, as the server ignores ASCII case; a taken name gets the time as a
    // suffix.
    for (const auto& eintrag : liste)
      if (falten(eintrag.name) == falten(name)) {
        name = api::name_with_suffix(name, api::ortszeit_hms());
        break;
      }
    auto r = api::eintrag_verschieben(s, quelle, ordner + "/" + name, false);
    // A file already gone from the server counts as moved, since its entry has nothing left to
    // track.
    if (!r && r.error().art != ApiFehler::Art::NotFound) return std::unexpected(r.error());
    map.erase(rel);
    geaendert = true;
    ++papierkorb;
    ++done;
  }
  return {};
}


}  // namespace pass_intern

// Up to 10 files never need an answer and 51 always do. In between it takes more than a fifth of
// the entries: 11 of 54 asks (55 > 54), 11 of 55 does not.
bool bestaetigung_noetig(std::size_t n, std::size_t m) { return n >= 1 && (n > 50 || (n >= 11 && 5 * n > m)); }

}  // namespace kv::sync
