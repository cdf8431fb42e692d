// The administration routes of the fake: the dispatch by area, the setters
// tests use, and the sample data of the demo account.
#include "fake_admin.hpp"

#include <httplib.h>

#include "fake_admin_intern.hpp"
#include "fake_antworten.hpp"

namespace kvfake {

using namespace admin_intern;

// Each switch needs its record here, because schalter() answers a null value for a feature that
// has none.
FakeAdmin::FakeAdmin() {
  for (const char* f : {"hilfe", "ssh", "player", "software", "backup", "integrationen", "mail", "bruecke", "ct"})
    schalter_[f] = Geordnet{{"modus", "aus"}};
  schalter_["hilfe"]["quick_support"] = false;
  schalter_["ki"] = Geordnet{{"modus", "aus"},
                             {"name", "Kora"},
                             {"nachrichten_pro_tag", 100},
                             {"tokens_pro_tag", 200000},
                             {"gateway", "https://ki.korvane.ch/"}};
}

FakeAdmin::Antwort FakeAdmin::fehler(int status, const std::string& text) { return {status, Geordnet{{"fehler", text}}}; }
FakeAdmin::Antwort FakeAdmin::meldung(const std::string& text) { return {200, Geordnet{{"meldung", text}}}; }

// A counter in place of a real clock: each call moves it on by one minute, the first giving minute
// 60 and the second 61, so times taken one after the other always rise. It changes uhr_, so the
// caller must hold the lock.
std::string FakeAdmin::zeit_jetzt() { return zeit_nach(60 + uhr_++); }

// Expects the lock to be held; the public protokoll() takes it first. A kind not seen before gets
// its list on first use.
void FakeAdmin::protokoll_intern(const std::string& art, const std::string& benutzer, const std::string& text) {
  protokolle_[art].push_back(Geordnet{{"zeit", zeit_jetzt()}, {"benutzer", benutzer}, {"text", text}});
}

// The number is the count of events so far plus one, so the first is 1. This holds as long as
// events are only appended and never removed. The session need not be in sitzungen_ yet.
int FakeAdmin::ereignis_intern(HilfeSitzung& s, const std::string& art, const std::string& text) {
  const int nr = static_cast<int>(s.ereignisse.size()) + 1;
  s.ereignisse.push_back({nr, zeit_jetzt(), art, text});
  return nr;
}

void FakeAdmin::nutzer_setzen(AdminNutzer n) {
  std::lock_guard lock(mutex_);
  // An existing user of that name is replaced whole. The key is looked up before the assignment
  // empties n, as std::move itself moves nothing.
  nutzer_[n.name] = std::move(n);
}

// Hands out a copy, so the caller keeps no reference into the map once the lock is released.
std::optional<AdminNutzer> FakeAdmin::nutzer(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = nutzer_.find(name);
  if (it == nutzer_.end()) return std::nullopt;
  return it->second;
}

void FakeAdmin::ip_sperren(const std::string& ip, int fehlversuche, const std::string& bis) {
  std::lock_guard lock(mutex_);
  // Not checked for duplicates: blocking the same address twice gives two entries.
  ips_.push_back({ip, bis, fehlversuche});
}

std::string FakeAdmin::support_anfrage(const std::string& name, const std::string& nachricht) {
  std::lock_guard lock(mutex_);
  support_.push_back({hex_zufall(8), name, nachricht, zeit_jetzt()});
  return support_.back().id;
}

void FakeAdmin::protokoll(const std::string& art, const std::string& benutzer, const std::string& text) {
  std::lock_guard lock(mutex_);
  protokoll_intern(art, benutzer, text);
}

std::string FakeAdmin::hilfe_sitzung(const std::string& helfer, const std::string& nutzer) {
  std::lock_guard lock(mutex_);
  HilfeSitzung s{"s" + hex_zufall(8), helfer, nutzer, zeit_jetzt(), std::nullopt, {}};
  // Written before the session enters the list. Its time is one minute after beginn, which has
  // already drawn a value from the clock.
  ereignis_intern(s, "beginn", helfer + " hilft " + nutzer);
  sitzungen_.push_back(std::move(s));
  return sitzungen_.back().id;
}

// A session that is over still takes events; only an unknown id gives 0.
int FakeAdmin::hilfe_ereignis(const std::string& sitzung, const std::string& art, const std::string& text) {
  std::lock_guard lock(mutex_);
  for (auto& s : sitzungen_)
    if (s.id == sitzung) return ereignis_intern(s, art, text);
  return 0;
}

std::optional<HilfeSitzung> FakeAdmin::sitzung(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& s : sitzungen_)
    if (s.id == id) return s;
  return std::nullopt;
}

