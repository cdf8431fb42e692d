/*
 * Fetches an account's calendars and events from Microsoft Graph and maps them to the calendar's
 * records. graph_konto_holen obtains a token through kalender_graph_token, lists the calendars and
 * pages through each one's events, which graph_termin_lesen converts. Access tokens are kept per
 * account in z.cache under z.mutex, while rotated refresh tokens that could not reach the vault
 * wait in z.mail->zugang under that cache's own mutex. Unexpected JSON members become empty values
 * or drop the entry, whereas a failed request ends the fetch with its error.
 */
#include "kalender/graph_kalender.hpp"

#include <algorithm>
#include <mutex>

#include "app/zustaende.hpp"
#include "kalender/abgleich.hpp"
#include "kalender/holen.hpp"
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

using GJson = nlohmann::json;

constexpr std::string_view KALENDERLISTE =
    "/me/calendars?$select=id,name,hexColor,canEdit,isDefaultCalendar&$top=50";
constexpr std::string_view TERMIN_FELDER =
    "id,subject,start,end,isAllDay,location,bodyPreview,attendees,organizer,isOrganizer,responseStatus,"
    "reminderMinutesBeforeStart,isReminderOn,seriesMasterId,type,lastModifiedDateTime,webLink,isCancelled";
constexpr int SEITEN_MAX = 20;
// offline_access asks for a refresh token along with the access token, which keeps later renewals
// possible without a new sign-in.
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
// The pointer leads into o and is valid only as long as o lives unchanged. A member holding JSON
// null still yields a pointer, so callers check the type as well.
const GJson* glied(const GJson& o, const char* name) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

// The user's own answer: values not listed, including a missing one, become "keiner", whereas
// teilnehmer_antwort turns them into "offen".
std::string eigene_antwort(const std::string& w) {
  if (w == "accepted") return "angenommen";
  if (w == "declined") return "abgelehnt";
  if (w == "tentativelyAccepted") return "vorlaeufig";
  if (w == "notResponded") return "offen";
  return "keiner";
}
// An organizer in the attendee list counts as having accepted; graph_termin_lesen gives the user's
// own organizer role a separate status.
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
      // The waiting token is valid only while the vault still holds the one it replaced. If the
      // vault holds another by now, for instance after a new sign-in, the entry is outdated and is
      // removed.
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
  // The token the vault holds, even when the renewal ran on a waiting one. With A in the vault, B
  // waiting and C just issued, the entry becomes A to C, so refresh_waehlen still finds its match
  // against A.
  const std::string alt = konto.oauthRefresh ? std::string(konto.oauthRefresh->view()) : std::string();
  auto r = mail::refresh_token_ersetzen(*z.tresor, kontoId, alt, neu.text());
  if (!z.mail) return;
  auto& cache = z.mail->zugang;
  std::lock_guard lock(cache.mutex);
  // The waiting entry goes once the vault has the new token; otherwise the newer one takes its
  // place.
  if (r)
    cache.offene_refresh.erase(std::string(kontoId));
  else
    cache.offene_refresh.insert_or_assign(std::string(kontoId), mail::OffenerRefresh{Geheim(alt), neu});
}

}  // namespace

std::expected<void, ApiFehler> tresor_offen_pruefen(KalenderZustand& z) {
  if (tresor_offen(z)) return {};
  return std::unexpected(
      ApiFehler::other("Tresor ist gesperrt – bitte zuerst entsperren.", "Vault is locked – please unlock it first."));
}

