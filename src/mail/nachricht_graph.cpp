/*
 * Reads one message or its chosen attachments over Microsoft Graph and turns the JSON answers into
 * the program's own structures. Both entry functions get an access token, build the message path
 * and send their requests one after another, while small lookup helpers replace missing or wrongly
 * typed members with empty values. When a message is read, only the token and the message itself
 * can fail the call; the invitation, the read mark and the attachment list are extras. When
 * attachments are loaded, one failing step ends the whole call.
 */
#include "mail/nachricht_graph.hpp"

#include "basis/sprache.hpp"
#include "mail/graph.hpp"
#include "mail/http_client.hpp"
#include "mail/zugriffstoken.hpp"
#include "util/ascii.hpp"
#include "util/base64.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace {

using Json = nlohmann::json;

// The pointer leads into j and is valid only while j lives unchanged. A member set to JSON null is
// found and does not give nullptr, hence the type checks in the callers.
const Json* graph_feld(const Json& j, std::string_view name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> graph_text_wenn(const Json& j, std::string_view name) {
  const Json* v = graph_feld(j, name);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// The member's text, else empty.
std::string graph_text(const Json& j, std::string_view name) { return graph_text_wenn(j, name).value_or(""); }

// A missing member or one of another type gives a shared empty object, so lookups can be nested
// without null checks: without "from", name and address simply read as empty. A found object is a
// reference into j.
const Json& graph_objekt(const Json& j, std::string_view name) {
  static const Json leer = Json::object();
  const Json* v = graph_feld(j, name);
  return v && v->is_object() ? *v : leer;
}

std::string graph_personen_text(const Json& j, std::string_view name) {
  const Json* liste = graph_feld(j, name);
  std::string out;
  if (!liste || !liste->is_array()) return out;
  for (const auto& p : *liste) out += (out.empty() ? "" : ", ") + graph_person_text(p);
  return out;
}

// The signed branch takes a non-negative number that is stored as signed; negative, fractional and
// non-numeric values count as 0.
std::uint64_t graph_groesse(const Json& j) {
  const Json* v = graph_feld(j, "size");
  if (!v) return 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return 0;
}

// "/messages/<escaped key>" below the folder key's mailbox.
std::string nachricht_pfad(std::string_view ordner, std::string_view kennung) {
  return graph_postfach_basis(ordner).first + "/messages/" + prozent_kodieren(kennung);
}

// An answer without JSON then reads like an object without members.
Json graph_oder_leer(std::optional<Json> j) { return j ? std::move(*j) : Json::object(); }

// Cuts off the fraction of a second: "2026-12-01T10:00:00.0000000" becomes "2026-12-01T10:00:00",
// which has 19 characters.
std::string graph_zeit_19(const Json& zeit) { return std::string(utf8::kuerzen(graph_text(zeit, "dateTime"), 19)); }

}  // namespace

std::string graph_person_text(const Json& person) {
  const Json& adresse = graph_objekt(person, "emailAddress");
  const std::string name(leerraum::unicode_trimmen(graph_text(adresse, "name")));
  const std::string mail(leerraum::unicode_trimmen(graph_text(adresse, "address")));
  if (!name.empty() && !mail.empty() && name != mail) return name + " <" + mail + ">";
  return mail.empty() ? name : mail;
}

std::optional<Einladung> graph_einladung_lesen(const Json& antwort) {
  const Json* typ = graph_feld(antwort, "meetingMessageType");
  if (!typ || !typ->is_string()) return std::nullopt;
  const std::string t = typ->get<std::string>();
  if (t.empty() || t == "none") return std::nullopt;
  Einladung e;
  // Kinds other than request and cancellation, such as "meetingAccepted", count as an answer.
  e.art = t == "meetingRequest" ? "anfrage" : t == "meetingCancelled" ? "absage" : "antwort";
  const Json* termin = graph_feld(antwort, "event");
  if (!termin || !termin->is_object()) return std::nullopt;
  // The id is the one event member that must be there; those read below have fallbacks.
  const Json* id = graph_feld(*termin, "id");
  if (!id || !id->is_string()) return std::nullopt;
  e.eventId = id->get<std::string>();
  const Json* organisator = graph_feld(*termin, "isOrganizer");
  // The organizer flag outranks responseStatus. Without it, an unlisted or missing response
  // becomes "keiner", while "notResponded" counts as still open.
  if (organisator && organisator->is_boolean() && organisator->get<bool>()) {
    e.meinStatus = "organisator";
  } else {
    const std::string r = graph_text(graph_objekt(*termin, "responseStatus"), "response");
    e.meinStatus = r == "accepted"              ? "angenommen"
                   : r == "tentativelyAccepted" ? "vorlaeufig"
                   : r == "declined"            ? "abgelehnt"
                   : r == "notResponded"        ? "offen"
                                                : "keiner";
  }
  e.start = graph_zeit_19(graph_objekt(*termin, "start"));
  e.ende = graph_zeit_19(graph_objekt(*termin, "end"));
  e.ort = graph_text(graph_objekt(*termin, "location"), "displayName");
  const Json* ganz = graph_feld(*termin, "isAllDay");
  e.ganztaegig = ganz && ganz->is_boolean() && ganz->get<bool>();
  return e;
}

std::expected<Nachricht, ApiFehler> nachricht_ueber_graph(app::AppState& st, std::string_view id,
                                                          const tresor::MailKonto& konto, std::string_view ordner,
                                                          std::string_view kennung) {
  KV_TRY_ASSIGN(const Geheim geheim, mail_zugriffstoken(st, id, konto));
  // Refers into geheim, which therefore has to live until the last request.
  const std::string& token = geheim.text();
  const std::string pfad = nachricht_pfad(ordner, kennung);
  // Comes before the read mark further down, so a message that couldn't be fetched isn't marked as
  // read.
  KV_TRY_ASSIGN(auto antwort,
                graph_anfrage(token, "GET",
                              pfad + "?$select=id,subject,from,toRecipients,ccRecipients,receivedDateTime,body,"
                                     "hasAttachments"));
  const Json m = graph_oder_leer(std::move(antwort));
  Nachricht n;
  n.kennung = std::string(kennung);
  // The prefix also matches derived types such as "#microsoft.graph.eventMessageRequest". The
  // event belongs to these types only, so it takes a second request with the type in the path; if
  // that fails, the message is returned without an invitation.
  if (graph_text(m, "@odata.type").starts_with("#microsoft.graph.eventMessage")) {
    auto einladung = graph_anfrage(token, "GET",
                                   pfad + "/microsoft.graph.eventMessage?$select=meetingMessageType&$expand=event("
                                          "$select=id,start,end,isAllDay,location,responseStatus,isOrganizer,"
                                          "isCancelled)");
    if (einladung && *einladung) n.einladung = graph_einladung_lesen(**einladung);
  }
  (void)graph_anfrage(token, "PATCH", pfad, Json{{"isRead", true}});
  const Json& koerper = graph_objekt(m, "body");
  std::string inhalt = graph_text(koerper, "content");
  const std::string art = graph_text(koerper, "contentType");
  // Only one of the two gets the content; a missing content type makes it plain text.
  if (art.size() == 4 && ascii::gleich_ohne_fall(art, "html"))
    n.html = std::move(inhalt);
  else
    n.text = std::move(inhalt);
  const Json* hat = graph_feld(m, "hasAttachments");
  // Spares the request when the message has no attachments. A failed listing leaves the list empty
  // and doesn't fail the call.
  if (hat && hat->is_boolean() && hat->get<bool>()) {
    auto liste = graph_anfrage(token, "GET", pfad + "/attachments?$select=name,size,contentType");
    const Json* werte = liste && *liste ? graph_feld(**liste, "value") : nullptr;
    if (werte && werte->is_array())
      for (const auto& a : *werte) n.anhaenge.push_back({graph_text(a, "name"), graph_groesse(a), graph_text(a, "contentType")});
  }
  n.von = graph_person_text(graph_objekt(m, "from"));
  n.an = graph_personen_text(m, "toRecipients");
  n.cc = graph_personen_text(m, "ccRecipients");
  n.betreff = graph_text(m, "subject");
  n.datum = graph_text(m, "receivedDateTime");
  return n;
}

std::expected<std::vector<GeladenerAnhang>, ApiFehler> anhaenge_ueber_graph(app::AppState& st, std::string_view id,
                                                                           const tresor::MailKonto& konto,
                                                                           std::string_view ordner,
                                                                           std::string_view kennung,
                                                                           std::span<const std::uint64_t> nummern) {
  KV_TRY_ASSIGN(const Geheim geheim, mail_zugriffstoken(st, id, konto));
  const std::string& token = geheim.text();
  const std::string pfad = nachricht_pfad(ordner, kennung);
  std::vector<GeladenerAnhang> out;
  // Takes two requests per number: {2, 2} makes four and gives the attachment twice. A number is a
  // position in "value", so it fits the list shown earlier only while the server returns the same
  // order.
  for (const std::uint64_t nummer : nummern) {
    KV_TRY_ASSIGN(auto liste, graph_anfrage(token, "GET", pfad + "/attachments?$select=id,name,size,contentType"));
    const Json* werte = liste ? graph_feld(*liste, "value") : nullptr;
    // The range is checked before indexing: with three entries, 3 is already refused. Attachments
    // loaded up to then are dropped.
    if (!werte || !werte->is_array() || nummer >= werte->size())
      return std::unexpected(ApiFehler::not_found(text_nach_sprache("Anhang nicht gefunden.", "Attachment not found.")));
    const Json& eintrag = (*werte)[nummer];
    KV_TRY_ASSIGN(auto einzeln, graph_anfrage(token, "GET", pfad + "/attachments/" + prozent_kodieren(graph_text(eintrag, "id"))));
    const Json a = graph_oder_leer(std::move(einzeln));
    // The name in the single answer goes first, then the listed one; a name that is present but
    // empty is kept.
    std::string name = graph_text_wenn(a, "name").value_or(graph_text_wenn(eintrag, "name").value_or("anhang"));
    const Json* inhalt = graph_feld(a, "contentBytes");
    if (!inhalt || !inhalt->is_string())
      return std::unexpected(ApiFehler::other(
          "Dieser Anhang ist kein Dateianhang (z. B. eine eingebettete Nachricht) und kann nicht gespeichert werden.",
          "This attachment is not a file attachment (e.g. an embedded message) and can't be saved."));
    auto bytes = base64::streng_lesen(inhalt->get_ref<const std::string&>());
    if (!bytes)
      return std::unexpected(
          ApiFehler::other(text_nach_sprache("Anhang nicht lesbar: ", "Attachment unreadable: ") + "invalid Base64"));
    out.push_back({std::move(name), std::string(bytes->begin(), bytes->end())});
  }
  return out;
}

}  // namespace kv::mail
