// Usenet on the server: the search with paging and completeness checks,
// suggestions, NFO texts, jobs in the downloader's states with their
// passwords, and the waiting list for jobs that need space in the cache.
#include <algorithm>

#include "fake_dateibaum.hpp"
#include "fake_mod.hpp"
#include "fake_mod_hilfen.hpp"

namespace kvfake {

using namespace mod;

namespace {

// The 250 hits without a filter make three pages: offsets 0 and 100 are full and report more,
// offset 200 brings the last 50.
constexpr std::size_t SEITE = 100;
constexpr std::size_t TREFFER = 250;
const std::vector<std::string> QUELLEN = {"Indexer Nord", "Indexer Süd"};
// The empty entry stands for no restriction, so a search may leave the category out.
const std::set<std::string> KATEGORIEN = {"", "filme", "serien", "musik", "buecher"};

// Accepts two shapes: the prefix of 12 characters followed by 1 to 64 letters, digits or
// underscores, or 36 characters laid out as a UUID, with dashes at 8, 13, 18 and 23 and hex digits
// elsewhere. usenet_anlegen makes ids of both shapes, and both have to keep passing.
bool nzo_kennung(const std::string& s) {
  const auto wort = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  if (s.starts_with("SABnzbd_nzo_") && s.size() > 12 && s.size() <= 76) return std::all_of(s.begin() + 12, s.end(), wort);
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i)
    if ((i == 8 || i == 13 || i == 18 || i == 23) ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// One hit of a search, made from the query and its number.
Json treffer(const std::string& q, const std::string& kat, std::size_t n) {
  // Everything but the date depends only on the arguments, so the same search gives the same hits
  // on every page. Number 1 without a category is in "serien", has both languages, comes from the
  // second source and is "fehlt" with 12.5 percent.
  static const char* kats[] = {"filme", "serien", "musik", "buecher"};
  const std::string k = kat.empty() ? kats[n % 4] : kat;
  Json sprache = n % 5 == 0 ? Json::array() : n % 2 ? Json::array({"Deutsch", "Englisch"}) : Json::array({"Englisch"});
  // Every seventh hit, starting with number 3, is six years older: number 3 is dated 6 * 365 + 3 =
  // 2193 days back, number 4 only 4 days.
  const bool alt = n % 7 == 3;
  // Over six hits in a row, remainders 0, 2 and 3 are complete, 1 is missing parts, 4 cannot be
  // checked and 5 has no result yet, sent as null.
  Json pruefung = n % 6 == 1 ? Json("fehlt") : n % 6 == 4 ? Json("unpruefbar") : n % 6 == 5 ? Json(nullptr) : Json("vollstaendig");
  // "laden" reads the number back from characters 1 to 4 of the id and applies the same remainder
  // of 3 that puts "Passwort" into the title. The two places have to change together.
  return Json{{"id", "r" + ziffern(n, 4) + "-" + std::to_string(q.size())},
              {"titel", q + " " + std::to_string(n + 1) + (n % 3 == 2 ? " Passwort" : "") + " 1080p"},
              {"kategorie", k},
              {"quelle", QUELLEN[n % 2]},
              {"groesse", 700'000'000ull + n * 13'000'000ull},
              {"datum", jetzt_iso(-static_cast<long>(alt ? 6 * 365 + n : n) * 86400)},
              {"sprache", sprache},
              {"pruefung", pruefung},
              {"fehlt_prozent", n % 6 == 1 ? 12.5 : 0.0},
              {"betreff", "[" + std::to_string(n + 1) + "/" + std::to_string(TREFFER) + "] \"" + q + ".part01.rar\" yEnc"},
              {"uploader", n % 4 == 0 ? "poster@nord.example" : "anon@sued.example"}};
}

}  // namespace

// The locking entry from outside; usenet() calls usenet_anlegen directly and does not pass through
// this lock.
std::string FakeMod::usenet_auftrag(const std::string& name, const std::string& status, bool passwort_noetig) {
  std::lock_guard lock(mutex_);
  return usenet_anlegen(name, status, passwort_noetig);
}

std::string FakeMod::usenet_anlegen(const std::string& name, const std::string& status, bool passwort_noetig) {
  Usenet u;
  ++usenet_nr_;
  // Odd numbers get the prefixed form, even ones the UUID form, so two jobs in a row cover both.
  // Waiting-list entries draw from the same counter and shift the alternation.
  u.id = usenet_nr_ % 2 ? "SABnzbd_nzo_" + ziffern(usenet_nr_, 6) + "_fake"
                        : "0123abcd-0000-4def-8abc-" + ziffern(usenet_nr_, 12);
  u.name = name;
  u.status = status;
  u.passwort_noetig = passwort_noetig;
  // Only these two states count as finished; any other text makes a job that is still in the
  // queue.
  u.fertig = status == "Completed" || status == "Failed";
  if (u.fertig) {
    u.prozent = 100;
    // The counter sets the age in minutes: job 3 finished three minutes ago, and later jobs look
    // older.
    u.fertig_um = jetzt_iso(-static_cast<long>(usenet_nr_) * 60);
    u.entpacken = status == "Completed" ? "fertig" : "";
    // "wartet" puts the job on the cache's list for the archive. A failed job keeps it empty and
    // stays off that list.
    u.archiv = status == "Completed" ? "wartet" : "";
  }
  usenet_.push_back(u);
  return u.id;
}

std::map<std::string, std::string> FakeMod::usenet_passwoerter() const {
  std::lock_guard lock(mutex_);
  return usenet_passwoerter_;
}

// Moves the queue on by one step, for one job at most: the first that is neither finished, paused
// nor waiting for a password. Those three kinds are passed over and do not hold up the jobs behind
// them.
void FakeMod::usenet_weiter() {
  bool erster = true;
  for (auto& u : usenet_) {
    if (u.fertig || u.status == "Paused") continue;
    if (u.passwort_noetig) continue;
    if (!erster) continue;
    // The turn is used up before the state is checked. A first job in a state other than
    // "Downloading" makes no progress and holds back the ones after it.
    erster = false;
    if (u.status != "Downloading") continue;
    // From 0 it takes twelve steps: eleven reach 99, and the twelfth is capped at 100.
    u.prozent = std::min(100.0, u.prozent + 9);
    if (u.prozent >= 100) {
      u.fertig = true;
      u.status = "Completed";
      u.fertig_um = jetzt_iso();
      u.entpacken = "fertig";
      u.archiv = "wartet";
      u.ordner = "/Upload/" + u.name;
    }
  }
}

// Routes with two segments come first, then the waiting list with four; what is left needs three
// segments and the id of an existing job. The file tree is touched only by "liste".
FakeMod::Antwort FakeMod::usenet(const std::vector<std::string>& s, const std::string& methode, const Json& k, Dateibaum& baum) {
  if (s.size() < 2) return fehler(404, "Unbekannte Route.");
  const std::string& was = s[1];
  if (s.size() == 2 && was == "status") {
    return methode == "GET" ? Antwort{200, Json{{"eingerichtet", true}, {"quellen", QUELLEN}}} : falsche_methode();
  }
  if (s.size() == 2 && was == "liste") {
    if (methode != "GET") return falsche_methode();
    // Progress happens only here, so a job advances as often as the list is asked for. Running
    // before the lists are built, it lets a job reaching 100 appear under "fertig" in the same
    // reply.
    usenet_weiter();
    Json laufend = Json::array(), fertig = Json::array(), warte = Json::array();
    for (const auto& u : usenet_) {
      if (!u.fertig)
        laufend.push_back(Json{{"id", u.id}, {"name", u.name}, {"status", u.status}, {"prozent", u.prozent},
                               {"passwort_noetig", u.passwort_noetig}});
      else {
        // The folder of a finished download appears in the file tree the first time the list shows
        // it; the check keeps later requests from creating it again. Jobs created as finished have
        // no folder and are skipped.
        if (!u.ordner.empty() && !baum.ist_ordner(u.ordner)) baum.ordner(u.ordner);
        fertig.push_back(Json{{"id", u.id}, {"name", u.name}, {"status", u.status}, {"fertig_um", u.fertig_um},
                              {"entpacken", u.entpacken}, {"archiv", u.archiv}, {"ordner", u.ordner}});
      }
    }
    for (const auto& [id, name] : warteliste_) warte.push_back(Json{{"id", id}, {"name", name}});
    return {200, Json{{"laufend", laufend}, {"fertig", fertig}, {"geschwindigkeit", 12'500'000}, {"warteliste", warte}}};
  }
  if (methode != "POST") return falsche_methode();
  if (s.size() == 2 && was == "suche") {
    if (!felder(k, {{"q", 's'}, {"kat", 's'}, {"quelle", 's'}, {"offset", 'i'}, {"defekte_weg", 'b'}, {"uploader", 's'}, {"neueste", 'b'}}))
      return angaben_fehlen();
    const std::string q = text(k, "q"), kat = text(k, "kat"), quelle = text(k, "quelle"), uploader = text(k, "uploader");
    if (!KATEGORIEN.contains(kat)) return fehler(400, "Unbekannte Kategorie.");
    if (!quelle.empty() && std::find(QUELLEN.begin(), QUELLEN.end(), quelle) == QUELLEN.end())
      return fehler(400, "Unbekannte Quelle.");
    // A short or empty term is allowed if an uploader or "neueste" narrows the search instead; an
    // empty one is replaced by "Neu" in the titles.
    if (q.size() < 2 && uploader.empty() && !k["neueste"].get<bool>()) return fehler(400, "Suchbegriff zu kurz.");
    std::vector<Json> alle;
    // All hits are made and filtered first and cut into pages afterwards, so the offset counts
    // filtered hits. The first source alone keeps the even numbers, 125 hits, and offset 100 then
    // returns 25. Leaving out defective ones drops 42 and keeps 208.
    for (std::size_t n = 0; n < TREFFER; ++n) {
      Json t = treffer(q.empty() ? "Neu" : q, kat, n);
      if (!quelle.empty() && t["quelle"] != quelle) continue;
      if (!uploader.empty() && t["uploader"] != uploader) continue;
      if (k["defekte_weg"].get<bool>() && t["pruefung"] == "fehlt") continue;
      alle.push_back(t);
    }
    const std::size_t ab = k["offset"].get<std::size_t>();
    Json seite = Json::array();
    // An offset beyond the end gives an empty page with "mehr" false, not an error.
    for (std::size_t i = ab; i < alle.size() && i < ab + SEITE; ++i) seite.push_back(alle[i]);
    return {200, Json{{"ergebnisse", seite}, {"mehr", ab + SEITE < alle.size()}}};
  }
  if (s.size() == 2 && was == "vorschlaege") {
    if (!felder(k, {{"q", 's'}, {"kat", 's'}, {"quelle", 's'}})) return angaben_fehlen();
    const std::string q = text(k, "q");
    // Too short a term is no error here, just an empty list.
    if (q.size() < 3) return {200, Json::array()};
    return {200, Json::array({q + " (2019)", q + " – Staffel 1", q + " Collection"})};
  }
  if (s.size() == 2 && was == "nfo") {
    if (!felder(k, {{"id", 's'}})) return angaben_fehlen();
    // The reply mixes a tag, an https address and a javascript: address in one plain text, so
    // whatever displays it has to deal with all three.
    return {200, Json{{"nfo", "Release: " + text(k, "id") + "\n<b>Nicht fett</b>\nInfo: https://nfo.example/" + text(k, "id") +
                                  "\nNicht verlinkt: javascript:alert(1)\n"}}};
  }
  if (s.size() == 2 && was == "laden") {
    if (!felder(k, {{"id", 's'}, {"passwort", 's'}}) || text(k, "id").empty()) return angaben_fehlen();
    const std::string id = text(k, "id");
    // Reads the hit's number back out of the id: "r0005-4" gives 5, and 5 % 3 == 2 means
    // protected, matching the title. The id must have the form treffer() gives it, as stoi needs
    // digits there.
    const bool geschuetzt = id.size() > 4 && std::stoi(id.substr(1, 4)) % 3 == 2;
    const std::string name = "Download " + id;
    // From 90 percent on no job is created. The "warte-" id does not pass nzo_kennung, so the
    // entry can be addressed only through the "warteliste" route.
    if (belegt_ >= 90) {
      const std::string w = "warte-" + ziffern(++usenet_nr_, 6);
      warteliste_.emplace_back(w, name);
      return {200, Json{{"meldung", "Zwischenspeicher voll – der Auftrag startet, sobald Platz frei ist."}, {"id", w}}};
    }
    // A password sent along clears the need for one at once; otherwise usenet_weiter passes over
    // the job until the "passwort" route supplies it.
    const std::string nzo = usenet_anlegen(name, "Downloading", geschuetzt && text(k, "passwort").empty());
    if (!text(k, "passwort").empty()) usenet_passwoerter_[nzo] = text(k, "passwort");
    return {200, Json{{"meldung", "„" + name + "“ wird geladen."}, {"id", nzo}}};
  }
  if (s.size() == 2 && was == "pruefen") {
    if (!felder(k, {{"ids", 'a'}}) || k["ids"].empty()) return angaben_fehlen();
    Json pruefungen = Json::array();
    for (const auto& id : k["ids"]) {
      if (!id.is_string()) return angaben_fehlen();
      const std::string t = id.get<std::string>();
      // Decided by the last byte: an id ending in 5 (code 53) is missing parts, one ending in 4
      // (code 52) is complete, and an empty id counts as complete. Ids from treffer() end in the
      // length of the query, so all hits of one search get the same verdict.
      const bool fehlt = !t.empty() && t.back() % 2;
      pruefungen.push_back(Json{{"id", t}, {"pruefung", fehlt ? "fehlt" : "vollstaendig"}, {"fehlt_prozent", fehlt ? 3.5 : 0.0}});
    }
    return {200, Json{{"pruefungen", pruefungen}}};
  }
  // Has to stand before the checks below, which turn away four segments and ids of this kind.
  if (s.size() == 4 && was == "warteliste" && s[3] == "entfernen") {
    auto it = std::find_if(warteliste_.begin(), warteliste_.end(), [&](const auto& w) { return w.first == s[2]; });
    if (it == warteliste_.end()) return fehler(404, "Nicht auf der Warteliste.");
    warteliste_.erase(it);
    return meldung("Von der Warteliste genommen.");
  }
  if (s.size() != 3) return fehler(404, "Unbekannte Route.");
  if (!nzo_kennung(s[2])) return fehler(400, "Ungültige Kennung.");
  auto it = std::find_if(usenet_.begin(), usenet_.end(), [&](const Usenet& u) { return u.id == s[2]; });
  if (it == usenet_.end()) return fehler(404, "Auftrag nicht gefunden.");
  // Handled before the check for finished jobs, so a password is still accepted after the
  // download. A second one replaces the first.
  if (was == "passwort") {
    if (!felder(k, {{"passwort", 's'}}) || text(k, "passwort").empty()) return angaben_fehlen();
    usenet_passwoerter_[it->id] = text(k, "passwort");
    it->passwort_noetig = false;
    return meldung("Passwort übernommen.");
  }
  // Also answers unknown actions on a finished job, which get 409 here instead of the 404 at the
  // end.
  if (it->fertig) return fehler(409, "Der Auftrag ist schon fertig.");
  if (was == "abbrechen") return usenet_.erase(it), meldung("Abgebrochen, Teildateien gelöscht.");
  if (was == "pausieren") return it->status = "Paused", meldung("Pausiert.");
  // Works from any unfinished state and keeps the progress reached so far.
  if (was == "fortsetzen") return it->status = "Downloading", meldung("Fortgesetzt.");
  return fehler(404, "Unbekannte Route.");
}

}  // namespace kvfake
