// The link-site search with its captcha packages, and JDownloader's captchas
// with their deadlines.
#include <algorithm>

#include "fake_mod.hpp"
#include "fake_mod_hilfen.hpp"
#include "fake_antworten.hpp"

namespace kvfake {

using namespace mod;

namespace {

// The order counts: link_suche gives its first hit the first name and its second hit the second.
const std::vector<std::string> SEITEN = {"Rapidgator-Suche", "DDownload-Suche"};
// A 4 × 4 PNG, enough for an image captcha.
constexpr const char* BILD =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEklEQVR4nGNgYGD4z8DAwMDAAAAE/wEBq7s3rAAAAABJRU5ErkJggg==";

// The ids built by "suche" have to fit in here: "treffer-1-" takes 10 characters, which leaves 22
// for the imdb part. The cast is needed because isalnum is undefined for negative char values.
bool holen_kennung(const std::string& s) {
  return s.size() >= 8 && s.size() <= 32 &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

// Captcha ids must pass this to be reachable in the path. captcha_anlegen does not check an id it
// is given, so a caller choosing one needs 1 to 19 digits.
bool zahl19(const std::string& s) {
  return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A missing or null field is fine and gives nullopt; a wrong type or a negative number gives
// nullopt too, but clears ok. As ok is never set back to true, one flag can collect several calls,
// and the caller has to look at it before reading nullopt as "not given".
std::optional<int> ganz_oder_null(const Json& k, const char* feld, bool& ok) {
  if (!k.contains(feld) || k[feld].is_null()) return std::nullopt;
  if (!k[feld].is_number_integer() || k[feld].get<int>() < 0) ok = false;
  return ok ? std::optional<int>(k[feld].get<int>()) : std::nullopt;
}

}  // namespace

// Hands out copies made under the lock, in the order in which the packages began to wait.
std::vector<std::string> FakeMod::raetsel_pakete() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : raetsel_) out.push_back(r.paket);
  return out;
}

// The counter moves only if no id is given. The deadline starts now, so a rest_s of 0 or less
// makes the captcha vanish at the next request to captchas().
std::string FakeMod::captcha_anlegen(const std::string& art, const std::string& hoster, const std::string& datei, int rest_s,
                                     std::string id) {
  std::lock_guard lock(mutex_);
  if (id.empty()) id = "9" + ziffern(++captcha_nr_, 18);
  Captcha c{id, art, hoster, datei, std::chrono::steady_clock::now() + std::chrono::seconds(rest_s)};
  captchas_.push_back(c);
  return c.id;
}

// Solved captchas only, by id. An entry outlives its captcha, which is erased when the answer
// arrives.
std::map<std::string, std::string> FakeMod::captcha_antworten() const {
  std::lock_guard lock(mutex_);
  return captcha_antworten_;
}

// The steps build on each other: "suche" notes which hits sit behind a captcha, "holen" turns such
// a hit into a waiting package or starts the download directly, and "raetsel" with links turns the
// waiting package into a running one in pakete_, where the package list picks it up.
FakeMod::Antwort FakeMod::link_suche(const std::vector<std::string>& s, const std::string& methode, const Json& k) {
  const std::string& was = s[1];
  if (s.size() == 2 && methode == "GET") {
    if (was == "suche") return {200, Json{{"eingerichtet", true}}};
    if (was == "seiten") return {200, SEITEN};
    if (was == "raetsel") {
      Json liste = Json::array();
      for (const auto& r : raetsel_) liste.push_back(Json{{"paket", r.paket}, {"name", r.name}, {"url", r.url}, {"seit", r.seit}});
      return {200, liste};
    }
    return fehler(404, "Unbekannte Route.");
  }
  if (methode != "POST") return falsche_methode();
  if (s.size() == 2 && was == "titel") {
    if (!felder(k, {{"q", 's'}, {"kategorie", 's'}})) return angaben_fehlen();
    const std::string q = text(k, "q"), kat = text(k, "kategorie");
    // Counts bytes, not letters: a single umlaut in UTF-8 already has two and passes.
    if (q.size() < 2) return fehler(400, "Titel zu kurz.");
    if (kat != "" && kat != "filme" && kat != "serien") return fehler(400, "Unbekannte Kategorie.");
    Json kandidaten = Json::array({Json{{"imdb", "tt0100001"}, {"titel", q}, {"jahr", 2019}}});
    // A title containing "eindeutig" gets exactly one candidate; any other title gets two, so that
    // a choice has to be made.
    if (q.find("eindeutig") == std::string::npos) kandidaten.push_back(Json{{"imdb", "tt0100002"}, {"titel", q + " (Neuverfilmung)"}, {"jahr", 2023}});
    return {200, Json{{"kandidaten", kandidaten}}};
  }
  if (s.size() == 2 && was == "suche") {
    // Checked by hand because staffel and folge must be present but may be null or a number. The
    // count of four keeps out extra fields.
    bool ok = k.is_object() && k.size() == 4 && ist_text(k, "imdb") && ist_text(k, "kategorie") && k.contains("staffel") &&
              k.contains("folge");
    if (!ok) return angaben_fehlen();
    auto staffel = ganz_oder_null(k, "staffel", ok);
    auto folge = ganz_oder_null(k, "folge", ok);
    if (!ok || !text(k, "imdb").starts_with("tt")) return angaben_fehlen();
    Json treffer = Json::array();
    // A season above 9 or an episode above 20 finds nothing; season 9 with episode 20 still does.
    // Null values do not count as too high.
    if (!(folge && *folge > 20) && !(staffel && *staffel > 9)) {
      const std::string imdb = text(k, "imdb");
      // The episode is added only together with a season; given alone, it leaves the title
      // unchanged.
      const std::string sf = staffel ? " S" + ziffern(*staffel, 2) + (folge ? "E" + ziffern(*folge, 2) : "") : "";
      treffer.push_back(Json{{"id", "treffer-1-" + imdb}, {"titel", "Beispiel" + sf + " German 1080p"}, {"sprache", "Deutsch"},
                             {"groesse", 4'200'000'000ull}, {"seite", SEITEN[0]}});
      treffer.push_back(Json{{"id", "treffer-2-" + imdb}, {"titel", "Beispiel" + sf + " 720p"}, {"sprache", "Englisch"},
                             {"groesse", 1'900'000'000ull}, {"seite", SEITEN[1]}});
      // Marks the second hit as the one behind a captcha. The key is the hit's id, so repeating
      // the search overwrites the entry instead of adding one.
      treffer_raetsel_["treffer-2-" + imdb] = "ddownload";
    }
    return {200, Json{{"treffer", treffer}, {"ausgeblendet", treffer.empty() ? 0 : 1}}};
  }
  if (s.size() == 3 && was == "holen") {
    if (!holen_kennung(s[2])) return fehler(400, "Ungültige Kennung.");
    // Any well-formed id with this prefix can be fetched, even without a search before it; it then
    // counts as a hit without a captcha.
    if (!s[2].starts_with("treffer-")) return fehler(404, "Treffer nicht gefunden.");
    if (auto it = treffer_raetsel_.find(s[2]); it != treffer_raetsel_.end()) {
      // The random end keeps packages apart when the same hit is fetched twice, since the map
      // entry stays. This name is also the path segment by which the "raetsel" routes find the
      // package.
      const std::string paket = "Quasarr_" + it->second + "_" + hex_zufall(16);
      raetsel_.push_back({paket, s[2], "https://captcha.example/" + paket, jetzt_iso()});
      return {200, Json{{"meldung", "Die Seite verlangt ein Rätsel – das Paket wartet."}, {"raetsel", true}}};
    }
    pakete_.push_back(paket_pruefen(s[2], {"https://rapidgator.example/file/" + s[2] + ".mkv"}));
    // paket_pruefen leaves the status at "geprueft", which would never advance in the package
    // list. Setting it here skips the start step with its category and password.
    pakete_.back().status = "laeuft";
    return {200, Json{{"meldung", "Wird geladen."}, {"raetsel", false}}};
  }
  if ((s.size() == 3 || s.size() == 4) && was == "raetsel") {
    // Looked up before the body is checked, so an unknown package gives 404 whatever was sent.
    auto it = std::find_if(raetsel_.begin(), raetsel_.end(), [&](const RaetselPaket& r) { return r.paket == s[2]; });
    if (it == raetsel_.end()) return fehler(404, "Kein wartendes Paket.");
    if (s.size() == 4) {
      if (s[3] != "loeschen") return fehler(404, "Unbekannte Route.");
      raetsel_.erase(it);
      return meldung("Aus der Warteliste entfernt.");
    }
    if (!felder(k, {{"links", 'a'}}) || k["links"].empty()) return angaben_fehlen();
    std::vector<std::string> links;
    for (const auto& l : k["links"]) {
      if (!l.is_string()) return angaben_fehlen();
      links.push_back(l.get<std::string>());
    }
    // All checks lie before this point, so a refused body leaves the package waiting. The name has
    // to be taken from the entry before it is erased.
    Paket p = paket_pruefen(it->name, links);
    p.status = "laeuft";
    pakete_.push_back(p);
    raetsel_.erase(it);
    return meldung(std::to_string(links.size()) + " Link(s) übernommen – der Download startet.");
  }
  return fehler(404, "Unbekannte Route.");
}

// Needs at least two path segments. Two are the list, three show one captcha, four act on it.
FakeMod::Antwort FakeMod::captchas(const std::vector<std::string>& s, const std::string& methode, const Json& k) {
  // One point in time serves both the expiry and rest_s. What survives the next line has a
  // deadline after it, so rest_s is never negative; it is cut to whole seconds, so 1.9 s left
  // reads 1 and 0.4 s reads 0.
  const auto jetzt = std::chrono::steady_clock::now();
  // Captchas expire only here, at the start of every request. Solving one after its deadline
  // therefore ends in 404, as if it had never existed.
  std::erase_if(captchas_, [&](const Captcha& c) { return c.frist <= jetzt; });
  if (s.size() == 2) {
    if (s[1] != "captchas") return fehler(404, "Unbekannte Route.");
    if (methode != "GET") return falsche_methode();
    Json liste = Json::array();
    for (const auto& c : captchas_)
      liste.push_back(Json{{"id", c.id}, {"hoster", c.hoster}, {"datei", c.datei}, {"art", c.art},
                           {"rest_s", std::chrono::duration_cast<std::chrono::seconds>(c.frist - jetzt).count()}});
    return {200, liste};
  }
  if (s[1] != "captcha" || s.size() > 4) return fehler(404, "Unbekannte Route.");
  if (!zahl19(s[2])) return fehler(400, "Ungültige Kennung.");
  auto it = std::find_if(captchas_.begin(), captchas_.end(), [&](const Captcha& c) { return c.id == s[2]; });
  if (it == captchas_.end()) return fehler(404, "Kein solches Rätsel.");
  if (s.size() == 3) {
    if (methode != "GET") return falsche_methode();
    // Only "bild" comes with a picture. Any other kind gets its own name back, with a site key and
    // a page address made from the hoster.
    if (it->art == "bild") return {200, Json{{"bild", BILD}, {"erklaerung", "Gib die Zeichen im Bild ein. Mehr: https://hilfe.example/captcha"}}};
    return {200, Json{{"art", it->art}, {"siteKey", "abcdef-12345"}, {"seite", "https://" + it->hoster + "/d/1"}}};
  }
  if (methode != "POST") return falsche_methode();
  if (s[3] == "loesen") {
    if (!felder(k, {{"antwort", 's'}}) || leer(text(k, "antwort"))) return angaben_fehlen();
    // Stored before the erase, as the id is read through the iterator.
    captcha_antworten_[it->id] = text(k, "antwort");
    captchas_.erase(it);
    return meldung("Gelöst – der Download geht weiter.");
  }
  // Skipping leaves no entry in captcha_antworten_, which tells it apart from solving.
  if (s[3] == "ueberspringen") return captchas_.erase(it), meldung("Übersprungen.");
  return fehler(404, "Unbekannte Route.");
}

}  // namespace kvfake
