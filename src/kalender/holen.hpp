#pragma once
// Fetching one account's calendars and the events of a window: discovery of
// the CalDAV principal and calendar home, the calendar list, one event query
// per calendar, and the turning of iCalendar objects into events. Times with
// a TZID are converted to local time (tz database, else the object's own
// VTIMEZONE); a series master the server did not expand is expanded here
// within the window, and its occurrences take the master's place in the form
// of server-expanded ones. Accounts of "m365" and "outlook" are read through
// Microsoft Graph instead.
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "kalender/datensaetze.hpp"
#include "kalender/ical_lesen.hpp"

struct _icaltimezone;

namespace kv::kalender {

struct KalenderZustand;

struct KontoDaten {
  std::vector<Kalender> kalender;
  std::vector<Termin> termine;
};

bool konto_ist_graph(std::string_view anbieterId);

std::expected<KontoDaten, ApiFehler> kalender_konto_holen(KalenderZustand& z, std::string_view kontoId,
                                                          std::string_view anbieterId, std::string_view adresse,
                                                          std::string_view zeitzone, LokaleZeit von, LokaleZeit bis);

// One item of a 207 event answer.
struct CaldavEintrag {
  std::string href;
  std::string daten;
  std::optional<std::string> etag;
};
// The items of an event answer; none when the text is no XML (an answer that
// does not read is not an empty calendar).
std::optional<std::vector<CaldavEintrag>> caldav_eintraege_lesen(std::string_view xml);

// What the event rule needs besides the item.
struct TerminKontext {
  std::string kontoId;
  std::string kalenderId;
  std::string adresse;   // the account's own address
  std::string zeitzone;  // copied into every event
  LokaleZeit von{}, bis{};
  _icaltimezone* lokal = nullptr;  // the computer's zone
};
// The events of one calendar object that overlap the window.
std::vector<Termin> caldav_termine_lesen(const TerminKontext& k, const CaldavEintrag& eintrag);

// The time zones of one calendar object: a TZID of the tz database, else the
// object's own VTIMEZONE block, built into a zone on first use (and shared
// with later objects that send the same block).
class ObjektZonen {
 public:
  ObjektZonen(const std::map<std::string, std::string>& vtimezones, _icaltimezone* lokal);
  ~ObjektZonen();
  ObjektZonen(const ObjektZonen&) = delete;
  ObjektZonen& operator=(const ObjektZonen&) = delete;

  // The zone a value's clock runs in: UTC for "Z", its TZID's zone; none
  // for a date, a floating time or a zone known nowhere.
  _icaltimezone* zone(const IcalZeit& z);
  // A clock time of that zone in the computer's local time (none: taken as
  // it is); a time the clocks skipped reads with the offset before the gap.
  LokaleZeit lokal(LokaleZeit uhr, _icaltimezone* zone) const;
  // A DTSTART-like value as local wall-clock time (all-day: the date at 00:00).
  LokaleZeit lokal(const IcalZeit& z);

 private:
  const std::map<std::string, std::string>& vtimezones_;
  _icaltimezone* lokal_;
  std::map<std::string, _icaltimezone*, std::less<>> gebaut_;  // by TZID, none: known nowhere
  std::vector<std::shared_ptr<_icaltimezone>> gehalten_;       // the zones built from blocks
};

// A DTSTART-like value as local wall-clock time (all-day: the date at 00:00).
LokaleZeit ical_zeit_lokal(const IcalZeit& z, const std::map<std::string, std::string>& zeitzonen,
                           _icaltimezone* lokal);

// Microsoft Graph ("m365", "outlook").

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

// Up to 50 calendars, then per calendar up to 20 pages of 200 events.
std::expected<KontoDaten, ApiFehler> graph_konto_holen(KalenderZustand& z, std::string_view kontoId,
                                                       std::string_view zeitzone, LokaleZeit von, LokaleZeit bis);

}  // namespace kv::kalender
