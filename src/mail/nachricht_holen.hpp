#pragma once
// Opening one received message for reading, and loading its attachments by
// number, through IMAP (the whole message fetched and parsed with GMime) or
// Microsoft Graph (providers "outlook" and "m365").
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "mail/mime_lesen.hpp"

namespace kv::app { struct AppState; }

namespace kv::mail {

// The meeting data of a Graph invitation.
struct Einladung {
  std::string eventId;
  std::string art;  // "anfrage", "absage", "antwort"
  std::string start, ende;  // first 19 characters of Graph's dateTime
  std::string ort;
  bool ganztaegig = false;
  std::string meinStatus;  // organisator, angenommen, vorlaeufig, abgelehnt, offen, keiner
};

struct Nachricht {
  std::string kennung;  // as the caller passed it
  std::string von, an, cc, betreff, datum;
  std::string text;
  std::optional<std::string> html;
  std::vector<Anhang> anhaenge;  // in numbering order
  std::optional<Einladung> einladung;
  std::string messageId;   // IMAP: the Message-ID with its brackets; Graph: empty
  std::string referenzen;  // IMAP: the References identifiers, blank-separated
};

// The largest message fetched through IMAP (100 MiB): a bigger one fails
// with "Nachrichtenfehler: message larger than 100 MiB" before it is all in
// memory. Settable for tests; process-wide.
inline constexpr std::size_t kMailNachrichtGrenze = 100u << 20;
void mail_nachricht_grenze_setzen(std::size_t bytes);

// Reads the account, fetches the message, marks it read (failures of that
// ignored) and takes its headers, bodies and attachment list. IMAP: a key
// that is not a UID is not_found before anything is sent; no bytes give
// "Nachricht ist leer oder nicht mehr vorhanden.".
std::expected<Nachricht, ApiFehler> mail_nachricht_laden(app::AppState& st, std::string_view id,
                                                         std::string_view ordner, std::string_view kennung);

// {"kennung", "von", "an", "cc", "betreff", "datum", "text", "html",
// "anhaenge", "einladung", "messageId", "referenzen"} in this order.
nlohmann::ordered_json nachricht_json(const Nachricht& n);
// Writes the "einladung" member: null or the object.
void einladung_json(nlohmann::ordered_json& ziel, const std::optional<Einladung>& e);

// The attachments with these numbers, in the order of the numbers (a number
// twice gives it twice); one number out of range fails the call with
// not_found "Anhang nicht gefunden.". The message is fetched once under
// IMAP; under Graph the list is asked for every number.
std::expected<std::vector<GeladenerAnhang>, ApiFehler> anhang_laden(app::AppState& st, std::string_view id,
                                                                   std::string_view ordner, std::string_view kennung,
                                                                   std::span<const std::uint64_t> nummern);

}  // namespace kv::mail