// Answers from the cache while the token lasts, else renews it with the account's refresh token.
// The vault must be open even for a cached token, so locking it cuts off access at once.
std::expected<std::string, ApiFehler> kalender_graph_token(KalenderZustand& z, std::string_view kontoId) {
  if (auto p = tresor_offen_pruefen(z); !p) return std::unexpected(p.error());
  // Read before the renewal starts, so that a sign-out during the network request shows up as a
  // changed count further down.
  const std::uint64_t generation = z.abmeldungen.load();
  const std::int64_t jetzt = sekunden(z.uhr());
  {
    std::lock_guard lock(z.mutex);
    auto it = z.cache.find(std::string(kontoId));
    // Reuse needs more than 30 seconds of remaining time: with ablauf 1000 the token is handed out
    // at 969 but renewed at 970.
    if (it != z.cache.end() && it->is_object() && it->value("ablauf", std::int64_t{0}) > jetzt + 30)
      return it->value("token", std::string());
  }
  // z.mutex is already released here, so the vault read and the network request do not hold up
  // other users of the cache.
  auto konto = tresor::mail_konto_lesen(*z.tresor, kontoId);
  if (!konto) return std::unexpected(konto.error());
  if (!konto_ist_graph(konto->anbieterId))
    return std::unexpected(ApiFehler::other("Kalender für diesen Anbieter folgt (GMX: CalDAV, Gmail: Google-Kalender).",
                                            "Calendar for this provider is coming (GMX: CalDAV, Gmail: Google Calendar)."));
  const auto refresh = refresh_waehlen(z, kontoId, *konto);
  if (!refresh)
    return std::unexpected(ApiFehler::other("Keine Anmeldung hinterlegt – bitte neu mit dem Anbieter anmelden.",
                                            "No sign-in stored – please sign in with the provider again."));
  // The dereference relies on the check above: each provider that konto_ist_graph accepts must
  // have an OAuth entry.
  auto erneuert = mail::oauth_token_erneuern(*mail::oauth_anbieter(konto->anbieterId), refresh->text(), KALENDER_SCOPE);
  if (!erneuert) return std::unexpected(std::move(erneuert).error());
  // The rotated token is put away before the access token is used, so a later failure in the fetch
  // does not lose it.
  if (erneuert->refresh_token) rotation_ablegen(z, kontoId, *konto, *erneuert->refresh_token);
  std::string token = erneuert->access_token.text();
  // A token fetched across a sign-out or a vault lock is used once and not kept.
  const bool behalten = tresor_offen(z);
  {
    std::lock_guard lock(z.mutex);
    // The expiry counts from before the request and is cut by 60 seconds: 3600 seconds obtained at
    // 1000 give 4540, so with the margin above the token is reused until 4509. A lifetime under 60
    // is raised to 60, which makes ablauf equal to jetzt, and the next call renews.
    if (behalten && z.abmeldungen.load() == generation)
      z.cache[std::string(kontoId)] = {{"token", token},
                                       {"ablauf", jetzt + std::max<std::int64_t>(erneuert->expires_in, 60) - 60}};
  }
  return token;
}

