#include "kalender/holen.hpp"

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <pugixml.hpp>

#include "app/zustaende.hpp"
#include "kalender/abgleich.hpp"
#include "kalender/caldav.hpp"
#include "kalender/dav_xml.hpp"
#include "kalender/zeitzone.hpp"
#include "kalender/zustand.hpp"
#include "mail/graph.hpp"
#include "mail/http_client.hpp"
#include "mail/konto_finden.hpp"
#include "mail/oauth.hpp"
#include "tresor/dienste_mail.hpp"
#include "util/utf8.hpp"

namespace kv::kalender {

namespace {

using namespace std::chrono;

constexpr std::size_t BESCHREIBUNG_MAX = 2000;
constexpr int SERIE_GRENZE = 100000;  // occurrences looked at per series

std::string getrimmt(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(a, b - a + 1));
}

std::string antwortwort(std::string_view partstat) {
  if (partstat == "ACCEPTED") return "angenommen";
  if (partstat == "DECLINED") return "abgelehnt";
  if (partstat == "TENTATIVE") return "vorlaeufig";
  return "offen";
}

icaltimetype ical_zeit_von(LokaleZeit wert, bool datum) {
  const auto tag = floor<days>(wert);
  const year_month_day ymd{tag};
  icaltimetype t = icaltime_null_time();
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.is_date = datum ? 1 : 0;
  if (!datum) {
    const hh_mm_ss hms{wert - tag};
    t.hour = static_cast<int>(hms.hours().count());
    t.minute = static_cast<int>(hms.minutes().count());
    t.second = static_cast<int>(hms.seconds().count());
  }
  return t;
}

LokaleZeit lokal_von(const icaltimetype& t) {
  return LokaleZeit(local_days(year(t.year) / month(static_cast<unsigned>(t.month)) / day(static_cast<unsigned>(t.day)))) +
         hours(t.is_date ? 0 : t.hour) + minutes(t.is_date ? 0 : t.minute) + seconds(t.is_date ? 0 : t.second);
}

// A VTIMEZONE block as a libical zone; none when it does not read.
std::shared_ptr<icaltimezone> vtimezone_bauen(const std::string& vtz) {
  const std::string kal = "BEGIN:VCALENDAR\r\n" + vtz + "END:VCALENDAR\r\n";
  icalcomponent* c = icalparser_parse_string(kal.c_str());
  if (!c) return nullptr;
  icalcomponent* komp = icalcomponent_get_first_component(c, ICAL_VTIMEZONE_COMPONENT);
  if (!komp && icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) komp = c;
  std::shared_ptr<icaltimezone> tz;
  if (komp) {
    tz.reset(icaltimezone_new(), [](icaltimezone* z) { icaltimezone_free(z, 1); });
    if (!icaltimezone_set_component(tz.get(), icalcomponent_new_clone(komp))) tz.reset();
  }
  icalcomponent_free(c);
  return tz;
}

// The zones of VTIMEZONE blocks, shared by every object that sends the same
// block (a server repeats its block in each object; building one expands its
// rules from their first year, which costs far more than a conversion).
// libical guards a zone's expansion itself, as for its built-in zones.
constexpr std::size_t GETEILTE_ZONEN_MAX = 64;

std::shared_ptr<icaltimezone> vtimezone_geteilt(const std::string& vtz) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<icaltimezone>, std::less<>> zonen;
  std::lock_guard lock(mutex);
  if (auto it = zonen.find(vtz); it != zonen.end()) return it->second;
  auto zone = vtimezone_bauen(vtz);
  if (zonen.size() >= GETEILTE_ZONEN_MAX) zonen.erase(zonen.begin());  // objects holding it keep it alive
  zonen.emplace(vtz, zone);
  return zone;
}

// zone_suchen with its answers kept: a name the tz database lacks is looked
// for in it only once (a server's own zone names come with every object).
constexpr std::size_t GEMERKTE_NAMEN_MAX = 256;

