#pragma once
// The calendars of Microsoft Graph accounts ("m365", "outlook"): the access
// token with its reuse and the rotated refresh token, and the reading of
// Graph events. The fetch itself is graph_konto_holen (holen.hpp).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "kalender/datensaetze.hpp"

namespace kv::kalender {

struct KalenderZustand;

// Nothing when the vault is open, else the locked-vault error.
std::expected<void, ApiFehler> tresor_offen_pruefen(KalenderZustand& z);

// The Graph access token of an "m365" or "outlook" account.
std::expected<std::string, ApiFehler> kalender_graph_token(KalenderZustand& z, std::string_view kontoId);

// A Graph {dateTime, timeZone} object as "%Y-%m-%dT%H:%M:%S" (the zone is
// not read); empty when it does not read.
std::string graph_zeit_lesen(const nlohmann::json& v);
// Attendees with an address, lower-cased; a missing type counts as required.
std::vector<Teilnehmer> graph_teilnehmer_lesen(const nlohmann::json& liste);
// One element of a calendarView answer; nothing without an id or a start.
std::optional<Termin> graph_termin_lesen(const nlohmann::json& e, std::string_view kontoId,
                                         std::string_view kalenderId, std::string_view zeitzone);

}  // namespace kv::kalender
