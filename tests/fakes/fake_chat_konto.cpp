/*
 * Keeps chat accounts and messenger links per user in memory and moves them from state to state as
 * requests come in. beantworten() takes the account routes first, then the list of links, then the
 * actions on one link: "start" creates a Vorgang, "schritt" advances it according to its art, and
 * finishing, failing, cancelling or unlinking removes it. The setters fill maps keyed by
 * messenger, which apply to all users' links. One mutex guards everything, and beantworten() holds
 * it throughout, so it must not call the public methods that lock it as well.
 */
#include "fake_chat_konto.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <algorithm>

namespace kvfake {

namespace {

using Geordnet = nlohmann::ordered_json;

// The order here is the order of "dienste" in the answer.
const char* const CK_DIENSTE[] = {"signal", "telegram"};

void ck_antworten(httplib::Response& res, int status, const Geordnet& j) {
  res.status = status;
  res.set_content(j.dump(), "application/json");
}

void ck_fehler(httplib::Response& res, int status, const std::string& text) { ck_antworten(res, status, Geordnet{{"fehler", text}}); }

// Two digits per byte, so 24 bytes make 48 digits.
std::string ck_zufall(std::size_t bytes) {
  static constexpr char z[] = "0123456789abcdef";
  std::vector<unsigned char> b(bytes);
  RAND_bytes(b.data(), static_cast<int>(bytes));
  std::string s;
  for (unsigned char c : b) s += {z[c >> 4], z[c & 15]};
  return s;
}

bool ck_chat_name(const std::string& n) {
  if (n.empty()) return false;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

bool ck_telefonnummer(const std::string& t) {
  // The size includes the plus sign, so 8 to 16 characters mean 7 to 15 digits: "+4915112" just
  // passes.
  if (!t.starts_with('+') || t.size() < 8 || t.size() > 16) return false;
  for (std::size_t i = 1; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

std::vector<std::string> ck_wege(const std::string& dienst) {
  if (dienst == "telegram") return {"qr", "telefon"};
  return {"qr"};
}

std::string ck_name_gross(const std::string& dienst) { return dienst == "telegram" ? "Telegram" : "Signal"; }

// The request's JSON object, or an empty one.
Geordnet ck_koerper(const httplib::Request& req) {
  // A missing or malformed body becomes an empty object, so the routes report it as a missing
  // field instead of throwing.
  auto j = Geordnet::parse(req.body, nullptr, false);
  return j.is_object() ? j : Geordnet::object();
}

std::optional<std::string> ck_text(const Geordnet& j, const char* name) {
  auto it = j.find(name);
  // A value of another type is treated like a missing one.
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Changes the two flags only; passwords and tokens recorded earlier stay.
void FakeChatKonto::konto_setzen(const std::string& nutzer, bool vorhanden, bool gesperrt) {
  std::lock_guard lock(mutex_);
  auto& k = konto(nutzer);
  k.vorhanden = vorhanden;
  k.gesperrt = gesperrt;
}

void FakeChatKonto::bruecke_verfuegbar(const std::string& dienst, bool ja) {
  std::lock_guard lock(mutex_);
  verfuegbar_[dienst] = ja;
}

void FakeChatKonto::zwei_schritt(const std::string& dienst, bool ja) {
  std::lock_guard lock(mutex_);
  zwei_schritt_[dienst] = ja;
}

// Used up by one step; a second call before that replaces the text.
void FakeChatKonto::bruecke_fehler(const std::string& dienst, const std::string& text) {
  std::lock_guard lock(mutex_);
  fehler_[dienst] = text;
}

std::vector<std::string> FakeChatKonto::login_tokens(const std::string& nutzer) const {
  std::lock_guard lock(mutex_);
  // find() keeps a mere query from creating an account entry, and an unknown user gives an empty
  // list.
  auto it = konten_.find(nutzer);
  return it == konten_.end() ? std::vector<std::string>{} : it->second.tokens;
}

std::vector<std::string> FakeChatKonto::passwoerter(const std::string& nutzer) const {
  std::lock_guard lock(mutex_);
  auto it = konten_.find(nutzer);
  return it == konten_.end() ? std::vector<std::string>{} : it->second.passwoerter;
}

// Creates the entry on first use, as bruecke() does; the caller must hold mutex_. References into
// a std::map survive later insertions, so beantworten() can keep them.
FakeChatKonto::Konto& FakeChatKonto::konto(const std::string& nutzer) { return konten_[nutzer]; }

FakeChatKonto::Bruecke& FakeChatKonto::bruecke(const std::string& nutzer, const std::string& dienst) {
  return bruecken_[nutzer][dienst];
}

bool FakeChatKonto::beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                                const std::string& nutzer, bool zwei_faktor) {
  if (!route.starts_with("konto/matrix") && !route.starts_with("konto/bruecke")) return false;
  std::lock_guard lock(mutex_);
  auto& k = konto(nutzer);
  const bool get = req.method == "GET", post = req.method == "POST";
  // Reads k when called, so the answer to "anlegen" shows the account as it is after the change.
  auto konto_json = [&] {
    const bool gueltig = ck_chat_name(nutzer);
    return Geordnet{{"vorhanden", k.vorhanden},
                    {"gesperrt", k.gesperrt},
                    {"name", nutzer},
                    {"name_gueltig", gueltig},
                    {"matrix_id", k.vorhanden ? Geordnet("@" + nutzer + ":" + server) : Geordnet(nullptr)}};
  };

  if (route == "konto/matrix" && get) return ck_antworten(res, 200, konto_json()), true;
  if (route == "konto/matrix/anlegen" && post) {
    auto pw = ck_text(ck_koerper(req), "passwort");
    // The order of the checks decides the error: an empty password is reported before an unusable
    // name, and that before an existing account.
    if (!pw || pw->empty()) return ck_fehler(res, 400, "Passwort fehlt."), true;
    if (!ck_chat_name(nutzer)) return ck_fehler(res, 400, "Kontoname als Chat-Name nicht möglich."), true;
    if (k.vorhanden) return ck_fehler(res, 409, "Chat-Konto besteht schon."), true;
    k.vorhanden = true;
    k.passwoerter.push_back(*pw);
    return ck_antworten(res, 200, konto_json()), true;
  }
  if (route == "konto/matrix/passwort" && post) {
    auto pw = ck_text(ck_koerper(req), "passwort");
    if (!pw || pw->empty()) return ck_fehler(res, 400, "Passwort fehlt."), true;
    if (!k.vorhanden) return ck_fehler(res, 404, "Kein Chat-Konto."), true;
    if (k.gesperrt) return ck_fehler(res, 409, "Chat-Konto gesperrt."), true;
    k.passwoerter.push_back(*pw);
    return ck_antworten(res, 200, Geordnet{{"ok", true}}), true;
  }
  if (route == "konto/matrix/anmelden" && post) {
    if (!k.vorhanden) return ck_fehler(res, 404, "Kein Chat-Konto."), true;
    if (k.gesperrt) return ck_fehler(res, 409, "Chat-Konto gesperrt."), true;
    // Stored as well as answered, so that login_tokens() returns the very token the client
    // received.
    k.tokens.push_back("kvlt_" + ck_zufall(24));
    return ck_antworten(res, 200, Geordnet{{"login_token", k.tokens.back()}}), true;
  }

  if (route == "konto/bruecke" && get) {
    Geordnet dienste = Geordnet::array();
    for (const char* d : CK_DIENSTE) {
      auto& b = bruecke(nutzer, d);
      // Without a setting the messenger is available. contains() has to come first, because
      // operator[] would insert false for a missing key.
      const bool da = !verfuegbar_.contains(d) || verfuegbar_[d];
      // Being unavailable only covers the stored status, which shows again once the messenger is
      // back.
      dienste.push_back(Geordnet{{"dienst", d},
                                 {"status", da ? b.status : "nicht_verfuegbar"},
                                 {"wege", ck_wege(d)},
                                 {"vorgang", b.vorgang ? Geordnet(b.vorgang->id) : Geordnet(nullptr)}});
    }
    return ck_antworten(res, 200, Geordnet{{"zwei_faktor", zwei_faktor}, {"dienste", dienste}}), true;
  }

  // konto/bruecke/<dienst>/<schritt>
  if (!route.starts_with("konto/bruecke/") || !post) return false;
  // "konto/bruecke/" has 14 characters, so "konto/bruecke/signal/start" leaves "signal/start",
  // which is split at its first slash.
  const std::string pfad = route.substr(14);
  const auto strich = pfad.find('/');
  if (strich == std::string::npos) return false;
  const std::string dienst = pfad.substr(0, strich), tat = pfad.substr(strich + 1);
  if (dienst != "signal" && dienst != "telegram") return ck_fehler(res, 404, "Unbekannter Dienst."), true;
  auto& b = bruecke(nutzer, dienst);
  const auto j = ck_koerper(req);
  auto schritt = [&](const Vorgang& v) {
    Geordnet s{{"id", v.id}, {"art", v.art}};
    if (v.art == "qr") {
      const std::string vorn = dienst == "telegram" ? "tg://login?token=" : "sgnl://linkdevice?uuid=";
      s["qr"] = vorn + v.id + "&n=" + std::to_string(v.runde);
    }
    return s;
  };
  // Ends the running linking, which must exist. The id is copied into the answer before reset()
  // destroys the Vorgang; references to it are invalid afterwards, so the callers return at once.
  // Any art but "fertig" leaves the link "getrennt".
  auto beenden = [&](const std::string& art, const std::optional<std::string>& text = std::nullopt) {
    Geordnet s{{"id", b.vorgang->id}, {"art", art}};
    if (text) s["fehler"] = *text;
    b.status = art == "fertig" ? "verknuepft" : "getrennt";
    b.vorgang.reset();
    return s;
  };

  if (tat == "start") {
    if (!zwei_faktor) return ck_fehler(res, 409, "Zum Verknüpfen ist die 2-Faktor-Anmeldung nötig."), true;
    if (verfuegbar_.contains(dienst) && !verfuegbar_[dienst])
      return ck_fehler(res, 409, ck_name_gross(dienst) + " ist gerade nicht verfügbar."), true;
    auto weg = ck_text(j, "weg");
    const auto wege = ck_wege(dienst);
    // The ways depend on the messenger, so "telefon" is refused for Signal.
    if (!weg || std::find(wege.begin(), wege.end(), *weg) == wege.end()) return ck_fehler(res, 400, "Unbekannter Weg."), true;
    // One counter serves all users and messengers, so no id is given twice. A second start
    // replaces the running Vorgang, and polling with the old id then gets 404.
    Vorgang v{"b" + std::to_string(++vorgaenge_), nutzer, *weg, *weg == "qr" ? "qr" : "telefon", 1};
    b.vorgang = v;
    b.status = "verbindet";
    return ck_antworten(res, 200, schritt(v)), true;
  }
  if (tat == "schritt") {
    auto id = ck_text(j, "id");
    if (!id || !b.vorgang || b.vorgang->id != *id) return ck_fehler(res, 404, "Unbekannter Vorgang."), true;
    // Comes before the normal step, so a failure that was set wins over any input. The text is
    // copied because erase() destroys it, and erasing makes the failure happen once.
    if (auto f = fehler_.find(dienst); f != fehler_.end()) {
      const std::string text = f->second;
      fehler_.erase(f);
      return ck_antworten(res, 200, beenden("fehler", text)), true;
    }
    auto& v = *b.vorgang;
    if (v.art == "qr") {
      // The start answer counts as round 1. With qr_runden = 2 the first poll shows round 2 and
      // the second one answers "fertig".
      if (v.runde >= qr_runden) return ck_antworten(res, 200, beenden("fertig")), true;
      ++v.runde;
      return ck_antworten(res, 200, schritt(v)), true;
    }
    auto eingaben = j.find("eingaben");
    // A poll without input repeats the current step and changes nothing.
    if (eingaben == j.end() || !eingaben->is_object()) return ck_antworten(res, 200, schritt(v)), true;
    // A setting from zwei_schritt() wins; otherwise the password step is on for Telegram alone.
    const bool zwei = zwei_schritt_.contains(dienst) ? zwei_schritt_[dienst] : dienst == "telegram";
    // Each accepted input moves art one step on, and the shared answer at the end then names the
    // next input wanted. A wrong input ends the linking, so the user has to start again.
    if (v.art == "telefon") {
      auto t = ck_text(*eingaben, "telefon");
      if (!t || !ck_telefonnummer(*t)) return ck_antworten(res, 200, beenden("fehler", "Telefonnummer ungültig.")), true;
      v.art = "code";
    } else if (v.art == "code") {
      auto c = ck_text(*eingaben, "code");
      if (!c || *c != code) return ck_antworten(res, 200, beenden("fehler", "Der Code ist falsch.")), true;
      if (!zwei) return ck_antworten(res, 200, beenden("fertig")), true;
      v.art = "passwort";
    } else if (v.art == "passwort") {
      auto p = ck_text(*eingaben, "passwort");
      if (!p || *p != zwei_schritt_passwort) return ck_antworten(res, 200, beenden("fehler", "Das Passwort ist falsch.")), true;
      return ck_antworten(res, 200, beenden("fertig")), true;
    }
    return ck_antworten(res, 200, schritt(v)), true;
  }
  if (tat == "abbrechen") {
    auto id = ck_text(j, "id");
    // Cancelling needs the id of the running linking, so a stale id cannot stop a newer one.
    if (!id || !b.vorgang || b.vorgang->id != *id) return ck_fehler(res, 404, "Unbekannter Vorgang."), true;
    b.vorgang.reset();
    b.status = "getrennt";
    return ck_antworten(res, 200, Geordnet{{"ok", true}}), true;
  }
  // Takes no id and also succeeds when nothing is linked; a running linking is dropped too.
  if (tat == "trennen") {
    b.vorgang.reset();
    b.status = "getrennt";
    return ck_antworten(res, 200, Geordnet{{"ok", true}}), true;
  }
  // An unknown action leaves res unset and reports the route as not handled.
  return false;
}

}  // namespace kvfake