icaltimezone* zone_suchen_gemerkt(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, icaltimezone*, std::less<>> namen;
  std::lock_guard lock(mutex);
  if (auto it = namen.find(name); it != namen.end()) return it->second;
  icaltimezone* zone = zone_suchen(name);  // the database's zones live as long as the process
  if (namen.size() >= GEMERKTE_NAMEN_MAX) namen.erase(namen.begin());
  namen.emplace(name, zone);
  return zone;
}

}  // namespace

ObjektZonen::ObjektZonen(const std::map<std::string, std::string>& vtimezones, _icaltimezone* lokal)
    : vtimezones_(vtimezones), lokal_(lokal) {}

ObjektZonen::~ObjektZonen() = default;

_icaltimezone* ObjektZonen::zone(const IcalZeit& z) {
  if (z.ganztag()) return nullptr;
  if (z.utc) return icaltimezone_get_utc_timezone();
  if (!z.tzid) return nullptr;
  if (auto it = gebaut_.find(*z.tzid); it != gebaut_.end()) return it->second;
  icaltimezone* zone = zone_suchen_gemerkt(*z.tzid);
  if (!zone)
    if (auto it = vtimezones_.find(*z.tzid); it != vtimezones_.end())
      if (auto gebaut = vtimezone_geteilt(it->second)) zone = gehalten_.emplace_back(std::move(gebaut)).get();
  gebaut_.emplace(*z.tzid, zone);
  return zone;
}

LokaleZeit ObjektZonen::lokal(LokaleZeit uhr, _icaltimezone* zone) const {
  if (!zone) return uhr;
  return utc_nach_lokal(lokal_nach_utc(uhr, zone, nullptr, Luecke::versatz_davor), lokal_);
}

LokaleZeit ObjektZonen::lokal(const IcalZeit& z) {
  if (z.ganztag()) return LokaleZeit(*z.datum);
  return lokal(z.wert, zone(z));
}

namespace {

// A rule's UNTIL in UTC as a clock time of the series' own start: the
// iterator compares it with occurrences in that clock (a weekly 09:00 in
// Berlin that ends at 08:00Z keeps its occurrence at 08:00Z).
void bis_in_startuhr(icalrecurrencetype& regel, const IcalZeit& beginn, ObjektZonen& zonen, _icaltimezone* lokal) {
  if (icaltime_is_null_time(regel.until) || !icaltime_is_utc(regel.until) || regel.until.is_date) return;
  const sys_seconds bis_utc(lokal_von(regel.until).time_since_epoch());
  _icaltimezone* zone = zonen.zone(beginn);
  if (beginn.ganztag() || !zone) zone = lokal;  // a date or a floating start runs on the computer's clock
  const LokaleZeit uhr = utc_nach_lokal(bis_utc, zone);
  regel.until = ical_zeit_von(beginn.ganztag() ? LokaleZeit(floor<days>(uhr)) : uhr, beginn.ganztag());
}

// The start times, in the computer's local time, of a series' occurrences
// from its RRULEs that begin before the window ends; none when no rule reads.
std::optional<std::set<LokaleZeit>> regel_zeiten(const IcalTermin& master, const IcalZeit& beginn, ObjektZonen& zonen,
                                                 _icaltimezone* lokal, LokaleZeit bis) {
  icalerror_set_errors_are_fatal(0);
  _icaltimezone* zone = zonen.zone(beginn);
  const LokaleZeit start = beginn.ganztag() ? LokaleZeit(*beginn.datum) : beginn.wert;
  std::optional<std::set<LokaleZeit>> out;
  for (const auto& text : master.regeln) {
    icalrecurrencetype regel = icalrecurrencetype_from_string(text.c_str());
    icalerror_clear_errno();
    if (regel.freq == ICAL_NO_RECURRENCE) continue;
    bis_in_startuhr(regel, beginn, zonen, lokal);
    icalrecur_iterator* it = icalrecur_iterator_new(regel, ical_zeit_von(start, beginn.ganztag()));
    if (!it) continue;
    if (!out) out.emplace();
    for (int i = 0; i < SERIE_GRENZE; ++i) {
      const icaltimetype n = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(n)) break;
      const LokaleZeit w = zonen.lokal(lokal_von(n), zone);
      if (w >= bis) break;
      out->insert(w);
    }
    icalrecur_iterator_free(it);
  }
  return out;
}

