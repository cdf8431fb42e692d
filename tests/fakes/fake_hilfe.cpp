// The users' remote-help routes of the fake: requests, sessions, the long
// poll with its numbered events, signals, control, reports, quick-support
// links and the one-time code for the web help page.
#include "fake_hilfe.hpp"

#include <httplib.h>

#include <algorithm>
#include <ctime>

#include "fake_admin.hpp"
#include "fake_admin_intern.hpp"
#include "fake_antworten.hpp"

namespace kvfake {

using namespace admin_intern;

namespace {

std::int64_t jetzt() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Turns n random bytes, read as two hex digits each, into n characters. The set has 57 characters
// and leaves out I, O, l, 0 and 1; sizeof z - 1 drops the terminating zero. Example: "ff" is 255,
// 255 % 57 is 27, which gives "d".
std::string code_zufall(std::size_t n) {
  static constexpr char z[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string hex = hex_zufall(n), out;
  for (std::size_t i = 0; i < n; ++i) out += z[std::stoi(hex.substr(2 * i, 2), nullptr, 16) % (sizeof z - 1)];
  return out;
}

}  // namespace

// Registers an account or replaces the settings of an existing one. Its events, block list, links
// and reachability stay as they are.
void FakeHilfe::konto(const std::string& name, HilfeKonto k) {
  std::lock_guard lock(mutex_);
  konten_[name].konto = std::move(k);
}

// Takes effect for polls that start afterwards; a poll already held has computed its deadline.
void FakeHilfe::halten(std::chrono::milliseconds d) {
  std::lock_guard lock(mutex_);
  halten_ = d;
}

void FakeHilfe::nochmal_s(std::optional<int> s) {
  std::lock_guard lock(mutex_);
  nochmal_s_ = s;
}

void FakeHilfe::ice_servers(nlohmann::ordered_json server) {
  std::lock_guard lock(mutex_);
  ice_ = std::move(server);
}

// Read when a request is created; requests already waiting keep their expiry time.
void FakeHilfe::gueltig_s(int s) {
  std::lock_guard lock(mutex_);
  gueltig_s_ = s;
}

void FakeHilfe::web_code_antwort(std::optional<std::string> koerper) {
  std::lock_guard lock(mutex_);
  web_code_antwort_ = std::move(koerper);
}

// The event is stored unchecked. A name not registered before gets an entry with default settings,
// because ereignis_intern looks it up with operator[].
int FakeHilfe::einspeisen(const std::string& an, nlohmann::ordered_json ereignis) {
  std::lock_guard lock(mutex_);
  return ereignis_intern(an, std::move(ereignis));
}

// Looks up with find so that asking does not register the name. The result is a copy, so the
// caller can read it while new events arrive.
std::vector<nlohmann::ordered_json> FakeHilfe::ereignisse(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = konten_.find(name);
  return it == konten_.end() ? std::vector<nlohmann::ordered_json>{} : it->second.ereignisse;
}

std::vector<std::string> FakeHilfe::web_codes() const {
  std::lock_guard lock(mutex_);
  return web_codes_;
}

std::vector<std::string> FakeHilfe::diagnosen(const std::string& sitzung) const {
  std::lock_guard lock(mutex_);
  auto it = diagnosen_.find(sitzung);
  return it == diagnosen_.end() ? std::vector<std::string>{} : it->second;
}

// The flag is set under the mutex, so a poll that has just checked it cannot miss the wake-up. It
// is not reset here: polls that come later return at once too.
void FakeHilfe::anhalten() {
  {
    std::lock_guard lock(mutex_);
    angehalten_ = true;
  }
  cv_.notify_all();
}

// The caller must hold mutex_. An event's number is the list size after the append, so numbering
// starts at 1 and a client can send the last "nr" it got as its next "nach". Entries must not be
// removed, or the numbers would shift. One condition variable serves the accounts together; each
// woken poll checks its own list again.
int FakeHilfe::ereignis_intern(const std::string& an, nlohmann::ordered_json e) {
  auto& liste = konten_[an].ereignisse;
  liste.push_back(std::move(e));
  cv_.notify_all();
  return static_cast<int>(liste.size());
}

// Requests past their time are answered "abgelaufen"; sessions an admin
// ended tell both sides.
void FakeHilfe::ablaeufe_pruefen() {
  // The caller must hold mutex_. Closing the request before the events go out makes sure that an
  // expiry is reported once. With 60 s of validity, a request made at second 1000 expires from
  // second 1060 on.
  for (auto& a : anfragen_)
    if (a.offen && jetzt() >= a.ablauf) {
      a.offen = false;
      ereignis_intern(a.von, {{"typ", "antwort"}, {"anfrage", a.id}, {"angenommen", false}, {"sitzung", nullptr}, {"grund", "abgelaufen"}});
      ereignis_intern(a.an, {{"typ", "anfrage_weg"}, {"anfrage", a.id}});
    }
  for (auto& s : sitzungen_)
    if (!s.ende) {
      // The end is noticed by asking the administration about each session still open here. Both
      // sides get the event, since neither of them ended the session.
      auto a = admin_.sitzung(s.id);
      if (a && a->ende) sitzung_beenden(s, "Admin", "beendet", true);
    }
}

// Finds a session only for one of its two sides; an outsider gets nullptr, just as for an unknown
// id. Ended sessions are found as well, so callers that need a running one must check ende. The
// pointer is valid until the next push_back on sitzungen_.
FakeHilfe::Sitzung* FakeHilfe::sitzung_von(const std::string& id, const std::string& wer) {
  for (auto& s : sitzungen_)
    if (s.id == id && (s.teilend == wer || s.zusehend == wer)) return &s;
  return nullptr;
}

// Goes by the local ende flag, so an end set by an admin counts here only after ablaeufe_pruefen
// has carried it over.
std::optional<std::string> FakeHilfe::in_sitzung(const std::string& name) const {
  for (const auto& s : sitzungen_)
    if (!s.ende && (s.teilend == name || s.zusehend == name)) return s.id;
  return std::nullopt;
}

// Ends the session here and in the administration and stamps "letzte" for both sides. With beide
// false, the side named in durch gets no event, as it has the reply to its own request. Setting
// ende first keeps ablaeufe_pruefen from handling this session again.
void FakeHilfe::sitzung_beenden(Sitzung& s, const std::string& durch, const std::string& grund, bool beide) {
  s.ende = true;
  admin_.hilfe_sitzung_beenden(s.id, "von " + durch + " beendet");
  const nlohmann::ordered_json e{{"typ", "ende"}, {"sitzung", s.id}, {"durch", durch}, {"grund", grund}};
  for (const auto* seite : {&s.teilend, &s.zusehend}) {
    konten_[*seite].letzte = jetzt();
    if (beide || *seite != durch) ereignis_intern(*seite, e);
  }
}

// The lock must be held on entry. It is passed in so that the wait can release it; otherwise a
// held poll would block the very requests that produce its events.
FakeHilfe::Antwort FakeHilfe::warten(const nlohmann::json& b, const std::string& wer, std::unique_lock<std::mutex>& lock) {
  auto nach = feld_ganz(b, "nach");
  if (!nach || *nach < 0) return {400, Geordnet{{"fehler", "nach fehlt."}}};
  const auto frist = std::chrono::steady_clock::now() + halten_;
  for (;;) {
    ablaeufe_pruefen();
    const auto& liste = konten_[wer].ereignisse;
    // Stops on news, on shutdown or at the deadline. The test comes before the wait, so events
    // already queued are answered without delay. A "nach" beyond the list size is held like one
    // without news.
    if (static_cast<long long>(liste.size()) > *nach || angehalten_ || std::chrono::steady_clock::now() >= frist) break;
    // Woken by a new event; the short step notices expiries and an admin's end.
    cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(frist - std::chrono::steady_clock::now(),
                                                                     std::chrono::milliseconds(100)));
  }
  const auto& liste = konten_[wer].ereignisse;
  Geordnet neu = Geordnet::array();
  // "nach" counts events already seen, so it is also the index of the first new one. With five
  // events and "nach" 3, indices 3 and 4 go out, events 4 and 5, and "nr" is 5.
  for (std::size_t i = static_cast<std::size_t>(std::max<long long>(*nach, 0)); i < liste.size(); ++i) neu.push_back(liste[i]);
  Geordnet j{{"nr", liste.size()}, {"ereignisse", neu}};
  if (nochmal_s_) j["nochmal_s"] = *nochmal_s_;
  return {200, j};
}

// Expired and withdrawn links stay stored but are left out here. A reachability time that has
// passed, or 0 for switched off, becomes null.
FakeHilfe::Antwort FakeHilfe::status_json(const std::string& wer) {
  auto& st = konten_[wer];
  Geordnet links = Geordnet::array();
  for (const auto& q : st.qs)
    if (q.offen && q.ablauf > jetzt())
      links.push_back(Geordnet{{"id", q.id}, {"code", q.code}, {"url", q.url}, {"ablauf", q.ablauf}, {"erzeugt", q.erzeugt}});
  return {200, Geordnet{{"erlaubt", st.konto.erlaubt},
                        {"zwei_faktor_noetig", !st.konto.zwei_faktor},
                        {"erreichbar_bis", st.erreichbar_bis > jetzt() ? Geordnet(st.erreichbar_bis) : Geordnet(nullptr)},
                        {"steuerung_erlaubt", st.konto.steuerung_erlaubt},
                        {"qs_links", links},
                        {"letzte", st.letzte ? Geordnet(*st.letzte) : Geordnet(nullptr)}}};
}

FakeHilfe::Antwort FakeHilfe::anfrage_route(const std::vector<std::string>& teile, const nlohmann::json& b, const std::string& wer) {
  // Three segments create a request. With five, teile[3] is the request's id and teile[4] the
  // action.
  if (teile.size() == 3) {
    auto an = feld_text(b, "an"), art = feld_text(b, "art"), text = feld_text(b, "text");
    if (!an || !art || (*art != "ansehen" && *art != "zeigen")) return {400, Geordnet{{"fehler", "Angaben fehlen."}}};
    auto ziel = konten_.find(*an);
    // Asking oneself, an unknown or unreachable account and one that has blocked the sender get
    // the same reply, so the sender cannot tell a block from absence.
    if (*an == wer || ziel == konten_.end() || ziel->second.erreichbar_bis <= jetzt() || ziel->second.gesperrt.count(wer))
      return {404, Geordnet{{"fehler", *an + " ist nicht erreichbar."}}};
    Anfrage a{"a" + hex_zufall(8), wer, *an, *art, text.value_or(""), false, jetzt() + gueltig_s_, true};
    anfragen_.push_back(a);
    // A busy receiver does not fail the call: the sender still gets 200 with an id, and the
    // refusal comes as an event. The stored copy is closed through back(), because a is a separate
    // object.
    if (in_sitzung(*an)) {
      anfragen_.back().offen = false;
      ereignis_intern(wer, {{"typ", "antwort"}, {"anfrage", a.id}, {"angenommen", false}, {"sitzung", nullptr}, {"grund", "beschäftigt"}});
    } else {
      ereignis_intern(*an, {{"typ", "anfrage"},
                            {"anfrage", {{"id", a.id}, {"von", wer}, {"an", *an}, {"art", *art}, {"text", a.text},
                                         {"gast", false}, {"gueltig_s", gueltig_s_}}}});
    }
    return {200, Geordnet{{"id", a.id}, {"gueltig_s", gueltig_s_}}};
  }
  auto it = std::find_if(anfragen_.begin(), anfragen_.end(), [&](const Anfrage& a) { return a.id == teile[3]; });
  if (it == anfragen_.end()) return {404, Geordnet{{"fehler", "Unbekannte Anfrage."}}};
  // Covers requests that were answered, withdrawn, refused as busy or marked expired by a poll. It
  // is tested before ownership, so a stranger gets 409 here too.
  if (!it->offen) return {409, Geordnet{{"fehler", "Die Anfrage gilt nicht mehr."}}};
  if (teile[4] == "zurueckziehen") {
    if (it->von != wer) return {403, Geordnet{{"fehler", "Nicht deine Anfrage."}}};
    it->offen = false;
    ereignis_intern(it->an, {{"typ", "anfrage_weg"}, {"anfrage", it->id}});
    return {200, Geordnet{{"meldung", "Zurückgezogen."}}};
  }
  // Any action other than "zurueckziehen" is taken as the receiver's reply.
  auto annehmen = feld_wahr(b, "annehmen");
  if (!annehmen) return {400, Geordnet{{"fehler", "annehmen fehlt."}}};
  if (it->an != wer) return {403, Geordnet{{"fehler", "Nicht deine Anfrage."}}};
  it->offen = false;
  if (!*annehmen) {
    ereignis_intern(it->von, {{"typ", "antwort"}, {"anfrage", it->id}, {"angenommen", false}, {"sitzung", nullptr}, {"grund", "abgelehnt"}});
    return {200, Geordnet{{"meldung", "Abgelehnt."}}};
  }
  // "ansehen": the sender watches the receiver's screen; "zeigen": the sender shares.
  const std::string teilend = it->art == "ansehen" ? it->an : it->von;
  const std::string zusehend = it->art == "ansehen" ? it->von : it->an;
  // The id comes from the administration, which is what lets ablaeufe_pruefen find the same
  // session there later. The watching side is passed first, the sharing side second.
  Sitzung s{admin_.hilfe_sitzung(zusehend, teilend), teilend, zusehend, false};
  sitzungen_.push_back(s);
  // Describes the session as one side sees it. If anna watches ben, anna's view has partner ben
  // and role "zusehend", ben's has partner anna and role "teilend".
  auto sicht = [&](const std::string& fuer) {
    return Geordnet{{"id", s.id}, {"partner", fuer == teilend ? zusehend : teilend}, {"rolle", fuer == teilend ? "teilend" : "zusehend"}};
  };
  // The sender gets two events, the "antwort" first and then the "sitzung"; the receiver gets just
  // the latter.
  ereignis_intern(it->von, {{"typ", "antwort"}, {"anfrage", it->id}, {"angenommen", true}, {"sitzung", sicht(it->von)}, {"grund", nullptr}});
  for (const auto& seite : {it->von, it->an}) ereignis_intern(seite, {{"typ", "sitzung"}, {"sitzung", sicht(seite)}});
  return {200, Geordnet{{"meldung", "Angenommen."}, {"sitzung", s.id}}};
}

FakeHilfe::Antwort FakeHilfe::sitzung_route(const std::vector<std::string>& teile, const std::string& methode,
                                            const nlohmann::json& b, const std::string& wer) {
  // Strangers to the session get the same 404 as for an unknown id.
  Sitzung* s = sitzung_von(teile[3], wer);
  if (!s) return {404, Geordnet{{"fehler", "Unbekannte Sitzung."}}};
  const std::string& was = teile[4];
  // Answered before the check for an ended session, so the servers can still be read after the
  // end.
  if (was == "turn" && methode == "GET") return {200, Geordnet{{"ice_servers", ice_}}};
  if (methode != "POST") return {405, Geordnet{{"fehler", "Methode nicht erlaubt."}}};
  if (s->ende) return {409, Geordnet{{"fehler", "Die Sitzung ist beendet."}}};
  const std::string andere = s->teilend == wer ? s->zusehend : s->teilend;
  if (was == "signal") {
    auto typ = feld_text(b, "typ");
    static const std::set<std::string> arten{"offer", "answer", "ice", "neustart"};
    // The content of "daten" is not looked at, but the member must be there, since it is read and
    // relayed below.
    if (!typ || !arten.count(*typ) || !b.contains("daten")) return {400, Geordnet{{"fehler", "Signal ungültig."}}};
    ereignis_intern(andere, {{"typ", "signal"}, {"sitzung", s->id}, {"signal", *typ}, {"daten", b["daten"]}});
    return {200, Geordnet{{"meldung", "Gesendet."}}};
  }
  if (was == "ende") {
    sitzung_beenden(*s, wer, feld_text(b, "grund").value_or("beendet"), false);
    return {200, Geordnet{{"meldung", "Sitzung beendet."}}};
  }
  if (was == "diag") {
    auto text = feld_text(b, "text");
    // The limit counts bytes, not characters: in UTF-8 an umlaut uses two of the 1600.
    if (!text || text->size() > 1600) return {400, Geordnet{{"fehler", "Diagnose ungültig."}}};
    diagnosen_[s->id].push_back(*text);
    return {200, Geordnet{{"meldung", "Diagnose gesendet."}}};
  }
  if (was == "steuerung") {
    auto aktion = feld_text(b, "aktion");
    const bool teilt = s->teilend == wer;
    // The watching side may only send "anfragen", the sharing side only the other three. A sharing
    // side that sends "anfragen" therefore gets 400.
    if (!aktion || !(*aktion == "anfragen" ? !teilt : (*aktion == "erlauben" || *aktion == "ablehnen" || *aktion == "entziehen") && teilt))
      return {400, Geordnet{{"fehler", "Aktion ungültig."}}};
    // Only the sharing side gets this far with "erlauben", so the right checked is that of the
    // account whose screen is shared. Refusing and withdrawing control need no such right.
    if (*aktion == "erlauben" && !konten_[wer].konto.steuerung_erlaubt)
      return {403, Geordnet{{"fehler", "Fernsteuerung ist für dein Konto nicht erlaubt."}}};
    admin_.hilfe_ereignis(s->id, "steuerung", wer + ": " + *aktion);
    ereignis_intern(andere, {{"typ", "steuerung"}, {"sitzung", s->id}, {"aktion", *aktion}, {"durch", wer}});
    return {200, Geordnet{{"meldung", "OK"}}};
  }
  return {404, Geordnet{{"fehler", "Unbekannte Route."}}};
}

// Returns nullopt for an unknown route or a method that does not fit, which the caller turns into
// 404.
std::optional<FakeHilfe::Antwort> FakeHilfe::sonstige_route(const std::string& route, const std::string& methode,
                                                            const nlohmann::json& b, const std::string& wer) {
  auto& st = konten_[wer];
  if (route == "konto/hilfe/erreichbar" && methode == "POST") {
    auto an = feld_wahr(b, "an");
    if (!an) return Antwort{400, Geordnet{{"fehler", "an fehlt."}}};
    auto minuten = feld_ganz(b, "minuten");
    if (*an && (!minuten || *minuten < 1 || *minuten > 480)) return Antwort{400, Geordnet{{"fehler", "minuten ungültig."}}};
    // Minutes are required only when switching on: 30 gives now plus 1800 s. The 0 for switching
    // off lies in the past, so the comparisons with jetzt() treat the account as unreachable.
    st.erreichbar_bis = *an ? jetzt() + *minuten * 60 : 0;
    st.notiz = feld_text(b, "notiz").value_or("");
    return status_json(wer);
  }
  if (route == "konto/hilfe/liste" && methode == "GET") {
    Geordnet liste = Geordnet::array();
    // A block hides the two accounts from each other, whichever of them set it.
    for (const auto& [name, k] : konten_)
      if (name != wer && k.erreichbar_bis > jetzt() && !k.gesperrt.count(wer) && !st.gesperrt.count(name))
        liste.push_back(Geordnet{{"name", name}, {"rolle", k.konto.rolle}, {"notiz", k.notiz}, {"in_sitzung", in_sitzung(name).has_value()},
                                 {"letzte", k.letzte ? Geordnet(*k.letzte) : Geordnet(nullptr)}});
    return Antwort{200, liste};
  }
  if (route == "konto/hilfe/turn" && methode == "GET") return Antwort{200, Geordnet{{"ice_servers", ice_}}};
  // POST changes the block list first; other methods just read it. Both answer with the resulting
  // list, and repeating a block or its removal changes nothing.
  if (route == "konto/hilfe/sperren") {
    if (methode == "POST") {
      auto name = feld_text(b, "name");
      auto an = feld_wahr(b, "an");
      if (!name || !an) return Antwort{400, Geordnet{{"fehler", "Angaben fehlen."}}};
      if (*an) st.gesperrt.insert(*name);
      else st.gesperrt.erase(*name);
    }
    Geordnet liste = Geordnet::array();
    for (const auto& n : st.gesperrt) liste.push_back(Geordnet{{"name", n}});
    return Antwort{200, liste};
  }
  if (route == "konto/hilfe/melden" && methode == "POST") {
    auto sitzung = feld_text(b, "sitzung"), text = feld_text(b, "text");
    // An ended session can still be reported, as sitzung_von finds it too.
    Sitzung* s = sitzung ? sitzung_von(*sitzung, wer) : nullptr;
    if (!s || !text) return Antwort{400, Geordnet{{"fehler", "Angaben fehlen."}}};
    admin_.hilfe_meldung(wer, s->teilend == wer ? s->zusehend : s->teilend, s->id, *text);
    return Antwort{200, Geordnet{{"meldung", "Gemeldet."}}};
  }
  if (route == "konto/hilfe/qs/link" && methode == "POST") {
    if (!st.konto.zwei_faktor) return Antwort{403, Geordnet{{"fehler", "2-Faktor-Anmeldung für die Hilfe nötig."}}};
    // The link expires after 3600 s. Its address is filled in afterwards because it contains the
    // code just drawn.
    QsLink q{hex_zufall(4), code_zufall(12), "", jetzt() + 3600, jetzt(), true};
    q.url = "https://korvane.example/qs/#" + q.code;
    st.qs.push_back(q);
    return Antwort{200, Geordnet{{"id", q.id}, {"code", q.code}, {"url", q.url}, {"ablauf", q.ablauf}}};
  }
  if (route == "konto/hilfe/qs/links" && methode == "GET") return Antwort{200, status_json(wer).wert["qs_links"]};
  return std::nullopt;
}

// False leaves the response untouched, for a foreign route or an unregistered account. The mutex
// is held for the whole request, and the helpers called from here rely on that; only warten gives
// it up while waiting.
bool FakeHilfe::beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res, const std::string& wer) {
  if (route != "konto/hilfe" && !route.starts_with("konto/hilfe/")) return false;
  std::unique_lock lock(mutex_);
  if (!konten_.count(wer)) return false;
  // An empty body counts as an empty object, so routes report their missing fields. Invalid JSON
  // gives a discarded value instead of an exception and is refused further down, after the checks
  // on the account.
  const auto b = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
  auto senden = [&](const Antwort& a) {
    res.status = a.status;
    res.set_content(a.wert.dump(), "application/json");
    return true;
  };
  // Comes before the checks on the account, so it also answers without the help right or a second
  // factor. A scripted body goes out unchanged and is not recorded in web_codes_.
  if (route == "konto/hilfe/web-code" && req.method == "POST") {
    std::string koerper;
    if (web_code_antwort_) {
      koerper = *web_code_antwort_;
    } else {
      web_codes_.push_back(code_zufall(32));
      koerper = Geordnet{{"code", web_codes_.back()}}.dump();
    }
    res.status = 200;
    res.set_content(koerper, "application/json");
    return true;
  }
  // Also comes before those checks, so that an account without the right can read that it lacks
  // it.
  if (route == "konto/hilfe" && req.method == "GET") return senden(status_json(wer));
  const auto& k = konten_[wer].konto;
  if (!k.erlaubt) return senden({403, Geordnet{{"fehler", "Die Hilfe ist für dein Konto nicht freigeschaltet."}}});
  if (!k.zwei_faktor) return senden({403, Geordnet{{"fehler", "2-Faktor-Anmeldung für die Hilfe nötig."}}});
  if (b.is_discarded()) return senden({400, Geordnet{{"fehler", "Kein JSON."}}});
  const auto teile = admin_segmente(route);
  if (route == "konto/hilfe/warten" && req.method == "POST") return senden(warten(b, wer, lock));
  // The exact segment counts protect the accesses to teile[3] and teile[4] in anfrage_route.
  if (teile.size() >= 3 && teile[2] == "anfrage" && req.method == "POST" && (teile.size() == 3 || teile.size() == 5))
    return senden(anfrage_route(teile, b, wer));
  if (teile.size() == 5 && teile[2] == "sitzung") return senden(sitzung_route(teile, req.method, b, wer));
  if (teile.size() == 6 && teile[2] == "qs" && teile[3] == "link" && teile[5] == "zurueck" && req.method == "POST") {
    // A link that was already withdrawn no longer matches and gets 404. Expiry is not checked
    // here.
    for (auto& q : konten_[wer].qs)
      if (q.id == teile[4] && q.offen) {
        q.offen = false;
        return senden({200, Geordnet{{"meldung", "Zurückgezogen."}}});
      }
    return senden({404, Geordnet{{"fehler", "Unbekannter Link."}}});
  }
  if (auto a = sonstige_route(route, req.method, b, wer)) return senden(*a);
  return senden({404, Geordnet{{"fehler", "Unbekannte Route."}}});
}

}  // namespace kvfake
