/*
 * Answers queries for the events of a period and carries out saving, deleting and replying,
 * through Microsoft Graph or CalDAV depending on the account. A query checks the age and window of
 * the cache, syncs if needed, then reads the cache again and answers from it or fetches the
 * accounts directly. A change needs an open vault, is checked, goes to the provider and is
 * followed by a sync only once the provider has accepted it. The lock on the cached data is held
 * just while reading it and released before a sync or fetch, so nothing read under it may be used
 * by reference afterwards.
 */
#include "kalender/termine.hpp"

#include "kalender/abgleich.hpp"
#include "kalender/caldav.hpp"
#include "kalender/holen.hpp"
#include "kalender/ical_lesen.hpp"
#include "kalender/ical_schreiben.hpp"
#include "kalender/zeitzone.hpp"
#include "kalender/zustand.hpp"
#include "mail/graph.hpp"
#include "mail/http_client.hpp"
#include "tresor/dienste_mail.hpp"
#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::kalender {

namespace {

using namespace std::chrono;

// Age from which the cache counts as old: 119 seconds still serve, exactly 120 already lead to a
// sync.
constexpr auto FRISCH = seconds(120);

// Reads the time of the last sync, 19 characters of date and time plus "Z", as UTC. Writing the
// parsed value back and comparing refuses texts that parse but are not in the exact form. No
// result makes the cache count as old, so a damaged value leads to a sync instead of an error.
std::optional<sys_seconds> stand_lesen(const std::optional<std::string>& stand) {
  if (!stand || stand->size() != 20 || stand->back() != 'Z') return std::nullopt;
  auto t = termin_zeit_lesen(stand->substr(0, 19));
  if (!t || zeit_text(*t) != stand->substr(0, 19)) return std::nullopt;
  return sys_seconds(t->time_since_epoch());
}

// Compares texts, which gives time order only while both sides have the same fixed-width form;
// callers therefore pass zeit_text output, not the raw arguments. An empty fensterVon means there
// is no window yet and covers nothing. The caller holds the lock.
bool abgedeckt(const Cache& c, const std::string& von, const std::string& bis) {
  return !c.fensterVon.empty() && c.fensterVon <= von && bis <= c.fensterBis;
}

// The query works on this copy after releasing the lock, when a sync may replace the cached
// accounts.
std::vector<KalenderKonto> kalenderkonten_kopieren(const std::vector<KalenderKonto>& k) { return k; }

// Whether the account goes through Microsoft Graph: by the cached account,
// else by the vault's entry.
bool konto_nutzt_graph(KalenderZustand& z, std::string_view kontoId) {
  {
    std::shared_lock lock(z.daten_lock);
    for (const auto& k : z.daten.konten)
      if (k.kontoId == kontoId) return konto_ist_graph(k.anbieterId);
  }
  // Reached without the lock, when the cache does not hold the account, for example before a first
  // sync. An account found in neither place counts as not Graph and takes the CalDAV way.
  auto konto = tresor::mail_konto_lesen(*z.tresor, kontoId);
  return konto && konto_ist_graph(konto->anbieterId);
}

// Answers both an id with "#" and an object on the server that turns out to hold a series.
ApiFehler serie_bearbeiten() {
  return ApiFehler::other("Serien-Termine bearbeitest du bei diesem Anbieter im Web-Kalender.",
                          "Edit recurring events in this provider's web calendar.");
}

// Used for both ways a conflict shows: the ETags differ before the PUT, or the server answers the
// PUT with 412.
ApiFehler anderswo_geaendert() {
  return ApiFehler::other("Der Termin wurde inzwischen anderswo geändert – bitte neu laden.",
                          "The event was changed elsewhere in the meantime – please reload.");
}

// Times after zeiten_normalisieren: the end lies after the start, and for all-day events both are
// at 00:00 with the end day not included.
struct Normalisiert {
  LokaleZeit start, ende;
};

// Repairs an end that is not after the start instead of refusing it. All-day, 10 May to 10 May
// becomes 10 May 00:00 to 11 May 00:00, and 10 May 14:00 to 12 May 09:00 becomes 10 May 00:00 to
// 12 May 00:00. Timed, 14:00 to 14:00 ends at 14:30.
std::expected<Normalisiert, ApiFehler> zeiten_normalisieren(const TerminSpeichern& t) {
  auto start = termin_zeit_lesen(t.start);
  if (!start) return std::unexpected(ApiFehler::other("Startzeit ungültig.", "Invalid start time."));
  auto ende = termin_zeit_lesen(t.ende);
  if (!ende) return std::unexpected(ApiFehler::other("Endzeit ungültig.", "Invalid end time."));
  Normalisiert n{*start, *ende};
  if (t.ganztaegig) {
    const auto tag_start = floor<days>(*start), tag_ende = floor<days>(*ende);
    n.start = LokaleZeit(tag_start);
    n.ende = tag_ende <= tag_start ? LokaleZeit(tag_start + days(1)) : LokaleZeit(tag_ende);
  } else if (*ende <= *start) {
    n.ende = *start + seconds(1800);
  }
  // Checked after the repair, because that can itself pass the limit: an all-day event on 31
  // December 9999 would end in year 10000, which no longer fits a four-digit year.
  if (year_month_day{floor<days>(n.ende)}.year() > year(9999))
    return std::unexpected(ApiFehler::other("Endzeit ungültig.", "Invalid end time."));
  return n;
}

// Creates or changes one calendar object and returns its path. A change first reads the server's
// copy, since the UID, the sequence number and the new text are all derived from it; a new event
// gets a fresh UID, which also names its file.
std::expected<std::string, ApiFehler> caldav_speichern(KalenderZustand& z, const TerminSpeichern& t,
                                                      const Normalisiert& n) {
  auto zugang = kalender_zugang(z, t.kontoId);
  if (!zugang) return std::unexpected(zugang.error());
  std::string organisator;
  // An account missing from the vault is no error here; the organiser just stays empty.
  if (auto konto = tresor::mail_konto_lesen(*z.tresor, t.kontoId)) organisator = konto->adresse;

  IcalEingabe e;
  e.titel = std::string(leerraum::unicode_trimmen(t.titel));
  e.ort = std::string(leerraum::unicode_trimmen(t.ort));
  e.beschreibung = t.beschreibung;
  e.teilnehmer = t.teilnehmer;
  e.organisator = organisator;
  e.start = n.start;
  e.ende = n.ende;
  e.ganztaegig = t.ganztaegig;
  e.erinnerungMin = t.erinnerungMin;
  const auto jetzt = floor<seconds>(z.uhr());

  std::string href, text;
  CaldavKopf kopf = {{"Content-Type", "text/calendar; charset=utf-8"}};
  // An empty id means a new event, just like a missing one.
  if (t.id && !t.id->empty()) {
    // Must come before the path check, which refuses "#" too but with a general message; this way
    // the user learns that it is a series.
    if (t.id->find('#') != std::string::npos) return std::unexpected(serie_bearbeiten());
    if (auto p = termin_kennung_pruefen(*t.id); !p) return std::unexpected(p.error());
    auto alt = caldav_http(*zugang, "GET", *t.id, {}, std::nullopt);
    if (!alt) return std::unexpected(alt.error());
    if (alt->status != 200) return std::unexpected(ApiFehler::other("CalDAV GET " + std::to_string(alt->status)));
    const auto termine = ical_lesen(alt->text);
    if (termine.empty()) return std::unexpected(ApiFehler::other("Termin nicht lesbar"));
    // An object holding a series anywhere (a rule or an override) is edited in the web calendar.
    for (const auto& termin : termine)
      if (termin.hatRegel || termin.istAusnahme) return std::unexpected(serie_bearbeiten());
    // The form's ETag is the version the user changed: another one on the
    // server means a change made elsewhere, which is not overwritten.
    if (t.etag && alt->etag && *t.etag != *alt->etag) return std::unexpected(anderswo_geaendert());
    // The UID stays, so that the server and other clients see the same event and not a second one.
    // The list was found not empty above, so front() is valid.
    e.uid = termine.front().uid;
    e.sequenz = termine.front().sequenz + 1;  // wraps to 0
    href = *t.id;
    text = ical_termin_aendern(alt->text, e, jetzt);
    // Without an ETag the change goes without a precondition.
    if (const auto& etag = t.etag ? t.etag : alt->etag) kopf.emplace_back("If-Match", *etag);
  } else {
    if (auto p = termin_kennung_pruefen(t.kalenderId); !p) return std::unexpected(p.error());
    e.uid = uid_erzeugen();
    // Calendar paths come with or without a final slash: "/k/" and "/k" both give "/k/UID.ics".
    href = t.kalenderId + (t.kalenderId.ends_with('/') ? "" : "/") + e.uid + ".ics";
    text = ical_termin_bauen(e, jetzt);
    // The server then refuses with 412 if an object already lies at this path, so creating never
    // overwrites one.
    kopf.emplace_back("If-None-Match", "*");
  }
  // For a changed event the If-Match header covers the time since the GET: if someone saves in
  // between, the server answers 412 and keeps their version.
  auto r = caldav_http(*zugang, "PUT", href, kopf, text);
  if (!r) return std::unexpected(r.error());
  if (auto b = caldav_put_bewerten(*r); !b) return std::unexpected(b.error());
  return href;
}

// The `id` of a Graph reply when it is a text.
std::string graph_id(const nlohmann::json& antwort) {
  // Both branches end in antwort.end(), so a reply that is no object is treated like one without
  // the key.
  auto it = antwort.is_object() ? antwort.find("id") : antwort.end();
  return it != antwort.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Builds the same body for creating and changing. The times come in as normalised values, because
// the texts in t may still hold an end before the start; they are local clock times, and the zone
// name beside them fixes the instant.
nlohmann::json graph_termin_koerper(const TerminSpeichern& t, LokaleZeit start, LokaleZeit ende, std::string_view zeitzone) {
  nlohmann::json teilnehmer = nlohmann::json::array();
  for (const auto& roh : t.teilnehmer) {
    // Addresses are trimmed and put in lower case; an entry without "@" is left out without an
    // error.
    const std::string adresse = utf8::klein(leerraum::unicode_trimmen(roh));
    if (adresse.find('@') != std::string::npos)
      teilnehmer.push_back({{"emailAddress", {{"address", adresse}}}, {"type", "required"}});
  }
  nlohmann::json k = {{"subject", std::string(leerraum::unicode_trimmen(t.titel))},
             {"start", {{"dateTime", zeit_text(start)}, {"timeZone", zeitzone}}},
             {"end", {{"dateTime", zeit_text(ende)}, {"timeZone", zeitzone}}},
             {"isAllDay", t.ganztaegig},
             {"location", {{"displayName", std::string(leerraum::unicode_trimmen(t.ort))}}},
             {"body", {{"contentType", "text"}, {"content", t.beschreibung}}},
             {"attendees", std::move(teilnehmer)},
             {"isReminderOn", t.erinnerungMin.has_value()}};
  // The minutes are sent only with a reminder; without one, isReminderOn is false and the key is
  // absent.
  if (t.erinnerungMin) k["reminderMinutesBeforeStart"] = *t.erinnerungMin;
  return k;
}

// Changes the event when an id is given and returns that id, else creates it in the chosen
// calendar and returns the id from the reply. An empty result still means saved: the reply just
// held no usable id.
std::expected<std::string, ApiFehler> graph_termin_speichern(KalenderZustand& z, const TerminSpeichern& t,
                                                             const nlohmann::json& koerper) {
  auto token = kalender_graph_token(z, t.kontoId);
  if (!token) return std::unexpected(token.error());
  if (t.id && !t.id->empty()) {
    auto r = mail::graph_anfrage(*token, "PATCH", "/me/events/" + mail::prozent_kodieren(*t.id), koerper);
    if (!r) return std::unexpected(r.error());
    return *t.id;
  }
  auto r = mail::graph_anfrage(*token, "POST", "/me/calendars/" + mail::prozent_kodieren(t.kalenderId) + "/events",
                               koerper);
  if (!r) return std::unexpected(r.error());
  return *r ? graph_id(**r) : std::string();
}

std::expected<void, ApiFehler> graph_termin_loeschen(KalenderZustand& z, std::string_view kontoId,
                                                     std::string_view id) {
  auto token = kalender_graph_token(z, kontoId);
  if (!token) return std::unexpected(token.error());
  auto r = mail::graph_anfrage(*token, "DELETE", "/me/events/" + mail::prozent_kodieren(id));
  if (!r) return std::unexpected(r.error());
  return {};
}

// The action becomes part of the path unencoded, so it must be one of the fixed words that
// kalender_antworten_in picks. The organiser is sent a response even when the comment is empty.
std::expected<void, ApiFehler> graph_antworten(KalenderZustand& z, std::string_view kontoId, std::string_view id,
                                               std::string_view aktion, std::string_view kommentar) {
  auto token = kalender_graph_token(z, kontoId);
  if (!token) return std::unexpected(token.error());
  auto r = mail::graph_anfrage(*token, "POST", "/me/events/" + mail::prozent_kodieren(id) + "/" + std::string(aktion),
                               nlohmann::json{{"comment", std::string(kommentar)}, {"sendResponse", true}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

std::expected<void, ApiFehler> caldav_put_bewerten(const CaldavAntwort& r) {
  if (r.status == 200 || r.status == 201 || r.status == 204) return {};
  if (r.status == 403) return std::unexpected(ApiFehler::other("Kalender ist nur lesbar.", "Calendar is read-only."));
  // This status means that If-Match or If-None-Match did not hold, so nothing was written.
  if (r.status == 412) return std::unexpected(anderswo_geaendert());
  return std::unexpected(ApiFehler::other("CalDAV PUT " + std::to_string(r.status) + " (" +
                                          std::string(utf8::kuerzen(r.text, 120)) + ")"));
}

// Keeps events that overlap the period, both borders excluded: one that ends exactly at `von` or
// starts exactly at `bis` is left out, one that began earlier and runs into the period stays. The
// texts are compared directly and need the same form.
std::vector<Termin> termine_im_fenster(const std::vector<Termin>& termine, std::string_view von, std::string_view bis) {
  std::vector<Termin> out;
  for (const auto& t : termine)
    if (t.start < bis && t.ende > von) out.push_back(termin_kopieren(t));
  return out;
}

std::expected<Json, ApiFehler> kalender_termine_abfragen(KalenderZustand& z, std::string_view von_roh,
                                                         std::string_view bis_roh, bool neuLaden) {
  auto von = termin_zeit_lesen(von_roh);
  if (!von) return std::unexpected(ApiFehler::other("von ungültig"));
  auto bis = termin_zeit_lesen(bis_roh);
  if (!bis) return std::unexpected(ApiFehler::other("bis ungültig"));
  const std::string von_text = zeit_text(*von), bis_text = zeit_text(*bis);
  // Read once, so that the sync and the choice of answer below rest on the same state of the
  // vault.
  const bool offen = tresor_offen(z);
  bool alt = true, gedeckt = false, leer = true;
  {
    std::shared_lock lock(z.daten_lock);
    const auto stand = stand_lesen(z.daten.stand);
    alt = !stand || floor<seconds>(z.uhr()) - *stand >= FRISCH;
    gedeckt = abgedeckt(z.daten, von_text, bis_text);
    leer = z.daten.konten.empty();
  }
  // A period outside the window does not cause a sync by itself while accounts are cached, as the
  // direct fetch below serves it. If the sync fails, the query fails too and does not fall back to
  // old events.
  if (offen && (alt || neuLaden || (!gedeckt && leer)))
    if (auto r = kalender_abgleichen(z); !r) return std::unexpected(r.error());

  Json antwort = Json::object();
  std::vector<KalenderKonto> konten;
  std::string zeitzone;
  {
    // Everything is read again here, since the sync may have changed the cache after the first
    // look.
    std::shared_lock lock(z.daten_lock);
    const Cache& c = z.daten;
    konten = kalenderkonten_kopieren(c.konten);
    zeitzone = c.zeitzone.empty() ? zeitzone_ermitteln() : c.zeitzone;
    // With a closed vault nothing can be fetched, so the cache answers even for a period it covers
    // partly or not at all; fensterVon and fensterBis tell the caller what it holds.
    if (abgedeckt(c, von_text, bis_text) || !offen) {
      antwort["konten"] = konten_json(konten);
      antwort["termine"] = termine_json(termine_im_fenster(c.termine, von_text, bis_text));
      antwort["stand"] = c.stand ? Json(*c.stand) : Json(nullptr);
      antwort["zeitzone"] = zeitzone;
      antwort["fensterVon"] = c.fensterVon;
      antwort["fensterBis"] = c.fensterBis;
      antwort["ausCache"] = true;
      return antwort;
    }
  }
  std::vector<Termin> termine;
  for (const auto& k : konten) {
    if (!k.unterstuetzt) continue;
    auto daten = kalender_konto_holen(z, k.kontoId, k.anbieterId, k.adresse, zeitzone, *von, *bis);
    // One account that cannot be reached does not spoil the answer; its events are simply absent.
    if (!daten) continue;
    for (auto& t : daten->termine) termine.push_back(std::move(t));
  }
  antwort["konten"] = konten_json(konten);
  antwort["termine"] = termine_json(termine);
  // No sync stands behind directly fetched events, so there is no time to report.
  antwort["stand"] = nullptr;
  antwort["zeitzone"] = zeitzone;
  antwort["fensterVon"] = von_text;
  antwort["fensterBis"] = bis_text;
  antwort["ausCache"] = false;
  return antwort;
}

std::expected<TerminSpeichern, std::string> termin_speichern_lesen(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(json::falscher_typ(v, "a map"));
  TerminSpeichern t;
  // Returns the error text, or nothing on success. The expected type follows from the target
  // field, so changing a field's type also changes what is accepted.
  auto pflicht = [&](const char* key, auto& ziel) -> std::optional<std::string> {
    using T = std::decay_t<decltype(ziel)>;
    auto it = v.find(key);
    if (it == v.end()) return std::string("missing field `") + key + "`";
    auto r = json::lesen<T>(*it);
    if (!r) return r.error();
    ziel = std::move(*r);
    return std::nullopt;
  };
  // As above for targets that are themselves optional: a missing key leaves the target empty, a
  // wrong type is still an error.
  auto optional = [&](const char* key, auto& ziel) -> std::optional<std::string> {
    using T = typename std::decay_t<decltype(ziel)>::value_type;
    auto it = v.find(key);
    if (it == v.end()) return std::nullopt;
    auto r = json::optional_lesen<T>(*it);
    if (!r) return r.error();
    ziel = std::move(*r);
    return std::nullopt;
  };
  std::optional<std::string> ort, beschreibung;
  std::optional<std::vector<std::string>> teilnehmer;
  // The list is evaluated from left to right before the loop starts, so every field is read and
  // the first error in this order is reported: with kontoId and titel both missing, the message
  // names `kontoId`.
  for (auto f : {pflicht("kontoId", t.kontoId), pflicht("kalenderId", t.kalenderId), optional("id", t.id), optional("etag", t.etag),
                 pflicht("titel", t.titel), pflicht("start", t.start), pflicht("ende", t.ende),
                 pflicht("ganztaegig", t.ganztaegig), optional("ort", ort), optional("beschreibung", beschreibung),
                 optional("erinnerungMin", t.erinnerungMin)})
    if (f) return std::unexpected(*f);
  // A missing or null list means no attendees.
  if (auto it = v.find("teilnehmer"); it != v.end() && !it->is_null()) {
    auto r = json::liste_lesen<std::string>(*it);
    if (!r) return std::unexpected(r.error());
    t.teilnehmer = std::move(*r);
  }
  t.ort = ort.value_or("");
  t.beschreibung = beschreibung.value_or("");
  return t;
}

std::expected<void, ApiFehler> termin_kennung_pruefen(std::string_view k) {
  // A path starting with "//" would be read as a host name when joined to the server's address,
  // and ".." could leave the calendar's folder. The test for ".." applies anywhere, so a name like
  // "a..b.ics" is refused as well.
  bool gut = !k.empty() && k.starts_with('/') && (k == "/" || !k.starts_with("//")) &&
             k.find("..") == std::string_view::npos && k.find('#') == std::string_view::npos;
  // Goes by whole characters, not bytes: U+0085 (bytes C2 85, value 133) is a control character
  // and refused, while "Å" (bytes C3 85, value 197) shares the byte and passes.
  for (std::size_t i = 0; gut && i < k.size();) {
    const auto c = utf8::lesen(k, i);
    if (c.wert < 32 || (c.wert >= 127 && c.wert <= 159) || leerraum::unicode(c.wert)) gut = false;
    i += c.laenge;
  }
  if (!gut)
    return std::unexpected(ApiFehler::other("Kalender: ungültige Termin-Kennung.", "Calendar: invalid event reference."));
  return {};
}

// Vault, times and title are checked before the first request, so refused input changes nothing at
// the provider.
std::expected<std::string, ApiFehler> kalender_termin_speichern_in(KalenderZustand& z, const TerminSpeichern& t) {
  if (auto p = tresor_offen_pruefen(z); !p) return std::unexpected(p.error());
  const std::string zeitzone = zeitzone_ermitteln();
  auto n = zeiten_normalisieren(t);
  if (!n) return std::unexpected(n.error());
  if (leerraum::unicode_trimmen(t.titel).empty())
    return std::unexpected(ApiFehler::other("Bitte einen Titel angeben.", "Please enter a title."));
  auto href = konto_nutzt_graph(z, t.kontoId)
                  ? graph_termin_speichern(z, t, graph_termin_koerper(t, n->start, n->ende, zeitzone))
                  : caldav_speichern(z, t, *n);
  // Graph gives an event id here and CalDAV a path; later calls for this event must pass it back
  // unchanged.
  if (!href) return href;
  (void)kalender_abgleichen(z);
  return href;
}

std::expected<void, ApiFehler> kalender_termin_loeschen_in(KalenderZustand& z, std::string_view kontoId,
                                                            std::string_view id) {
  if (auto p = tresor_offen_pruefen(z); !p) return std::unexpected(p.error());
  // Decided before the id is looked at, because the rules for "#" and paths hold for CalDAV only;
  // Graph ids are not paths.
  if (konto_nutzt_graph(z, kontoId)) {
    if (auto r = graph_termin_loeschen(z, kontoId, id); !r) return r;
    (void)kalender_abgleichen(z);
    return {};
  }
  if (id.find('#') != std::string_view::npos)
    return std::unexpected(ApiFehler::other("Serien-Termine löschst du bei diesem Anbieter im Web-Kalender.",
                                            "Delete recurring events in this provider's web calendar."));
  if (auto p = termin_kennung_pruefen(id); !p) return std::unexpected(p.error());
  auto zugang = kalender_zugang(z, kontoId);
  if (!zugang) return std::unexpected(zugang.error());
  auto r = caldav_http(*zugang, "DELETE", id, {}, std::nullopt);
  if (!r) return std::unexpected(r.error());
  // A 404 counts as success: the event is already gone, which is what the user wanted.
  if (r->status != 200 && r->status != 202 && r->status != 204 && r->status != 404)
    return std::unexpected(ApiFehler::other("CalDAV DELETE " + std::to_string(r->status)));
  (void)kalender_abgleichen(z);
  return {};
}

std::expected<void, ApiFehler> kalender_antworten_in(KalenderZustand& z, std::string_view kontoId, std::string_view id,
                                                     std::string_view antwort, std::string_view kommentar) {
  if (auto p = tresor_offen_pruefen(z); !p) return std::unexpected(p.error());
  if (!konto_nutzt_graph(z, kontoId))
    return std::unexpected(ApiFehler::other("Einladungen beantworten folgt für diesen Anbieter.",
                                            "Replying to invitations is coming for this provider."));
  // The command's word is turned into the name of the Graph action; an unknown word gives an empty
  // text and is refused before a request is sent.
  const std::string_view aktion = antwort == "annehmen"     ? "accept"
                                  : antwort == "ablehnen"   ? "decline"
                                  : antwort == "vorlaeufig" ? "tentativelyAccept"
                                                            : "";
  if (aktion.empty()) return std::unexpected(ApiFehler::other("Antwort unbekannt"));
  if (auto r = graph_antworten(z, kontoId, id, aktion, kommentar); !r) return r;
  (void)kalender_abgleichen(z);
  return {};
}

}  // namespace kv::kalender
