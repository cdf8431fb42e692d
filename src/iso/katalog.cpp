/*
 * Fetches the ISO catalogue over HTTP, parses it strictly and caches it for the commands.
 * katalog_laden serves the cached copy while it is fresh and otherwise replaces it. eintrag_finden
 * searches only that cache, so a load has to come first. The mutex guards the cache alone and is
 * not held during a request.
 */
#include "iso/katalog.hpp"

#include "api/dienst_basis.hpp"
#include "basis/sprache.hpp"
#include "util/json_strikt.hpp"

namespace kv::iso {

namespace {

using json::Datensatz;
using json::Json;

// Reads one field into ziel, passing its present value as the fallback. Only the first error is
// kept in fehler, so callers can read many fields in a row and check once at the end.
template <class T>
bool feld(const Datensatz& d, std::string_view name, T& ziel, std::string& fehler) {
  auto r = d.lesen_oder<T>(name, ziel);
  if (!r) {
    if (fehler.empty()) fehler = std::string(name) + ": " + r.error();
    return false;
  }
  ziel = std::move(*r);
  return true;
}

std::expected<IsoEintrag, std::string> eintrag_lesen(const Json& v) {
  auto d = Datensatz::oeffnen(v, {"id", "name", "version", "beschreibung", "gruppe", "groesse", "signiert", "microsoft",
                                  "zip", "seite", "pruefsumme", "algo", "url", "datei"});
  if (!d) return std::unexpected(d.error());
  // Only these two must be present; the other fields start from the defaults of IsoEintrag.
  for (const char* pflicht : {"id", "name"})
    if (!d->feld(pflicht)) return std::unexpected(std::string("missing field `") + pflicht + "`");
  IsoEintrag e;
  std::string f;
  feld(*d, "id", e.id, f);
  feld(*d, "name", e.name, f);
  feld(*d, "version", e.version, f);
  feld(*d, "beschreibung", e.beschreibung, f);
  feld(*d, "gruppe", e.gruppe, f);
  feld(*d, "groesse", e.groesse, f);
  feld(*d, "signiert", e.signiert, f);
  feld(*d, "microsoft", e.microsoft, f);
  feld(*d, "zip", e.zip, f);
  feld(*d, "seite", e.seite, f);
  feld(*d, "pruefsumme", e.pruefsumme, f);
  feld(*d, "algo", e.algo, f);
  feld(*d, "url", e.url, f);
  feld(*d, "datei", e.datei, f);
  if (!f.empty()) return std::unexpected(f);
  return e;
}

}  // namespace

std::expected<IsoKatalog, std::string> katalog_parsen(std::string_view text) {
  auto j = json::parsen_strikt(text);
  if (!j) return std::unexpected(j.error());
  auto d = Datensatz::oeffnen(*j, {"format", "erstellt", "systeme"});
  if (!d) return std::unexpected(d.error());
  for (const char* pflicht : {"format", "erstellt"})
    if (!d->feld(pflicht)) return std::unexpected(std::string("missing field `") + pflicht + "`");
  IsoKatalog k;
  std::string f;
  feld(*d, "format", k.format, f);
  feld(*d, "erstellt", k.erstellt, f);
  if (!f.empty()) return std::unexpected(f);
  // A catalogue without this list is valid and has no entries.
  if (const Json* s = d->feld("systeme")) {
    if (!s->is_array()) return std::unexpected("systeme: " + json::falscher_typ(*s, "a sequence"));
    for (const auto& e : *s) {
      auto eintrag = eintrag_lesen(e);
      // One bad entry refuses the whole catalogue. The prefix shows where it was, as in "systeme:
      // missing field `name`".
      if (!eintrag) return std::unexpected("systeme: " + eintrag.error());
      k.systeme.push_back(std::move(*eintrag));
    }
  }
  return k;
}

// Uses the same keys as the parser. The ordered type keeps them in the order written here.
nlohmann::ordered_json katalog_json(const IsoKatalog& k) {
  nlohmann::ordered_json j;
  j["format"] = k.format;
  j["erstellt"] = k.erstellt;
  j["systeme"] = nlohmann::ordered_json::array();
  for (const auto& e : k.systeme) {
    nlohmann::ordered_json s;
    s["id"] = e.id;
    s["name"] = e.name;
    s["version"] = e.version;
    s["beschreibung"] = e.beschreibung;
    s["gruppe"] = e.gruppe;
    s["groesse"] = e.groesse;
    s["signiert"] = e.signiert;
    s["microsoft"] = e.microsoft;
    s["zip"] = e.zip;
    s["seite"] = e.seite;
    s["pruefsumme"] = e.pruefsumme;
    s["algo"] = e.algo;
    s["url"] = e.url;
    s["datei"] = e.datei;
    j["systeme"].push_back(std::move(s));
  }
  return j;
}

// Builds the HTTP client once and puts it beside the cache, so later loads share it. A client that
// cannot be built is reported as plain text.
std::expected<std::shared_ptr<IsoKatalogZustand>, std::string> katalog_zustand_bauen() {
  http::ClientKonfig konfig;
  konfig.user_agent = std::string("Korvane-Download/") + KV_VERSION;
  konfig.verbindung = std::chrono::seconds(20);
  konfig.lesen = std::chrono::seconds(60);
  konfig.ca_datei = dienst_ca();
  auto client = http::Client::bauen(std::move(konfig));
  if (!client) return std::unexpected(client.error());
  return std::make_shared<IsoKatalogZustand>(std::move(*client));
}

std::expected<IsoKatalog, ApiFehler> katalog_laden(IsoKatalogZustand& z, bool neu) {
  // A forced reload skips only this look-up; its result still goes into the cache.
  if (!neu) {
    std::lock_guard lock(z.mutex);
    // At an age of 3599 seconds the copy is still served, at 3600 it is fetched again. The lock
    // ends with this block, so a slow request does not hold up other callers; two of them may then
    // fetch at once, and the later one's list stays.
    if (z.cache && z.uhr() - z.cache->first < std::chrono::seconds(3600)) return z.cache->second;
  }
  http::Anfrage anfrage;
  anfrage.url = dienst_basis() + "/client/iso-katalog.json";
  auto antwort = z.client.senden(anfrage);
  if (!antwort) return std::unexpected(ApiFehler::network(antwort.error()));
  if (antwort->status < 200 || antwort->status > 299) return std::unexpected(ApiFehler::http(static_cast<std::uint16_t>(antwort->status)));
  const auto unlesbar = [](std::string_view ursache) {
    return ApiFehler::other(text_nach_sprache("ISO-Liste unlesbar: ", "ISO list unreadable: ") + std::string(ursache));
  };
  // The status can be fine while reading the body failed, so this is checked separately before
  // parsing.
  if (antwort->koerper_fehler) return std::unexpected(unlesbar(*antwort->koerper_fehler));
  auto katalog = katalog_parsen(antwort->koerper);
  // The parser's own message is dropped here for a fixed text.
  if (!katalog) return std::unexpected(unlesbar("error decoding response body"));
  std::lock_guard lock(z.mutex);
  // Each failure above returns before this point, so an older list survives a failed reload. Its
  // age counts from now, after the answer has come in, not from the start of the request.
  z.cache.emplace(z.uhr(), *katalog);
  return std::move(*katalog);
}

// Does not look at the cache's age and never loads by itself. With duplicate ids the first entry
// wins. The entry is returned as a copy, so it stays usable when another call replaces the cache.
std::expected<IsoEintrag, ApiFehler> eintrag_finden(IsoKatalogZustand& z, std::string_view id) {
  std::lock_guard lock(z.mutex);
  if (z.cache)
    for (const auto& e : z.cache->second.systeme)
      if (e.id == id) return e;
  return std::unexpected(ApiFehler::not_found(std::string(id)));
}

}  // namespace kv::iso