bool FakeAdmin::hilfe_sitzung_beenden(const std::string& id, const std::string& text) {
  std::lock_guard lock(mutex_);
  for (auto& s : sitzungen_)
    if (s.id == id && !s.ende) {
      ereignis_intern(s, "beendet", text);
      s.ende = zeit_jetzt();
      return true;
    }
  return false;
}

std::string FakeAdmin::hilfe_meldung(const std::string& von, const std::string& ueber, const std::string& sitzung,
                                     const std::string& text) {
  std::lock_guard lock(mutex_);
  meldungen_.push_back({hex_zufall(8), von, ueber, sitzung, text, zeit_jetzt()});
  return meldungen_.back().id;
}

void FakeAdmin::ki_verbrauch(KiVerbrauch v) {
  std::lock_guard lock(mutex_);
  verbrauch_.push_back(std::move(v));
}

nlohmann::ordered_json FakeAdmin::schalter(const std::string& feature) const {
  std::lock_guard lock(mutex_);
  auto it = schalter_.find(feature);
  return it == schalter_.end() ? Geordnet() : it->second;
}

void FakeAdmin::felder_weglassen(std::set<std::string> namen) {
  std::lock_guard lock(mutex_);
  weglassen_ = std::move(namen);
}

// Works on its own copy, so the stored records keep their members. The names are removed at every
// depth: with "name" left out, [{"name": "bert", "aktiv": true}] becomes [{"aktiv": true}].
nlohmann::ordered_json FakeAdmin::ohne_weggelassene(nlohmann::ordered_json j) const {
  if (weglassen_.empty()) return j;
  if (j.is_object()) {
    for (const auto& w : weglassen_) j.erase(w);
    for (auto& [k, v] : j.items()) v = ohne_weggelassene(v);
  } else if (j.is_array()) {
    for (auto& v : j) v = ohne_weggelassene(v);
  }
  return j;
}