bool im_fenster(const Termin& t, const TerminKontext& k) {
  return t.start < zeit_text(k.bis) && t.ende > zeit_text(k.von);
}

using GJson = nlohmann::json;

constexpr std::string_view KALENDERLISTE =
    "/me/calendars?$select=id,name,hexColor,canEdit,isDefaultCalendar&$top=50";
constexpr std::string_view TERMIN_FELDER =
    "id,subject,start,end,isAllDay,location,bodyPreview,attendees,organizer,isOrganizer,responseStatus,"
    "reminderMinutesBeforeStart,isReminderOn,seriesMasterId,type,lastModifiedDateTime,webLink,isCancelled";
constexpr int SEITEN_MAX = 20;
constexpr std::string_view KALENDER_SCOPE =
    "https://graph.microsoft.com/Calendars.ReadWrite offline_access openid email";

// Members read leniently: the wrong type counts as missing.
std::string text_von(const GJson& o, const char* name) {
  if (!o.is_object()) return {};
  auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool wahr(const GJson& o, const char* name) {
  auto it = o.find(name);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}
const GJson* glied(const GJson& o, const char* name) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

std::string eigene_antwort(const std::string& w) {
  if (w == "accepted") return "angenommen";
  if (w == "declined") return "abgelehnt";
  if (w == "tentativelyAccepted") return "vorlaeufig";
  if (w == "notResponded") return "offen";
  return "keiner";
}
std::string teilnehmer_antwort(const std::string& w) {
  if (w == "accepted" || w == "organizer") return "angenommen";
  if (w == "declined") return "abgelehnt";
  if (w == "tentativelyAccepted") return "vorlaeufig";
  return "offen";
}

std::int64_t sekunden(system_clock::time_point t) { return floor<seconds>(t).time_since_epoch().count(); }

// The refresh token to use: one the provider rotated that still waits for
// the vault (beside the mail tokens) replaces the stored one it was issued for.
std::optional<Geheim> refresh_waehlen(KalenderZustand& z, std::string_view kontoId, const tresor::MailKonto& konto) {
  if (z.mail) {
    auto& cache = z.mail->zugang;
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.offene_refresh.find(kontoId); it != cache.offene_refresh.end()) {
      if (konto.oauthRefresh && konto.oauthRefresh->view() == it->second.alt.text()) return it->second.neu;
      cache.offene_refresh.erase(it);
    }
  }
  if (!konto.oauthRefresh) return std::nullopt;
  return Geheim(konto.oauthRefresh->view());
}

// A rotated refresh token goes to the vault; when it cannot be written now it
// waits beside the mail tokens for the next call of either.
void rotation_ablegen(KalenderZustand& z, std::string_view kontoId, const tresor::MailKonto& konto,
                      const Geheim& neu) {
  const std::string alt = konto.oauthRefresh ? std::string(konto.oauthRefresh->view()) : std::string();
  auto r = mail::refresh_token_ersetzen(*z.tresor, kontoId, alt, neu.text());
  if (!z.mail) return;
  auto& cache = z.mail->zugang;
  std::lock_guard lock(cache.mutex);
  if (r)
    cache.offene_refresh.erase(std::string(kontoId));
  else
    cache.offene_refresh.insert_or_assign(std::string(kontoId), mail::OffenerRefresh{Geheim(alt), neu});
}

}  // namespace

bool konto_ist_graph(std::string_view anbieterId) { return anbieterId == "m365" || anbieterId == "outlook"; }

LokaleZeit ical_zeit_lokal(const IcalZeit& z, const std::map<std::string, std::string>& zeitzonen,
                           _icaltimezone* lokal) {
  ObjektZonen zonen(zeitzonen, lokal);
  return zonen.lokal(z);
}