// Graph sends fractions of a second, as in "2026-03-02T10:00:00.0000000"; the parser stops after
// the seconds and the result is written back without them. The zone beside dateTime is not read,
// so the request has to ask for the wanted one.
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
    // A missing type counts as required; other values such as "optional" or "resource" do not.
    t.pflicht = !typ || !typ->is_string() || typ->get<std::string>() == "required";
    // Entries without an address are dropped, whatever else they carry.
    if (!t.adresse.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Gives nothing for an entry without a string id or a readable start; other missing members leave
// the event usable with empty or default values.
std::optional<Termin> graph_termin_lesen(const GJson& e, std::string_view kontoId, std::string_view kalenderId,
                                         std::string_view zeitzone) {
  const GJson* id = glied(e, "id");
  if (!id || !id->is_string()) return std::nullopt;
  Termin t;
  t.ganztaegig = wahr(e, "isAllDay");
  // A null value standing in for a missing start or end; graph_zeit_lesen turns it into an empty
  // text.
  const GJson leer;
  t.start = graph_zeit_lesen(glied(e, "start") ? *glied(e, "start") : leer);
  if (t.start.empty()) return std::nullopt;
  t.ende = graph_zeit_lesen(glied(e, "end") ? *glied(e, "end") : leer);
  // Without a readable end the event gets zero length instead of being dropped.
  if (t.ende.empty()) t.ende = t.start;
  // All-day events keep just the date, the first ten characters, so both ends sit on midnight
  // whatever time was sent.
  if (t.ganztaegig) {
    t.start = t.start.substr(0, 10) + "T00:00:00";
    t.ende = t.ende.substr(0, 10) + "T00:00:00";
  }
  if (const GJson* a = glied(e, "attendees"); a && a->is_array()) t.teilnehmer = graph_teilnehmer_lesen(*a);
  const std::string typ = text_von(e, "type");
  t.id = id->get<std::string>();
  // A master refers to itself, while occurrences and exceptions name their master's id. For other
  // types, such as a single event, serie stays unset.
  if (typ == "seriesMaster")
    t.serie = Serie{t.id, "master"};
  else if (typ == "occurrence")
    t.serie = Serie{text_von(e, "seriesMasterId"), "instanz"};
  else if (typ == "exception")
    t.serie = Serie{text_von(e, "seriesMasterId"), "ausnahme"};
  // Graph can send a number of minutes while the reminder is switched off, so isReminderOn
  // decides. A negative number leaves the reminder unset.
  if (const GJson* m = glied(e, "reminderMinutesBeforeStart"); m && wahr(e, "isReminderOn") && m->is_number_integer())
    if (m->is_number_unsigned() || m->get<std::int64_t>() >= 0)
      t.erinnerungMin = static_cast<std::uint32_t>(m->get<std::uint64_t>());
  t.istOrganisator = wahr(e, "isOrganizer");
  const GJson* antwort = glied(e, "responseStatus");
  // The organizer role goes first, so a response sent along with it is not looked at.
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
  // Asks Graph to give event times in zeitzone. Without this header they would come in UTC and be
  // stored as if they were local wall-clock times.
  const std::string prefer = "outlook.timezone=\"" + std::string(zeitzone) + "\"";
  auto liste = mail::graph_anfrage(*token, "GET", KALENDERLISTE);
  if (!liste) return std::unexpected(liste.error());
  KontoDaten out;
  const GJson* werte = *liste ? glied(**liste, "value") : nullptr;
  // A successful answer without a calendar array gives an empty result, not an error.
  if (!werte || !werte->is_array()) return out;
  for (const auto& k : *werte) {
    const std::string id = text_von(k, "id");
    // The id is needed to build the address of the calendar's events, so an entry without one is
    // of no use.
    if (id.empty()) continue;
    const std::string farbe = text_von(k, "hexColor");
    out.kalender.push_back({id, std::string(kontoId), text_von(k, "name"),
                            farbe.empty() ? std::nullopt : std::optional<std::string>(farbe), wahr(k, "canEdit"),
                            wahr(k, "isDefaultCalendar")});
  }
  // Follow-up pages only on the Graph host itself.
  const std::string folge_praefix = mail::graph_origin() + "/";
  // Appending to out.termine leaves out.kalender untouched, so the reference kal stays valid
  // through the loop.
  for (const auto& kal : out.kalender) {
    // calendarView expands series into their occurrences within the window. The id is
    // percent-encoded because it becomes part of the path and may hold characters with a meaning
    // there.
    std::string adresse = "/me/calendars/" + mail::prozent_kodieren(kal.id) + "/calendarView?startDateTime=" +
                          zeit_text(von) + "&endDateTime=" + zeit_text(bis) +
                          "&$top=200&$orderby=start/dateTime&$select=" + std::string(TERMIN_FELDER);
    // With 200 events to a page this reads up to 4000 per calendar; pages beyond that are not
    // requested.
    for (int seite = 0; seite < SEITEN_MAX; ++seite) {
      auto r = mail::graph_anfrage(*token, "GET", adresse, std::nullopt, prefer);
      // One failed page discards what was gathered so far and fails the whole account, so the
      // caller does not mistake a partial list for a full one.
      if (!r) return std::unexpected(r.error());
      if (!*r) break;
      if (const GJson* termine = glied(**r, "value"); termine && termine->is_array())
        for (const auto& e : *termine)
          if (auto t = graph_termin_lesen(e, kontoId, kal.id, zeitzone)) out.termine.push_back(std::move(*t));
      const std::string weiter = text_von(**r, "@odata.nextLink");
      // Also the normal end: the last page has no link, and an empty text does not start with the
      // prefix. The slash closing the prefix ends the host name, so a longer host that merely
      // begins the same way does not match.
      if (!weiter.starts_with(folge_praefix)) break;
      // The link is a complete address with its own query, so it replaces the built one; the
      // Prefer header is sent again with each page to keep the zone the same.
      adresse = weiter;
    }
  }
  return out;
}

}  // namespace kv::kalender
