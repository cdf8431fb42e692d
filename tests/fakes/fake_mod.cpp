// The download service's routes of the fake: the door (moderators only, the
// route split into segments, the body read once) and the set-up calls of tests.
#include "fake_mod.hpp"

#include <httplib.h>

#include "fake_mod_hilfen.hpp"

namespace kvfake {

using namespace mod;

namespace {

// Turns one HTTP request into a JSON reply. beantworten takes a route below "mod/", settles role
// and method, and holds mutex_ while antworten picks an area by the first segments and while ohne
// strips the keys a test registered. Area handlers therefore run with the mutex already held and
// must not call methods that lock it themselves, such as chat_schreiben or protokoll, because
// std::mutex is not recursive. Splitting keeps empty segments, so even an empty route yields one
// segment and s[0] exists.
std::vector<std::string> segmente(const std::string& pfad) {
  std::vector<std::string> s;
  std::size_t anfang = 0;
  for (;;) {
    auto ende = pfad.find('/', anfang);
    // For the last segment ende is npos; the count then exceeds what is left and substr stops at
    // the end of the text. "a/b/" gives "a", "b" and "".
    s.push_back(pfad.substr(anfang, ende - anfang));
    if (ende == std::string::npos) return s;
    anfang = ende + 1;
  }
}

// Works in place and at every depth. The keys go before the descent, so a removed subtree is not
// walked; plain values end the recursion.
void ohne(FakeMod::Json& j, const std::vector<std::string>& felder) {
  if (j.is_object()) {
    for (const auto& f : felder) j.erase(f);
    for (auto& [k, v] : j.items()) ohne(v, felder);
  } else if (j.is_array()) {
    for (auto& v : j) ohne(v, felder);
  }
}

}  // namespace

bool FakeMod::beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                          const std::string& nutzer, bool moderator, Dateibaum& baum) {
  // On false res is untouched, so the caller can still answer the route itself.
  if (!route.starts_with("mod/")) return false;
  Antwort a;
  if (!moderator) {
    a = fehler(403, "Nur für Moderatoren.");
  } else if (req.method != "GET" && req.method != "POST") {
    a = falsche_methode();
  } else {
    Json koerper = nullptr;
    if (req.method == "POST") {
      // With exceptions off, a malformed body comes back as "discarded" and is turned into null.
      // Handlers that check the body with felder then answer 400, while actions that need no body,
      // such as "annehmen", are not disturbed by it.
      koerper = Json::parse(req.body, nullptr, false);
      if (koerper.is_discarded()) koerper = nullptr;
    }
    std::lock_guard lock(mutex_);
    a = antworten(route.substr(4), req.method, koerper, nutzer, baum);
    // The lookup needs the exact route without "mod/": an entry for "auftraege" leaves
    // "auftraege/auftrag-1" alone. Error replies from antworten are stripped too, but not the 403
    // and 405 above.
    if (auto it = weglassen_.find(route.substr(4)); it != weglassen_.end()) ohne(a.wert, it->second);
  }
  res.status = a.status;
  res.set_content(a.wert.dump(), "application/json");
  return true;
}

FakeMod::Antwort FakeMod::antworten(const std::string& route, const std::string& methode, const Json& k,
                                    const std::string& nutzer, Dateibaum& baum) {
  const auto s = segmente(route);
  const std::string& erstes = s[0];
  if (erstes == "auftraege") return auftraege(s, methode, k, nutzer, baum);
  if (erstes == "chat") return chat(s, methode, k, nutzer);
  if (erstes == "protokoll" || erstes == "neuheiten") return protokoll_neuheiten(s, methode);
  if (erstes == "zwischenspeicher") return zwischenspeicher(s, methode, k);
  if (erstes == "usenet") return usenet(s, methode, k, baum);
  // A bare "hoster" has no second segment to choose by and falls through to the 404.
  if (erstes == "hoster" && s.size() >= 2) {
    static const std::set<std::string> suche = {"suche", "seiten", "titel", "holen", "raetsel"};
    static const std::set<std::string> captcha = {"captchas", "captcha"};
    if (suche.contains(s[1])) return link_suche(s, methode, k);
    if (captcha.contains(s[1])) return captchas(s, methode, k);
    return hoster(s, methode, k);
  }
  return fehler(404, "Unbekannte Route.");
}

void FakeMod::felder_weglassen(const std::string& route, std::vector<std::string> felder) {
  std::lock_guard lock(mutex_);
  // Stored without the prefix, because beantworten looks up route.substr(4). A later call for the
  // same route replaces the earlier list, and an empty list restores full answers.
  std::string r = route.starts_with("mod/") ? route.substr(4) : route;
  if (felder.empty()) weglassen_.erase(r);
  else weglassen_[r] = std::move(felder);
}

// Takes no lock: the caller must already hold mutex_, as the handlers do through beantworten.
void FakeMod::protokollieren(const std::string& benutzer, const std::string& text) {
  protokoll_.push_back(Json{{"zeit", jetzt_iso()}, {"benutzer", benutzer}, {"text", text}});
}

void FakeMod::beispiele_anlegen() {
  chat_schreiben("mara", "Morgen wird der Zwischenspeicher geleert – bitte fertige Downloads vorher übertragen.");
  chat_schreiben("jonas", "Die neue Staffel liegt unter /Serien, der Plan wartet auf Prüfung.");
  usenet_auftrag("Beispielfilm.2024.German.1080p", "Downloading");
  usenet_auftrag("Hoerbuch.Beispiel.2023", "Queued");
  usenet_auftrag("Doku.Berge.2022.German", "Completed");
  hoster_konto("rapidgator.example", true);
  hoster_konto("ddownload.example", false);
  captcha_anlegen("bild", "rapidgator.example", "Beispiel.S01E01.mkv", 25 * 60);
  // Locked only from here on, since chat_schreiben above takes the same mutex and would deadlock.
  // The direct writes below need the lock. Calling this method twice appends the log entries again
  // but replaces neuheiten_.
  std::lock_guard lock(mutex_);
  protokollieren("mara", "Ordner /Filme/Alt in den Papierkorb verschoben");
  protokollieren("jonas", "Umbenennungs-Plan für /Serien angenommen");
  neuheiten_ = Json{{"lauf", jetzt_iso(-3 * 3600)},
                    {"eintraege", Json::array({
                                      Json{{"titel", "Beispielserie"}, {"art", "staffel"}, {"staffel", 3}, {"status", "erhaeltlich"},
                                           {"datum", "2026-11-02"}, {"anime", false}},
                                      Json{{"titel", "Kirschblüten-Saga"}, {"art", "staffel"}, {"staffel", 2}, {"status", "angekuendigt"},
                                           {"datum", nullptr}, {"anime", true}},
                                      Json{{"titel", "Der Bergfilm"}, {"art", "film"}, {"staffel", nullptr}, {"status", "kino"},
                                           {"datum", "2026-12-01"}, {"anime", false}},
                                  })},
                    {"bericht", "Neue Staffeln: Beispielserie S03\nFilme: Der Bergfilm (im Kino)\n"},
                    {"inventar", "Beispielserie: S01–S02\nDer Bergfilm: fehlt\n"}};
  Paket p = paket_pruefen("Beispielpaket", {"https://rapidgator.example/file/a.part1.rar", "https://rapidgator.example/file/a.part2.rar"});
  p.status = "laeuft";
  pakete_.push_back(p);
}

std::vector<std::string> FakeMod::protokoll() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& p : protokoll_) out.push_back(p["benutzer"].get<std::string>() + ": " + p["text"].get<std::string>());
  return out;
}

}  // namespace kvfake