std::optional<std::vector<CaldavEintrag>> caldav_eintraege_lesen(std::string_view xml) {
  std::vector<CaldavEintrag> out;
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) return std::nullopt;
  std::vector<pugi::xml_node> antworten;
  for (auto n : doc.select_nodes("//*"))
    if (dav_lokaler_name(n.node()) == "response") antworten.push_back(n.node());
  for (const auto& r : antworten) {
    auto href_el = dav_erstes(r, "href");
    auto href = href_el ? dav_text(href_el) : std::nullopt;
    if (!href) continue;
    auto daten_el = dav_erstes(r, "calendar-data");
    auto daten = daten_el ? dav_text(daten_el) : std::nullopt;
    if (!daten || daten->find("BEGIN:VEVENT") == std::string::npos) continue;
    CaldavEintrag e{getrimmt(*href), std::move(*daten), std::nullopt};
    if (auto etag_el = dav_erstes(r, "getetag"))
      if (auto t = dav_text(etag_el); t && !getrimmt(*t).empty()) e.etag = getrimmt(*t);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Termin> caldav_termine_lesen(const TerminKontext& k, const CaldavEintrag& eintrag) {
  const IcalObjekt objekt = ical_objekt_lesen(eintrag.daten);
  const std::string eigene = utf8::klein(k.adresse);
  ObjektZonen zonen(objekt.zeitzonen, k.lokal);  // each zone of the object built once
  auto lokal = [&](const IcalZeit& z) { return zonen.lokal(z); };
  std::vector<Termin> out;
  for (const auto& it : objekt.termine) {
    if (!it.beginn) continue;
    const LokaleZeit start = lokal(*it.beginn);
    Termin t;
    t.start = zeit_text(start);
    LokaleZeit ende;
    if (it.ende)
      ende = lokal(*it.ende);
    else if (it.dauerMin)
      ende = start + minutes(*it.dauerMin);
    else
      ende = it.beginn->ganztag() ? start + days(1) : start + minutes(30);
    t.ende = zeit_text(ende);
    for (const auto& tn : it.teilnehmer)
      t.teilnehmer.push_back({tn.name, tn.adresse, antwortwort(tn.partstat), tn.rolle != "OPT-PARTICIPANT"});
    if (!it.organisator.empty() && it.organisator == eigene) {
      t.meinStatus = "organisator";
      t.istOrganisator = true;
    } else {
      t.meinStatus = "keiner";
      for (const auto& tn : t.teilnehmer)
        if (tn.adresse == eigene) {
          t.meinStatus = tn.status;
          break;
        }
    }
    if (it.istAusnahme) {
      t.id = eintrag.href + "#" + t.start;
      t.serie = Serie{eintrag.href, "instanz"};
    } else if (it.hatRegel) {
      t.id = eintrag.href;
      t.serie = Serie{eintrag.href, "master"};
    } else {
      t.id = eintrag.href;
    }
    t.kontoId = k.kontoId;
    t.kalenderId = k.kalenderId;
    t.titel = it.titel;
    t.ort = it.ort;
    t.beschreibung = std::string(utf8::kuerzen(it.beschreibung, BESCHREIBUNG_MAX));
    t.zeitzone = k.zeitzone;
    t.erinnerungMin = it.erinnerungMin;
    t.ganztaegig = it.beginn->ganztag();
    t.abgesagt = it.abgesagt;
    t.aenderung = it.geaendert;
    t.webLink = it.url;
    t.quelle = TerminQuelle::caldav;
    t.etag = eintrag.etag;

    if (!it.hatRegel || it.istAusnahme) {
      if (im_fenster(t, k)) out.push_back(std::move(t));
      continue;
    }
    // A master the server left unexpanded: its occurrences in the window
    // replace it; occurrences that an override in the object moved are left
    // to that override.
    const IcalZeit& b = *it.beginn;
    auto zeiten = regel_zeiten(it, b, zonen, k.lokal, k.bis);
    if (!zeiten) {
      out.push_back(std::move(t));  // a rule that does not read: the master as it is
      continue;
    }
    // Each start with its length: the event's, or a period's own.
    const auto dauer = ende - start;
    std::map<LokaleZeit, LokaleZeit::duration> starts;
    for (const auto& w : *zeiten) starts.emplace(w, dauer);
    for (const auto& r : it.rdaten) {
      const LokaleZeit s = lokal(r.beginn);
      starts.insert_or_assign(s, r.ende ? lokal(*r.ende) - s : r.dauerMin ? minutes(*r.dauerMin) : dauer);
    }
    for (const auto& x : it.exdaten) starts.erase(lokal(x));
    for (const auto& anderes : objekt.termine)
      if (anderes.istAusnahme && anderes.uid == it.uid && anderes.rekurrenzId) starts.erase(lokal(*anderes.rekurrenzId));
    for (const auto& [s, laenge] : starts) {
      Termin vorkommen = t;
      vorkommen.start = zeit_text(s);
      vorkommen.ende = zeit_text(s + std::max(laenge, LokaleZeit::duration::zero()));
      vorkommen.id = eintrag.href + "#" + vorkommen.start;
      vorkommen.serie = Serie{eintrag.href, "instanz"};
      if (im_fenster(vorkommen, k)) out.push_back(std::move(vorkommen));
    }
  }
  return out;
}

std::expected<KontoDaten, ApiFehler> kalender_konto_holen(KalenderZustand& z, std::string_view kontoId,
                                                          std::string_view anbieterId, std::string_view adresse,
                                                          std::string_view zeitzone, LokaleZeit von, LokaleZeit bis) {
  if (konto_ist_graph(anbieterId)) return graph_konto_holen(z, kontoId, zeitzone, von, bis);
  auto zugang = kalender_zugang(z, kontoId);
  if (!zugang) return std::unexpected(zugang.error());
  const std::string von_utc = caldav_utc_text(von), bis_utc = caldav_utc_text(bis);

  std::optional<std::string> principal;
  for (std::string_view kandidat : {"/.well-known/caldav", "/"}) {
    auto r = caldav_propfind(*zugang, kandidat, "0", PRINCIPAL_ABFRAGE);
    if (!r) {
      if (kalender_anmeldung_abgelehnt(r.error())) return std::unexpected(r.error());
      continue;
    }
    principal = caldav_href_lesen(*r, "current-user-principal");
    if (principal) break;
  }
  if (!principal)
    return std::unexpected(ApiFehler::other("Kalender-Server: Benutzer nicht gefunden (kein CalDAV?).",
                                            "Calendar server: user not found (no CalDAV?)."));
  auto home_text = caldav_propfind(*zugang, *principal, "0", HOMESET_ABFRAGE);
  if (!home_text) return std::unexpected(home_text.error());
  auto home = caldav_href_lesen(*home_text, "calendar-home-set");
  if (!home)
    return std::unexpected(ApiFehler::other("Kalender-Server: kein Kalender-Ordner gefunden.",
                                            "Calendar server: no calendar home found."));
  auto liste = caldav_propfind(*zugang, *home, "1", KALENDERLISTE_ABFRAGE);
  if (!liste) return std::unexpected(liste.error());

  KontoDaten out;
  TerminKontext k;
  k.kontoId = std::string(kontoId);
  k.adresse = std::string(adresse);
  k.zeitzone = std::string(zeitzone);
  k.von = von;
  k.bis = bis;
  k.lokal = lokale_zone();
  const auto kalender = caldav_kalender_lesen(*liste);
  for (std::size_t j = 0; j < kalender.size(); ++j) {
    const auto& c = kalender[j];
    out.kalender.push_back({c.href, k.kontoId, c.name, c.farbe, c.schreibbar, j == 0});
    std::optional<std::string> antwort;
    for (bool erweitern : {true, false}) {
      auto r = caldav_http(*zugang, "REPORT", c.href, {{"Depth", "1"}, {"Content-Type", std::string(XML_KOPF)}},
                           termin_abfrage(von_utc, bis_utc, erweitern));
      if (!r) return std::unexpected(r.error());
      if (r->status == 207) {
        antwort = std::move(r->text);
        break;
      }
      if (r->status == 401 || r->status == 403) return std::unexpected(anmeldung_abgelehnt_fehler());
      if (!erweitern) return std::unexpected(ApiFehler::other("CalDAV REPORT " + std::to_string(r->status)));
    }
    k.kalenderId = c.href;
    const auto eintraege = caldav_eintraege_lesen(*antwort);
    if (!eintraege)
      return std::unexpected(ApiFehler::other("Kalender-Server: Antwort unlesbar.", "Calendar server: answer unreadable."));
    for (const auto& e : *eintraege)
      for (auto& t : caldav_termine_lesen(k, e)) out.termine.push_back(std::move(t));
  }
  return out;
}

std::expected<void, ApiFehler> tresor_offen_pruefen(KalenderZustand& z) {
  if (tresor_offen(z)) return {};
  return std::unexpected(
      ApiFehler::other("Tresor ist gesperrt – bitte zuerst entsperren.", "Vault is locked – please unlock it first."));
}

std::expected<std::string, ApiFehler> kalender_graph_token(KalenderZustand& z, std::string_view kontoId) {
  if (auto p = tresor_offen_pruefen(z); !p) return std::unexpected(p.error());
  const std::int64_t jetzt = sekunden(z.uhr());
  {
    std::lock_guard lock(z.mutex);
    auto it = z.cache.find(std::string(kontoId));
    if (it != z.cache.end() && it->is_object() && it->value("ablauf", std::int64_t{0}) > jetzt + 30)
      return it->value("token", std::string());
  }
  auto konto = tresor::mail_konto_lesen(*z.tresor, kontoId);
  if (!konto) return std::unexpected(konto.error());
  if (!konto_ist_graph(konto->anbieterId))
    return std::unexpected(ApiFehler::other("Kalender für diesen Anbieter folgt (GMX: CalDAV, Gmail: Google-Kalender).",
                                            "Calendar for this provider is coming (GMX: CalDAV, Gmail: Google Calendar)."));
  const auto refresh = refresh_waehlen(z, kontoId, *konto);
  if (!refresh)
    return std::unexpected(ApiFehler::other("Keine Anmeldung hinterlegt – bitte neu mit dem Anbieter anmelden.",
                                            "No sign-in stored – please sign in with the provider again."));
  auto erneuert = mail::oauth_token_erneuern(*mail::oauth_anbieter(konto->anbieterId), refresh->text(), KALENDER_SCOPE);
  if (!erneuert) return std::unexpected(std::move(erneuert).error());
  if (erneuert->refresh_token) rotation_ablegen(z, kontoId, *konto, *erneuert->refresh_token);
  std::string token = erneuert->access_token.text();
  {
    std::lock_guard lock(z.mutex);
    z.cache[std::string(kontoId)] = {{"token", token},
                                     {"ablauf", jetzt + std::max<std::int64_t>(erneuert->expires_in, 60) - 60}};
  }
  return token;
}

std::string graph_zeit_lesen(const GJson& v) {
  const GJson* zeit = glied(v, "dateTime");
  if (!zeit || !zeit->is_string()) return {};
  auto t = termin_zeit_lesen(zeit->get<std::string>());
  return t ? zeit_text(*t) : std::string();
}

std::vector<Teilnehmer> graph_teilnehmer_lesen(const GJson& liste) {
  std::vector<Teilnehmer> out;
  if (!liste.is_array()) return out;
  for (const auto& e : liste) {
    const GJson* mail = glied(e, "emailAddress");
    Teilnehmer t;
    t.name = mail ? text_von(*mail, "name") : std::string();
    t.adresse = utf8::klein(mail ? text_von(*mail, "address") : std::string());
    const GJson* status = glied(e, "status");
    t.status = teilnehmer_antwort(status ? text_von(*status, "response") : std::string());
    const GJson* typ = glied(e, "type");
    t.pflicht = !typ || !typ->is_string() || typ->get<std::string>() == "required";
    if (!t.adresse.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::optional<Termin> graph_termin_lesen(const GJson& e, std::string_view kontoId, std::string_view kalenderId,
                                         std::string_view zeitzone) {
  const GJson* id = glied(e, "id");
  if (!id || !id->is_string()) return std::nullopt;
  Termin t;
  t.ganztaegig = wahr(e, "isAllDay");
  const GJson leer;
  t.start = graph_zeit_lesen(glied(e, "start") ? *glied(e, "start") : leer);
  if (t.start.empty()) return std::nullopt;
  t.ende = graph_zeit_lesen(glied(e, "end") ? *glied(e, "end") : leer);
  if (t.ende.empty()) t.ende = t.start;
  if (t.ganztaegig) {
    t.start = t.start.substr(0, 10) + "T00:00:00";
    t.ende = t.ende.substr(0, 10) + "T00:00:00";
  }
  if (const GJson* a = glied(e, "attendees"); a && a->is_array()) t.teilnehmer = graph_teilnehmer_lesen(*a);
  const std::string typ = text_von(e, "type");
  t.id = id->get<std::string>();
  if (typ == "seriesMaster")
    t.serie = Serie{t.id, "master"};
  else if (typ == "occurrence")
    t.serie = Serie{text_von(e, "seriesMasterId"), "instanz"};
  else if (typ == "exception")
    t.serie = Serie{text_von(e, "seriesMasterId"), "ausnahme"};
  if (const GJson* m = glied(e, "reminderMinutesBeforeStart"); m && wahr(e, "isReminderOn") && m->is_number_integer())
    if (m->is_number_unsigned() || m->get<std::int64_t>() >= 0)
      t.erinnerungMin = static_cast<std::uint32_t>(m->get<std::uint64_t>());
  t.istOrganisator = wahr(e, "isOrganizer");
  const GJson* antwort = glied(e, "responseStatus");
  t.meinStatus = t.istOrganisator ? "organisator" : eigene_antwort(antwort ? text_von(*antwort, "response") : "");
  t.titel = text_von(e, "subject");
  const GJson* ort = glied(e, "location");
  t.ort = ort ? text_von(*ort, "displayName") : std::string();
  t.beschreibung = text_von(e, "bodyPreview");
  t.aenderung = text_von(e, "lastModifiedDateTime");
  t.webLink = text_von(e, "webLink");
  t.abgesagt = wahr(e, "isCancelled");
  t.kontoId = std::string(kontoId);
  t.kalenderId = std::string(kalenderId);
  t.zeitzone = std::string(zeitzone);
  t.quelle = TerminQuelle::graph;
  return t;
}

std::expected<KontoDaten, ApiFehler> graph_konto_holen(KalenderZustand& z, std::string_view kontoId,
                                                       std::string_view zeitzone, LokaleZeit von, LokaleZeit bis) {
  auto token = kalender_graph_token(z, kontoId);
  if (!token) return std::unexpected(token.error());
  const std::string prefer = "outlook.timezone=\"" + std::string(zeitzone) + "\"";
  auto liste = mail::graph_anfrage(*token, "GET", KALENDERLISTE);
  if (!liste) return std::unexpected(liste.error());
  KontoDaten out;
  const GJson* werte = *liste ? glied(**liste, "value") : nullptr;
  if (!werte || !werte->is_array()) return out;
  for (const auto& k : *werte) {
    const std::string id = text_von(k, "id");
    if (id.empty()) continue;
    const std::string farbe = text_von(k, "hexColor");
    out.kalender.push_back({id, std::string(kontoId), text_von(k, "name"),
                            farbe.empty() ? std::nullopt : std::optional<std::string>(farbe), wahr(k, "canEdit"),
                            wahr(k, "isDefaultCalendar")});
  }
  // Follow-up pages only on the Graph host itself.
  const std::string folge_praefix = mail::graph_origin() + "/";
  for (const auto& kal : out.kalender) {
    std::string adresse = "/me/calendars/" + mail::prozent_kodieren(kal.id) + "/calendarView?startDateTime=" +
                          zeit_text(von) + "&endDateTime=" + zeit_text(bis) +
                          "&$top=200&$orderby=start/dateTime&$select=" + std::string(TERMIN_FELDER);
    for (int seite = 0; seite < SEITEN_MAX; ++seite) {
      auto r = mail::graph_anfrage(*token, "GET", adresse, std::nullopt, prefer);
      if (!r) return std::unexpected(r.error());
      if (!*r) break;
      if (const GJson* termine = glied(**r, "value"); termine && termine->is_array())
        for (const auto& e : *termine)
          if (auto t = graph_termin_lesen(e, kontoId, kal.id, zeitzone)) out.termine.push_back(std::move(*t));
      const std::string weiter = text_von(**r, "@odata.nextLink");
      if (!weiter.starts_with(folge_praefix)) break;
      adresse = weiter;
    }
  }
  return out;
}

}  // namespace kv::kalender
