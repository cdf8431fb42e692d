#pragma once
// The iCalendar writer: one VCALENDAR holding one VEVENT, lines ending in
// CR LF and folded before they reach 75 bytes; and the change of an existing
// object as a read-modify-write of the server's copy, which rewrites only the
// fields the form edits and keeps every other line byte for byte.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalender/datensaetze.hpp"

namespace kv::kalender {

struct IcalEingabe {
  std::string uid;
  std::string titel;         // trimmed, not empty
  std::string ort;           // trimmed
  std::string beschreibung;  // as typed
  std::vector<std::string> teilnehmer;
  std::string organisator;
  LokaleZeit start{};
  LokaleZeit ende{};  // all-day: the exclusive end day
  std::uint32_t sequenz = 0;
  bool ganztaegig = false;
  std::optional<std::uint32_t> erinnerungMin;
};

std::string ical_termin_bauen(const IcalEingabe& e, std::chrono::sys_seconds jetzt);
std::string ical_termin_bauen(const IcalEingabe& e);

// The server's object with the form's fields changed: DTSTAMP, SEQUENCE,
// SUMMARY, DTSTART, DTEND (DURATION dropped), LOCATION, DESCRIPTION and the
// attendee list (an attendee who stays keeps their line and answer; new ones
// are asked); the reminder alarm follows erinnerungMin while alarms that are
// no reminder stay; ORGANIZER and every line the form does not know stay as
// they were. The first VEVENT of the object is the one changed.
std::string ical_termin_aendern(std::string_view server, const IcalEingabe& e, std::chrono::sys_seconds jetzt);

// "<ns since 1970>-<pid>-<counter>@korvane".
std::string uid_erzeugen();
std::string ical_text_escapen(std::string_view text);
bool adresse_plausibel(std::string_view text);
// One content line folded (before a character would reach byte 75) with CR LF after each physical line.
std::string ical_falten(std::string_view zeile);

}  // namespace kv::kalender
