#pragma once
// The calendar page's commands on the calendar state: the events of a period
// (from the cache, after a sync, or fetched directly), saving an event,
// deleting one and answering an invitation. Every change at the provider is
// followed by a full sync whose outcome is ignored.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "kalender/datensaetze.hpp"

namespace kv::kalender {

struct KalenderZustand;

std::expected<Json, ApiFehler> kalender_termine_abfragen(KalenderZustand& z, std::string_view von, std::string_view bis,
                                                         bool neuLaden);
std::vector<Termin> termine_im_fenster(const std::vector<Termin>& termine, std::string_view von, std::string_view bis);

struct TerminSpeichern {
  std::string kontoId;
  std::string kalenderId;
  std::optional<std::string> id;
  // The ETag of the event as the form shows it: a server copy with another
  // one was changed elsewhere and is not overwritten.
  std::optional<std::string> etag;
  std::string titel;
  std::string start;
  std::string ende;
  bool ganztaegig = false;
  std::string ort;
  std::string beschreibung;
  std::optional<std::uint32_t> erinnerungMin;
  std::vector<std::string> teilnehmer;
};
// Reads the command's argument strictly (wrong types and missing required keys refuse).
std::expected<TerminSpeichern, std::string> termin_speichern_lesen(const nlohmann::json& v);

// The reference of the saved event (the CalDAV href).
std::expected<std::string, ApiFehler> kalender_termin_speichern_in(KalenderZustand& z, const TerminSpeichern& t);
std::expected<void, ApiFehler> kalender_termin_loeschen_in(KalenderZustand& z, std::string_view kontoId,
                                                            std::string_view id);
std::expected<void, ApiFehler> kalender_antworten_in(KalenderZustand& z, std::string_view kontoId, std::string_view id,
                                                     std::string_view antwort, std::string_view kommentar);

// The outcome of a PUT: 200, 201 and 204 saved; 403 read-only; 412 changed
// elsewhere; anything else the status with the start of the answer.
struct CaldavAntwort;
std::expected<void, ApiFehler> caldav_put_bewerten(const CaldavAntwort& r);

// Plain server paths only: "/..." without "//" at the front, "..", "#",
// white space or control characters.
std::expected<void, ApiFehler> termin_kennung_pruefen(std::string_view kennung);

}  // namespace kv::kalender
