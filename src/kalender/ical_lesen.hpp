#pragma once
// The iCalendar reader: line-based and tolerant, it knows only the
// components and properties the calendar uses and never fails. Besides the
// event fields it keeps what the client needs to expand a series itself
// (RRULE, RDATE, EXDATE, RECURRENCE-ID values) and the object's VTIMEZONE
// blocks by TZID. Times are not converted here.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kalender/datensaetze.hpp"

namespace kv::kalender {

struct IcalTeilnehmer {
  std::string adresse;  // lower case, without "mailto:"
  std::string name;
  std::string partstat;  // upper case
  std::string rolle;     // upper case
};

// A DTSTART-like value: a date (all-day), or a clock time with its TZID and
// whether it ended in "Z".
struct IcalZeit {
  std::optional<std::chrono::local_days> datum;
  LokaleZeit wert{};
  std::optional<std::string> tzid;
  bool utc = false;
  bool ganztag() const { return datum.has_value(); }
};

// An RDATE value: a start, and for a period its own end or length.
struct IcalRdatum {
  IcalZeit beginn;
  std::optional<IcalZeit> ende;
  std::optional<std::int64_t> dauerMin;
};

struct IcalTermin {
  std::string uid;
  std::string titel;
  std::string ort;
  std::string beschreibung;
  std::vector<IcalTeilnehmer> teilnehmer;
  std::string organisator;
  std::string geaendert;
  std::string url;
  std::optional<IcalZeit> beginn;
  std::optional<IcalZeit> ende;
  std::optional<std::int64_t> dauerMin;
  std::optional<std::uint32_t> erinnerungMin;
  std::uint32_t sequenz = 0;
  bool hatRegel = false;
  bool istAusnahme = false;
  bool abgesagt = false;
  // For the client-side expansion of a series.
  std::vector<std::string> regeln;         // the RRULE values, each of which adds occurrences
  std::vector<IcalRdatum> rdaten;          // RDATE values
  std::vector<IcalZeit> exdaten;           // EXDATE values
  std::optional<IcalZeit> rekurrenzId;     // the RECURRENCE-ID value
};

struct IcalObjekt {
  std::vector<IcalTermin> termine;               // in the order of their END:VEVENT lines
  std::map<std::string, std::string> zeitzonen;  // VTIMEZONE text (CRLF lines) by TZID
};

using IcalParameter = std::vector<std::pair<std::string, std::string>>;

IcalObjekt ical_objekt_lesen(std::string_view text);
std::vector<IcalTermin> ical_lesen(std::string_view text);

// The (name, value) pairs of the name part of a content line (after the
// property name): upper-cased name, value without surrounding quotes.
IcalParameter ical_parameter_lesen(std::string_view namensteil);
std::string ical_text_unescapen(std::string_view text);
std::optional<IcalZeit> ical_zeit_lesen(std::string_view wert, const IcalParameter& parameter);
std::optional<std::int64_t> ical_dauer_lesen(std::string_view text);

// The logical lines of an iCalendar text: unfolded, carriage returns at
// their ends removed. Each with the byte range of its physical lines.
struct IcalZeile {
  std::string text;
  std::size_t von = 0;  // first byte of its first physical line
  std::size_t bis = 0;  // one past the line feed of its last physical line (or the text end)
};
std::vector<IcalZeile> ical_zeilen(std::string_view text);

// The property name (upper case), the name part after it and the value of a
// logical line; none for a line without a colon outside quotes.
struct IcalInhalt {
  std::string name;
  std::string_view parameterteil;
  std::string_view wert;
};
std::optional<IcalInhalt> ical_inhalt(std::string_view zeile);

}  // namespace kv::kalender
