// Link downloads through premium accounts: packages checked from links or a
// DLC container, started with a category and a name, running until finished,
// resumed, given their password or taken off the list.
#include <algorithm>

#include "fake_mod.hpp"
#include "fake_mod_hilfen.hpp"

namespace kvfake {

using namespace mod;

namespace {

// A category is compulsory for "starten": the empty string is not in this set, so leaving the
// choice blank is refused with 400.
const std::set<std::string> KATEGORIEN = {"filme", "serien", "musik", "buecher"};

// The empty string is turned away first, because all_of is true for an empty range. The text is
// only compared and never converted, so 19 digits cannot overflow anything; ids from paket_pruefen
// are a 7 followed by the counter at width 18.
bool zahl19(const std::string& s) {
  return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string host_von(const std::string& link) {
  auto a = link.find("://");
  if (a == std::string::npos) return "";
  a += 3;
  return link.substr(a, link.find('/', a) - a);
}

}  // namespace

// The end date lies 30 days ahead even for an invalid account, so only "gueltig" decides whether
// the account counts as premium.
void FakeMod::hoster_konto(const std::string& hoster, bool gueltig) {
  std::lock_guard lock(mutex_);
  konten_.push_back(Json{{"hoster", hoster}, {"gueltig", gueltig}, {"bis", jetzt_iso(30 * 86400)}});
}

// Builds the package and hands it back without filing it: the caller puts it into geprueft_ or
// pakete_ and may overwrite the status. Nothing is fetched; all findings come from the text of the
// links.
FakeMod::Paket FakeMod::paket_pruefen(const std::string& name, const std::vector<std::string>& links) {
  Paket p;
  p.id = "7" + ziffern(++paket_nr_, 18);
  p.name = name;
  p.status = "geprueft";
  p.links = links;
  for (const auto& l : links) {
    const std::string h = host_von(l);
    // Hosts stay in the order in which the links first name them, one entry per host, hence the
    // search instead of a map.
    auto it = std::find_if(p.hoster.begin(), p.hoster.end(), [&](const auto& x) { return x.first == h; });
    if (it == p.hoster.end()) it = p.hoster.insert(p.hoster.end(), {h, 0});
    ++p.dateien;
    // The host entry exists even if this link is offline. Two links of one host, one of them
    // containing "offline", give dateien 2 and an online count of 1.
    if (l.find("offline") == std::string::npos) ++it->second;
    if (l.ends_with(".exe") || l.ends_with(".msi")) p.programmdateien = true;
    if (l.find("BDMV") != std::string::npos || l.ends_with(".m2ts")) p.rohdaten = true;
  }
  return p;
}

// Needs at least two path segments, since s[1] is read at once. A package moves from "links" or
// "dlc" into geprueft_, by "starten" into pakete_, and is then carried on by the "liste" requests.
// The branches go from two segments to three, so everything after the id check can rely on s[2].
FakeMod::Antwort FakeMod::hoster(const std::vector<std::string>& s, const std::string& methode, const Json& k) {
  const std::string& was = s[1];
  if (s.size() == 2 && methode == "GET") {
    if (was == "konten") return {200, konten_};
    if (was == "pruefen" || was == "liste") {
      Json liste = Json::array();
      for (auto& p : was == "pruefen" ? geprueft_ : pakete_) {
        // Polling is the clock: each "liste" request adds 20 to a running package, so one at 0 is
        // finished with the fifth request. The order of the conditions matters, because the
        // addition must not happen for "pruefen" or for a package that is not running.
        if (was == "liste" && p.status == "laeuft" && (p.prozent += 20) >= 100) {
          p.prozent = 100;
          p.status = "fertig";
          p.ordner = "/Upload/" + p.name;
        }
        if (was == "liste") {
          liste.push_back(Json{{"id", p.id}, {"name", p.name}, {"status", p.status}, {"prozent", p.prozent},
                               {"passwort_noetig", p.status == "fertig" && p.passwort_noetig}, {"ordner", p.ordner}});
          continue;
        }
        Json hoster = Json::array();
        int online = 0;
        bool premium = false;
        for (const auto& [h, n] : p.hoster) {
          hoster.push_back(Json{{"name", h}, {"online", n}});
          online += n;
          // One valid account for one of the hosts is enough. With links at two hosts and an
          // account for the second only, premium is true.
          for (const auto& kt : konten_) premium = premium || (kt["hoster"] == h && kt["gueltig"] == true);
        }
        liste.push_back(Json{{"id", p.id}, {"name", p.name}, {"hoster", hoster}, {"dateien", p.dateien}, {"online", online},
                             {"premium", premium}, {"programmdateien", p.programmdateien}, {"rohdaten", p.rohdaten}});
      }
      return {200, liste};
    }
    return fehler(404, "Unbekannte Route.");
  }
  if (methode != "POST") return falsche_methode();
  if (s.size() == 2 && was == "links") {
    if (!felder(k, {{"links", 'a'}, {"name", 's'}})) return angaben_fehlen();
    std::vector<std::string> links;
    for (const auto& l : k["links"]) {
      if (!l.is_string()) return angaben_fehlen();
      // Nothing is stored until the loop has passed, so a single bad link refuses the whole
      // request.
      if (!l.get<std::string>().starts_with("http")) return fehler(400, "Ungültiger Link: " + l.get<std::string>());
      links.push_back(l.get<std::string>());
    }
    if (links.empty()) return fehler(400, "Keine Links.");
    // A blank name falls back to the host of the first link; front() relies on the check for an
    // empty list just above.
    const std::string name = leer(text(k, "name")) ? host_von(links.front()) : text(k, "name");
    geprueft_.push_back(paket_pruefen(name, links));
    return meldung(std::to_string(links.size()) + " Link(s) geprüft.");
  }
  if (s.size() == 2 && was == "dlc") {
    if (!felder(k, {{"inhalt", 's'}, {"name", 's'}}) || leer(text(k, "inhalt"))) return angaben_fehlen();
    std::vector<std::string> links;
    // The content is checked for not being blank but never read: every container yields the same
    // three links at one host, all counted as online.
    for (int i = 1; i <= 3; ++i) links.push_back("https://rapidgator.example/file/dlc-" + std::to_string(i) + ".rar");
    geprueft_.push_back(paket_pruefen(leer(text(k, "name")) ? "container.dlc" : text(k, "name"), links));
    return meldung("Container gelesen: 3 Links.");
  }
  // The form of the id is checked before any lookup, so a malformed id gives 400 and an unknown
  // one 404.
  if (s.size() != 3 || !zahl19(s[2])) return fehler(400, "Ungültige Kennung.");
  const std::string& id = s[2];
  if (was == "starten" || was == "verwerfen") {
    auto it = std::find_if(geprueft_.begin(), geprueft_.end(), [&](const Paket& p) { return p.id == id; });
    if (it == geprueft_.end()) return fehler(404, "Paket nicht gefunden.");
    // The comma runs the erase before the reply is built. The body is not looked at, as the field
    // check comes later.
    if (was == "verwerfen") return geprueft_.erase(it), meldung("Paket verworfen.");
    if (!felder(k, {{"kategorie", 's'}, {"passwort", 's'}, {"name", 's'}})) return angaben_fehlen();
    if (!KATEGORIEN.contains(text(k, "kategorie"))) return fehler(400, "Kategorie fehlt.");
    if (leer(text(k, "name"))) return fehler(400, "Paketname fehlt.");
    int online = 0;
    for (const auto& h : it->hoster) online += h.second;
    // A refusal here leaves the package in geprueft_, so it can still be discarded or tried again.
    if (online == 0) return fehler(409, "Keine Datei ist online.");
    // Copied before the erase, which invalidates the iterator.
    Paket p = *it;
    geprueft_.erase(it);
    p.name = text(k, "name");
    p.status = "laeuft";
    // A password is asked for only if none came with the request and some link contains "pw".
    // Given one at the start, the flag stays false whatever the links say.
    p.passwort_noetig = text(k, "passwort").empty() &&
                        std::any_of(p.links.begin(), p.links.end(), [](const std::string& l) { return l.find("pw") != std::string::npos; });
    pakete_.push_back(p);
    return meldung("„" + p.name + "“ gestartet.");
  }
  auto it = std::find_if(pakete_.begin(), pakete_.end(), [&](const Paket& p) { return p.id == id; });
  if (it == pakete_.end()) return fehler(404, "Paket nicht gefunden.");
  if (was == "entfernen") {
    // Must be read before the erase, because the wording of the reply depends on it.
    const bool lief = it->status == "laeuft";
    pakete_.erase(it);
    return meldung(lief ? "Abgebrochen, Teildateien gelöscht." : "Aus der Liste genommen (Dateien bleiben).");
  }
  if (was == "fortsetzen") {
    // A running package may be pushed again without effect on its progress; a finished one gets
    // 409.
    if (it->status != "laeuft" && it->status != "fehler") return fehler(409, "Das Paket läuft nicht.");
    it->status = "laeuft";
    return meldung("Paket wieder angestossen.");
  }
  if (was == "passwort") {
    if (!felder(k, {{"passwort", 's'}}) || text(k, "passwort").empty()) return angaben_fehlen();
    // Clearing the flag is the whole effect: the next "liste" no longer asks, and the password
    // itself is not kept.
    it->passwort_noetig = false;
    return meldung("Passwort übernommen – wird entpackt.");
  }
  return fehler(404, "Unbekannte Route.");
}

}  // namespace kvfake
