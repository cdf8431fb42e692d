// The download service's accounts: premium hosters, usenet servers and the
// indexers of the search. Passwords and keys are kept, never answered.
#include "fake_admin.hpp"
#include "fake_admin_intern.hpp"

namespace kvfake {

using namespace admin_intern;

namespace {

// Keeps three kinds of download accounts in lists plus one optional single indexer, and serves
// them through one route that picks the branch by method, number of path parts and their text.
// Checks come before the change in each branch, so a refused request leaves the stored accounts as
// they were. The public list leaves out passwords and keys, while konten_intern includes them. The
// single indexer can be copied into the prowlarr_ list, whose other entries are built from the
// templates here.
const Geordnet VORLAGEN = Geordnet::array({
    Geordnet{{"id", "nzbgeek"}, {"name", "NZBgeek"}, {"adresse_noetig", false}},
    Geordnet{{"id", "drunkenslug"}, {"name", "DrunkenSlug"}, {"adresse_noetig", false}},
    Geordnet{{"id", "newznab"}, {"name", "Eigener Newznab-Indexer"}, {"adresse_noetig", true}},
});

bool adresse_gueltig(const std::optional<std::string>& s) {
  return s && (s->starts_with("https://") || s->starts_with("http://")) && s->find(' ') == std::string::npos && s->size() > 8;
}

}  // namespace

std::optional<FakeAdmin::Antwort> FakeAdmin::konten_route(const std::vector<std::string>& teile, const std::string& methode,
                                                          const Json& koerper, const std::string& wer) {
  const std::size_t n = teile.size();
  // Gives an empty text for a part that is not there, so the branches can compare parts without a
  // bounds check of their own.
  auto zweig = [&](std::size_t i) { return n > i ? teile[i] : std::string(); };
  if (n == 1 && methode == "GET") {
    Geordnet hoster = Geordnet::array(), usenet = Geordnet::array(), prowlarr = Geordnet::array();
    for (const auto& h : hoster_)
      hoster.push_back(Geordnet{{"id", h.id}, {"hoster", h.hoster}, {"benutzer", h.benutzer}, {"gueltig", h.gueltig}});
    for (const auto& u : usenet_)
      usenet.push_back(Geordnet{{"name", u.name},
                                {"host", u.host},
                                {"port", u.port},
                                {"ssl", u.ssl},
                                {"benutzer", u.benutzer},
                                {"verbindungen", u.verbindungen},
                                {"prioritaet", u.prioritaet},
                                {"an", u.an},
                                {"status", u.an ? "verbunden" : "aus"}});
    for (const auto& p : prowlarr_) prowlarr.push_back(Geordnet{{"id", p.id}, {"name", p.name}, {"vorlage", p.vorlage}});
    // Null tells the caller that no single indexer is set up.
    Geordnet indexer = einzel_indexer_ ? Geordnet{{"name", einzel_indexer_->name}, {"url", einzel_indexer_->adresse}} : Geordnet(nullptr);
    return Antwort{200, Geordnet{{"hoster", hoster}, {"usenet", usenet}, {"indexer", indexer}, {"prowlarr", prowlarr}}};
  }
  // Has to stand before the POST check below, which turns away any other GET.
  if (methode == "GET" && n == 3 && zweig(1) == "prowlarr" && zweig(2) == "vorlagen") return Antwort{200, VORLAGEN};
  if (methode != "POST") return std::nullopt;
  const std::string art = zweig(1);
  if (art == "hoster" && n == 2) {
    const auto hoster = feld_text(koerper, "hoster"), benutzer = feld_text(koerper, "benutzer"), passwort = feld_text(koerper, "passwort");
    if (!nicht_leer(hoster) || !nicht_leer(benutzer) || !nicht_leer(passwort)) return fehler(400, "Hoster, Benutzer und Passwort angeben.");
    // The hoster name is the key here: saving it again overwrites user and password but keeps the
    // id, so a hoster gets no second entry.
    for (auto& h : hoster_)
      if (h.hoster == *hoster) {
        h.benutzer = *benutzer;
        h.passwort = *passwort;
        protokoll_intern("admin", wer, "Premium-Konto " + *hoster + " geändert");
        return meldung("Konto für " + *hoster + " geändert.");
      }
    // The counter is shared with the prowlarr_ entries and moves on with each new one; a counter
    // of 5 gives the id "2005".
    hoster_.push_back({std::to_string(2000 + naechste_id_++), *hoster, *benutzer, *passwort, true});
    protokoll_intern("admin", wer, "Premium-Konto " + *hoster + " angelegt");
    return meldung("Konto für " + *hoster + " gespeichert.");
  }
  if (art == "hoster" && n == 4 && zweig(3) == "entfernen") {
    // The comma expression erases first and then returns the message, so the iterator that erase
    // made invalid is not advanced again.
    for (auto it = hoster_.begin(); it != hoster_.end(); ++it)
      if (it->id == teile[2]) return hoster_.erase(it), meldung("Konto entfernt.");
    return fehler(404, "Unbekanntes Konto.");
  }
  if (art == "usenet" && n == 2) {
    const auto host = feld_text(koerper, "host"), benutzer = feld_text(koerper, "benutzer"), passwort = feld_text(koerper, "passwort"),
               name = feld_text(koerper, "name");
    const auto port = feld_ganz(koerper, "port"), verbindungen = feld_ganz(koerper, "verbindungen"), prioritaet = feld_ganz(koerper, "prioritaet");
    const auto ssl = feld_wahr(koerper, "ssl");
    // Port, ssl, connections and priority are tested for presence only, so "ssl": false is a valid
    // answer and not a missing one.
    if (!nicht_leer(host) || !nicht_leer(benutzer) || !nicht_leer(passwort) || !nicht_leer(name) || !port || !ssl || !verbindungen ||
        !prioritaet)
      return fehler(400, "Server, Benutzer, Passwort, Name, Port, TLS, Verbindungen und Priorität angeben.");
    if (*verbindungen < 1 || *verbindungen > 100) return fehler(400, "Verbindungen: 1 bis 100.");
    // Names must stay unique because removing and switching find a server by its name in the path,
    // not by an id.
    for (const auto& u : usenet_)
      if (u.name == *name) return fehler(409, "Einen Server „" + *name + "“ gibt es schon.");
    usenet_.push_back({*name, *host, *benutzer, *passwort, static_cast<int>(*port), static_cast<int>(*verbindungen),
                       static_cast<int>(*prioritaet), *ssl, true});
    return meldung("Server „" + *name + "“ hinzugefügt.");
  }
  if (art == "usenet" && n == 4 && (zweig(3) == "entfernen" || zweig(3) == "schalten")) {
    for (auto it = usenet_.begin(); it != usenet_.end(); ++it)
      if (it->name == teile[2]) {
        // Removal is decided before the body is read, so only switching needs the member "an".
        if (zweig(3) == "entfernen") return usenet_.erase(it), meldung("Server entfernt.");
        // The optional tells a missing "an" from a false one: none gives 400, false switches the
        // server off.
        const auto an = feld_wahr(koerper, "an");
        if (!an) return fehler(400, "an fehlt.");
        it->an = *an;
        return meldung(*an ? "Server eingeschaltet." : "Server ausgeschaltet.");
      }
    return fehler(404, "Unbekannter Server.");
  }
  if (art == "indexer" && n == 2) {
    const auto url = feld_text(koerper, "url"), name = feld_text(koerper, "name"), schluessel = feld_text(koerper, "schluessel");
    if (!adresse_gueltig(url) || !nicht_leer(name) || !nicht_leer(schluessel)) return fehler(400, "Adresse, Name und Schlüssel angeben.");
    // There is a single slot, so saving replaces whatever indexer was there. Id and template stay
    // empty because this entry is addressed by neither.
    einzel_indexer_ = Indexer{"", *name, "", *url, *schluessel};
    return meldung("Indexer getestet und gespeichert.");
  }
  if (art == "indexer" && n == 3 && zweig(2) == "entfernen") {
    if (!einzel_indexer_) return fehler(404, "Kein Indexer eingerichtet.");
    einzel_indexer_.reset();
    return meldung("Indexer entfernt.");
  }
  if (art == "prowlarr" && n == 2) {
    const auto vorlage = feld_text(koerper, "vorlage"), schluessel = feld_text(koerper, "schluessel"), adresse = feld_text(koerper, "adresse"),
               name = feld_text(koerper, "name");
    // All four members must be texts, but name and address may be blank at this point; what a
    // blank one means depends on the template found below.
    if (!vorlage || !schluessel || !adresse || !name) return fehler(400, "Vorlage, Schlüssel, Adresse und Name angeben.");
    // Points into VORLAGEN, which lives as long as the program, and stays null when no template id
    // matches.
    const Geordnet* v = nullptr;
    for (const auto& x : VORLAGEN)
      if (x["id"] == *vorlage) v = &x;
    if (!v) return fehler(400, "Unbekannte Vorlage.");
    if (!nicht_leer(schluessel)) return fehler(400, "API-Schlüssel fehlt.");
    // The address is checked only for templates that require one, here "newznab"; for the others
    // it is stored as sent, even when blank.
    if ((*v)["adresse_noetig"].get<bool>() && !adresse_gueltig(adresse)) return fehler(400, "Diese Vorlage braucht eine Adresse.");
    // A blank name falls back to the template's own, so "nzbgeek" without a name is shown as
    // "NZBgeek".
    const std::string anzeige = nicht_leer(name) ? *name : (*v)["name"].get<std::string>();
    // The remainder plus one keeps the id between 1 and 999999; a counter of 41 gives "42".
    prowlarr_.push_back({std::to_string(naechste_id_++ % 999'999 + 1), anzeige, *vorlage, *adresse, *schluessel});
    return meldung("Indexer „" + anzeige + "“ getestet und hinzugefügt.");
  }
  if (art == "prowlarr" && n == 3 && zweig(2) == "uebernehmen") {
    if (!einzel_indexer_) return fehler(404, "Kein einzelner Indexer zum Übernehmen.");
    // Copies the single indexer under the "newznab" template with a new id. The single one stays
    // set until it is removed through its own branch.
    prowlarr_.push_back({std::to_string(naechste_id_++ % 999'999 + 1), einzel_indexer_->name, "newznab", einzel_indexer_->adresse,
                         einzel_indexer_->schluessel});
    return meldung("Indexer „" + einzel_indexer_->name + "“ übernommen.");
  }
  if (art == "prowlarr" && n == 4 && zweig(3) == "entfernen") {
    for (auto it = prowlarr_.begin(); it != prowlarr_.end(); ++it)
      if (it->id == teile[2]) return prowlarr_.erase(it), meldung("Indexer entfernt.");
    return fehler(404, "Unbekannter Indexer.");
  }
  return std::nullopt;
}

// Counterpart to the GET list of konten_route that does include passwords and keys. It takes
// mutex_ itself, which konten_route does not do, so mind the lock when calling it from other
// members.
nlohmann::ordered_json FakeAdmin::konten_intern() const {
  std::lock_guard lock(mutex_);
  Geordnet j{{"hoster", Geordnet::array()}, {"usenet", Geordnet::array()}, {"prowlarr", Geordnet::array()}};
  for (const auto& h : hoster_) j["hoster"].push_back(Geordnet{{"id", h.id}, {"hoster", h.hoster}, {"passwort", h.passwort}});
  for (const auto& u : usenet_)
    j["usenet"].push_back(Geordnet{{"name", u.name}, {"passwort", u.passwort}, {"port", u.port}, {"ssl", u.ssl}, {"prioritaet", u.prioritaet}});
  for (const auto& p : prowlarr_) j["prowlarr"].push_back(Geordnet{{"id", p.id}, {"vorlage", p.vorlage}, {"schluessel", p.schluessel}});
  j["indexer"] = einzel_indexer_ ? Geordnet{{"url", einzel_indexer_->adresse}, {"schluessel", einzel_indexer_->schluessel}} : Geordnet(nullptr);
  return j;
}

}  // namespace kvfake
