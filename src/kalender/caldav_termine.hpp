#pragma once
// The events of a CalDAV event answer: its items, and the turning of one
// calendar object into events. Times with a TZID are converted to local time
// (tz database, else the object's own VTIMEZONE); a series master the server
// did not expand is expanded here within the window, and its occurrences take
// the master's place in the form of server-expanded ones.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalender/datensaetze.hpp"

struct _icaltimezone;

namespace kv::kalender {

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

}  // namespace kv::kalender
