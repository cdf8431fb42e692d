/*
 * Converts the sync settings between JSON and SyncConfig and decides whether a configuration may
 * be used. On loading, the value stored under "sync" goes through sync_config_aus_json, which
 * reads pair by pair and gives up at the first error. Reading looks only at shape and types; ids,
 * paths and overlaps are judged in sync_config_normalise, which repairs what it can, refuses the
 * rest and compares each pair with the ones before it. Both folder comparisons there rest on
 * splitting paths into components. The only state kept between calls is the counter behind new
 * pair ids.
 */
#include "sync/konfig.hpp"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>

#include "api/dateien.hpp"
#include "api/persoenlich.hpp"
#include "app/shell_helfer.hpp"
#include "sync/scan.hpp"
#include "util/datei.hpp"
#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"

namespace kv::sync {

namespace {

std::expected<SyncPair, std::string> pair_aus_json(const nlohmann::json& v) {
  auto d = json::Datensatz::oeffnen(v, {"id", "localDir", "remoteDir", "mirrorDeletes", "skipHidden", "paused", "exclude"});
  if (!d) return std::unexpected(d.error());
  // Presence is asked separately because the reads below put an empty string in place of a missing
  // key. A folder that is present but empty passes here.
  if (!d->feld("localDir")) return std::unexpected("missing field `localDir`");
  if (!d->feld("remoteDir")) return std::unexpected("missing field `remoteDir`");
  SyncPair p;
  auto id = d->lesen_oder<std::string>("id", "");
  auto lokal = d->lesen_oder<std::string>("localDir", "");
  auto fern = d->lesen_oder<std::string>("remoteDir", "");
  auto spiegeln = d->lesen_oder<bool>("mirrorDeletes", false);
  auto versteckt = d->lesen_oder<bool>("skipHidden", true);
  auto pause = d->lesen_oder<bool>("paused", false);
  // No value is dereferenced before its error has been ruled out. With several bad strings, the
  // first in the order id, localDir, remoteDir is reported.
  for (const auto* r : {&id, &lokal, &fern})
    if (!*r) return std::unexpected(r->error());
  for (const auto* r : {&spiegeln, &versteckt, &pause})
    if (!*r) return std::unexpected(r->error());
  p.id = *id;
  p.localDir = *lokal;
  p.remoteDir = *fern;
  p.mirrorDeletes = *spiegeln;
  p.skipHidden = *versteckt;
  p.paused = *pause;
  // Without the key the list stays empty. One element of the wrong type fails the pair, and with
  // it the whole configuration.
  if (const auto* e = d->feld("exclude")) {
    auto liste = json::liste_lesen<std::string>(*e);
    if (!liste) return std::unexpected(liste.error());
    p.exclude = std::move(*liste);
  }
  return p;
}

// The non-empty components of an absolute path; "." is no component.
std::vector<std::string_view> komponenten(std::string_view pfad) {
  // The views point into the caller's text, so that text must outlive the result.
  std::vector<std::string_view> k;
  std::size_t i = 0;
  // The bound includes i == size, where substr still yields an empty piece. "/a/" gives "", "a"
  // and "", of which only "a" is kept. ".." is kept as an ordinary component; nothing is resolved
  // on disk.
  while (i <= pfad.size()) {
    auto ende = pfad.find('/', i);
    if (ende == std::string_view::npos) ende = pfad.size();
    auto s = pfad.substr(i, ende - i);
    if (!s.empty() && s != ".") k.push_back(s);
    i = ende + 1;
  }
  return k;
}

// A relative path is refused before stat, as its meaning would depend on the working directory.
// stat follows symbolic links, so a link to a folder counts as a folder.
bool ist_ordner(const std::string& pfad) {
  struct stat st{};
  return !pfad.empty() && pfad.front() == '/' && ::stat(pfad.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::expected<SyncConfig, std::string> sync_config_aus_json(const nlohmann::json& v) {
  auto d = json::Datensatz::oeffnen(v, {"enabled", "autostart", "pairs"}, true);
  if (!d) return std::unexpected(d.error());
  SyncConfig c;
  auto enabled = d->lesen_oder<bool>("enabled", false);
  if (!enabled) return std::unexpected(enabled.error());
  auto autostart = d->lesen_oder<bool>("autostart", true);
  if (!autostart) return std::unexpected(autostart.error());
  c.enabled = *enabled;
  c.autostart = *autostart;
  if (const auto* p = d->feld("pairs")) {
    // A range-for would also walk the values of a JSON object, so without this check {"pairs":{}}
    // would read as an empty list.
    if (!p->is_array()) return std::unexpected(json::falscher_typ(*p, "a sequence"));
    for (const auto& e : *p) {
      auto pair = pair_aus_json(e);
      if (!pair) return std::unexpected(pair.error());
      c.pairs.push_back(std::move(*pair));
    }
  }
  return c;
}

nlohmann::ordered_json sync_config_json(const SyncConfig& c) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  nlohmann::ordered_json paare = nlohmann::ordered_json::array();
  for (const auto& p : c.pairs)
    paare.push_back({{"id", p.id},
                     {"localDir", p.localDir},
                     {"remoteDir", p.remoteDir},
                     {"mirrorDeletes", p.mirrorDeletes},
                     {"skipHidden", p.skipHidden},
                     {"paused", p.paused},
                     {"exclude", p.exclude}});
  return {{"enabled", c.enabled}, {"autostart", c.autostart}, {"pairs", std::move(paare)}};
}

// A missing store or value gives the defaults silently. Only a value that is present but does not
// read leads to the copy and the log line.
SyncConfig sync_config_laden(framework::App& app) {
  auto store = app.store();
  if (!store) return {};
  auto wert = (*store)->get("sync");
  if (!wert) return {};
  auto c = sync_config_aus_json(*wert);
  if (c) return *c;
  // Keep what the user had: the next save replaces the key.
  auto kopie = datei::kopie_beiseite_legen((*store)->pfad());
  std::fprintf(stderr, "Sync-Konfiguration unlesbar (%s), Kopie: %s\n", c.error().c_str(),
               kopie ? kopie->c_str() : kopie.error().c_str());
  return {};
}

bool pair_id_gueltig(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  // Explicit ranges keep the test independent of the locale and refuse every byte of a multi-byte
  // character. Dots and slashes fail too, so an id can't form a path.
  for (char ch : id)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-'))
      return false;
  return true;
}

std::string neue_pair_id() {
  // The counter separates ids made within one millisecond. At 0x18c2f3a4b50 ms with the counter at
  // 0 the id is "p18c2f3a4b500". Two 64-bit numbers give at most 33 characters, which fits both
  // the buffer and the limit in pair_id_gueltig.
  static std::atomic<std::uint64_t> zaehler{0};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char b[64];
  std::snprintf(b, sizeof b, "p%llx%llx", static_cast<unsigned long long>(ms < 0 ? 0 : ms),
                static_cast<unsigned long long>(zaehler.fetch_add(1)));
  return b;
}

std::vector<std::string> exclude_normalise(const std::vector<std::string>& eintraege) {
  std::vector<std::string> aus;
  std::set<std::string> gesehen;
  for (const auto& roh : eintraege) {
    std::string e(leerraum::unicode_trimmen(roh));
    for (auto& ch : e)
      if (ch == '\\') ch = '/';
    std::vector<std::string> teile;
    bool wandert = false;
    std::size_t i = 0;
    while (i <= e.size()) {
      auto ende = e.find('/', i);
      if (ende == std::string::npos) ende = e.size();
      std::string s = e.substr(i, ende - i);
      i = ende + 1;
      // Only the test trims; the segment itself is passed on as it stands. Skipping blanks removes
      // leading, doubled and trailing slashes, so "//c// /d/" yields c and d.
      if (leerraum::unicode_trimmen(s).empty()) continue;
      // Tested on the raw segment, before dateiname_sicher may change it. One such segment drops
      // the whole entry: "a/../b" becomes neither "a/b" nor "b".
      if (s == "." || s == "..") wandert = true;
      teile.push_back(dateiname_sicher(s));
    }
    if (wandert) continue;
    std::string ergebnis;
    for (const auto& t : teile) ergebnis += (ergebnis.empty() ? "" : "/") + t;
    // Duplicates are found after cleaning, so "a\b" and "a/b" count as one. The first occurrence
    // keeps its place in the order.
    if (ergebnis.empty() || !gesehen.insert(ergebnis).second) continue;
    aus.push_back(std::move(ergebnis));
  }
  return aus;
}

// Tests whether the outer components are a prefix of the inner ones. "/home/a" and "/home/a2"
// differ in their second component, although one text begins with the other. "/" has no components
// and therefore contains every path.
bool ordner_enthaelt(std::string_view aussen, std::string_view innen) {
  auto ka = komponenten(aussen), ki = komponenten(innen);
  if (ka.size() > ki.size()) return false;
  for (std::size_t i = 0; i < ka.size(); ++i)
    if (ka[i] != ki[i]) return false;
  return true;
}

bool ordner_ueberlappen(std::string_view a, std::string_view b) { return ordner_enthaelt(a, b) || ordner_enthaelt(b, a); }

std::expected<SyncConfig, ApiFehler> sync_config_normalise(SyncConfig c,
                                                           const std::function<bool()>& anmeldung_gespeichert) {
  // Returns before the sign-in is asked about: without pairs, switched off is accepted and
  // switched on is an error.
  if (c.pairs.empty()) {
    if (c.enabled)
      return std::unexpected(ApiFehler::other("Bitte zuerst einen Ordner hinzufügen.", "Please add a folder first."));
    return c;
  }
  std::set<std::string> ids;
  std::vector<std::string> lokale, ferne;
  // The pairs are changed in place in the by-value copy, so the caller's configuration stays as it
  // was even when a later pair fails.
  for (auto& p : c.pairs) {
    // Ids name state files: only plain names, each once.
    if (!pair_id_gueltig(p.id) || ids.contains(p.id)) p.id = neue_pair_id();
    ids.insert(p.id);
    p.exclude = exclude_normalise(p.exclude);
    while (!p.remoteDir.empty() && p.remoteDir.back() == '/') p.remoteDir.pop_back();
    // Trailing slashes are already gone, so "/" has become empty and takes the default root like a
    // missing folder.
    if (p.remoteDir.empty()) p.remoteDir = std::string(api::PERSO_WURZEL);
    if (auto g = api::nur_persoenlich(p.remoteDir); !g) return std::unexpected(g.error());
    // The appended "/" limits the prefix test to whole components, so a sibling such as
    // "_Papierkorb2" remains a possible target.
    if (p.remoteDir == api::PAPIERKORB || p.remoteDir.starts_with(std::string(api::PAPIERKORB) + "/"))
      return std::unexpected(ApiFehler::other("Der Papierkorb kann kein Ziel sein.", "The trash can't be a target."));
    if (!ist_ordner(p.localDir))
      return std::unexpected(
          ApiFehler::other("Lokaler Ordner nicht gefunden: " + p.localDir, "Local folder not found: " + p.localDir));
    // Comparing with earlier pairs only is enough, since the overlap test works in both
    // directions.
    for (const auto& frueher : lokale)
      if (ordner_ueberlappen(frueher, p.localDir))
        return std::unexpected(ApiFehler::other("Ordner überschneiden sich: " + frueher + " und " + p.localDir,
                                                "Folders overlap: " + frueher + " and " + p.localDir));
    lokale.push_back(p.localDir);
    // Two pairs in one server folder would take each other's files for
    // changes and deletions. The server compares names without regard to
    // ASCII case.
    for (const auto& frueher : ferne)
      if (ordner_ueberlappen(falten(frueher), falten(p.remoteDir)))
        return std::unexpected(ApiFehler::other("Serverordner überschneiden sich: " + frueher + " und " + p.remoteDir,
                                                "Server folders overlap: " + frueher + " and " + p.remoteDir));
    // Kept in the user's spelling for the error text; folding happens only in the comparison.
    ferne.push_back(p.remoteDir);
  }
  // Asked last, so the callback runs only for an enabled configuration whose pairs all passed.
  if (c.enabled && !anmeldung_gespeichert())
    return std::unexpected(ApiFehler::other(
        "Die Synchronisation braucht eine gespeicherte Anmeldung. Bitte abmelden und mit „Angemeldet bleiben“ neu "
        "anmelden.",
        "Sync needs a saved sign-in. Please sign out and sign in again with “Stay signed in”."));
  return c;
}

}  // namespace kv::sync
