/*
 * Reads one account in a single pass: Graph accounts go to graph_konto_holen at once, while the
 * others walk the CalDAV chain from principal to calendar home to calendar list to one REPORT per
 * calendar. Each step needs the address found by the one before it, so the order is fixed. Events
 * and calendars gather in one KontoDaten, which is returned only when every calendar was read; an
 * error in a later calendar discards the earlier ones too.
 */
#include "kalender/holen.hpp"

#include "kalender/caldav.hpp"
#include "kalender/zeitzone.hpp"
#include "kalender/zustand.hpp"

namespace kv::kalender {

bool konto_ist_graph(std::string_view anbieterId) { return anbieterId == "m365" || anbieterId == "outlook"; }

std::expected<KontoDaten, ApiFehler> kalender_konto_holen(KalenderZustand& z, std::string_view kontoId,
                                                          std::string_view anbieterId, std::string_view adresse,
                                                          std::string_view zeitzone, LokaleZeit von, LokaleZeit bis) {
  if (konto_ist_graph(anbieterId)) return graph_konto_holen(z, kontoId, zeitzone, von, bis);
  auto zugang = kalender_zugang(z, kontoId);
  if (!zugang) return std::unexpected(zugang.error());
  const std::string von_utc = caldav_utc_text(von), bis_utc = caldav_utc_text(bis);

  std::optional<std::string> principal;
  // The well-known path comes first, then the server root. A rejected login ends the search, since
  // the second path would use the same access; other errors, or an answer without a principal,
  // move on to the next candidate.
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
  // Depth 1 asks for the children of the home, where the calendars lie; the two lookups before ask
  // about a single resource with depth 0.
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
    // Asks with erweitern set first and repeats without it when the status is neither 207 nor a
    // rejected login. The second round either gets a 207 or returns, so antwort is set after the
    // loop.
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
    // Must be set before caldav_termine_lesen, which gets k for this calendar's entries.
    k.kalenderId = c.href;
    const auto eintraege = caldav_eintraege_lesen(*antwort);
    if (!eintraege)
      return std::unexpected(ApiFehler::other("Kalender-Server: Antwort unlesbar.", "Calendar server: answer unreadable."));
    for (const auto& e : *eintraege)
      for (auto& t : caldav_termine_lesen(k, e)) out.termine.push_back(std::move(t));
  }
  return out;
}

}  // namespace kv::kalender