void FakeAdmin::beispiel_einrichten(const std::string& admin) {
  // One GiB as a 64-bit value, since 50 * G (53687091200) would not fit a 32-bit int.
  const auto G = std::int64_t{1} << 30;
  nutzer_setzen({admin, "jellyfin", true, true, true, true, true, 2, 50 * G, true, 7 * G, zeit_nach(0), {"Familie", "Admins"}, ""});
  nutzer_setzen({"bert", "jellyfin", true, false, false, true, true, 1, 10 * G, false, 3 * G, zeit_nach(-600), {"Familie"}, "alt"});
  nutzer_setzen({"carla.m", "lokal", true, false, false, false, false, 0, 5 * G, true, 1200 * (1 << 20), std::nullopt, {}, "alt"});
  nutzer_setzen({"dora", "jellyfin", false, false, true, true, true, 3, 10 * G, false, 9 * G, zeit_nach(-3000), {"Moderation"}, "alt"});
  ip_sperren("203.0.113.7", 12, zeit_nach(120));
  ip_sperren("2001:db8::42", 8, zeit_nach(90));
  support_anfrage("bert", "Passwort vergessen – erreichbar unter 079 000 00 00");
  support_anfrage("<b>unbekannt</b>", "Bitte zurückrufen: <a href=\"https://example.org\">hier</a>");
  protokoll("admin", admin, "Speichergrenze von carla.m auf 5 GB gesetzt");
  protokoll("konten", "bert", "Persönlicher Bereich zu 30 % belegt");
  protokoll("anmeldung", "bert", "Anmeldung von 198.51.100.4");
  protokoll("uploads", "dora", "Upload „Ferien.mp4“ (1.2 GB)");
  protokoll("viren", "system", "Fund in /Upload/setup.exe: Eicar-Test-Signature");
  protokoll("moderation", "dora", "Auftrag für /Serien/Beispiel angenommen");
  protokoll("hilfe", admin, "Sitzung mit bert beendet");
  protokoll("ki", "bert", "Tageslimit erreicht");
  const std::string s = hilfe_sitzung(admin, "bert");
  hilfe_ereignis(s, "steuerung", "bert erlaubt die Steuerung");
  hilfe_meldung("bert", "dora", s, "Hat ohne Frage die Maus bewegt.");
  ki_verbrauch({"2026-11", admin, 420, 1'250'000});
  ki_verbrauch({"2026-11", "bert", 95, 48'000});
  ki_verbrauch({"2026-12", "bert", 12, 15'300'000});
  // Taken only now: the setters above lock the same non-recursive mutex themselves, so holding it
  // earlier would block on the first of them.
  std::lock_guard lock(mutex_);
  hoster_.push_back({"1001", "rapidgator.net", "korvane-rg", "rg-geheim", true});
  usenet_.push_back({"haupt", "news.example.net", "korvane", "nn-geheim", 563, 20, 0, true, true});
  usenet_.push_back({"reserve-1", "block.example.org", "korvane2", "nn-geheim2", 563, 8, 1, true, false});
  prowlarr_.push_back({"7", "NZBgeek", "nzbgeek", "", "pk-geheim"});
  einzel_indexer_ = Indexer{"", "Alter Indexer", "", "https://indexer.example.net/api", "ix-geheim"};
}

// False means the route belongs to someone else and res is untouched. Once the prefix matches, the
// answer is given here, be it 403 or 404.
bool FakeAdmin::beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                            const std::string& wer, bool ist_admin) {
  const auto teile = admin_segmente(route);
  const bool konten = teile.size() >= 2 && teile[0] == "mod" && teile[1] == "konten";
  if (!konten && (teile.size() < 2 || teile[0] != "admin")) return false;
  // Drops the leading "mod", so mod/konten/hoster reaches konten_route as konten, hoster.
  const auto geteilt = konten ? std::vector<std::string>(teile.begin() + 1, teile.end()) : teile;
  if (!ist_admin) return fehler_geordnet(res, 403, "Nur für Admins."), true;
  // An empty POST body counts as {}. Malformed JSON does not throw but gives a discarded value,
  // which the route functions receive as it is.
  const Json koerper = req.method == "POST" ? Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false) : Json::object();
  // Held until the answer is written, so the route functions must use the _intern helpers and not
  // the public setters, which would lock again.
  std::lock_guard lock(mutex_);
  std::optional<Antwort> a;
  if (konten) a = konten_route(geteilt, req.method, koerper, wer);
  else if (teile[1] == "nutzer") a = nutzer_route(teile, req.method, koerper, wer);
  else if (teile[1] == "ips") a = ips_route(teile, req.method, wer);
  else if (teile[1] == "support") a = support_route(teile, req.method, wer);
  else if (teile[1] == "protokoll") a = protokoll_route(teile, req.method);
  else if (teile[1] == "ki" && teile.size() >= 3 && teile[2] == "export") a = ki_export_route(teile, req.method);
  else if (teile[1] == "hilfe" && teile.size() > 2) a = hilfe_route(teile, req.method, wer);
  else a = schalter_route(teile, req.method, koerper, wer);
  if (!a) a = fehler(404, "Unbekannte Route.");
  // Members are left out of successful answers only, so an error keeps its "fehler" text even when
  // that name is on the list.
  geordnet_antworten(res, a->status, a->status < 300 ? ohne_weggelassene(a->wert) : a->wert);
  return true;
}

}  // namespace kvfake
