/*
 * Turns iCalendar text into events and time zone blocks in one pass. zeilen_durchgehen joins
 * folded lines and hands each logical line to Leser, which keeps the open event, alarm or zone as
 * its state and splits the line with ical_inhalt. Property values then go through the small
 * readers for times, durations, parameters and text, which report unreadable input as an empty
 * optional instead of stopping the pass. An event reaches the result only at its END line, and
 * only with a UID and a readable start.
 */
#include "kalender/ical_lesen.hpp"

#include <limits>

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace kv::kalender {

namespace {

// Calls fn(logical line, first byte, end byte) for every logical line.
template <class F>
void zeilen_durchgehen(std::string_view text, F&& fn) {
  // Filled only for folded lines; unfolded ones are passed as views into the text without a copy.
  // The view fn gets may point into this buffer, so it is valid only during the call.
  std::string puffer;
  bool hat = false, gefaltet = false;
  std::string_view aktuell;
  std::size_t avon = 0, abis = 0, pos = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t ende = nl == std::string_view::npos ? text.size() : nl;
    std::string_view stueck = text.substr(pos, ende - pos);
    while (!stueck.empty() && stueck.back() == '\r') stueck.remove_suffix(1);
    const std::size_t weiter = nl == std::string_view::npos ? text.size() : nl + 1;
    // A leading space or tab continues the line before. Just that one character is removed, so
    // "SUMMARY:Ab", CRLF, " cd", CRLF gives "SUMMARY:Abcd" with the byte range 0 to 17. Without a
    // line before it (hat is false) such a piece starts a line of its own.
    if (hat && !stueck.empty() && (stueck[0] == ' ' || stueck[0] == '\t')) {
      if (!gefaltet) {
        puffer.assign(aktuell);
        gefaltet = true;
      }
      puffer.append(stueck.substr(1));
      abis = weiter;
    } else {
      // A line is handed out only once the next one proves not to continue it, which is why the
      // last one needs the call after the loop.
      if (hat) fn(gefaltet ? std::string_view(puffer) : aktuell, avon, abis);
      aktuell = stueck;
      gefaltet = false;
      hat = true;
      avon = pos;
      abis = weiter;
    }
    if (nl == std::string_view::npos) break;
    pos = weiter;
  }
  // Text that ends in a line feed, and empty text too, yields a final empty logical line here.
  if (hat) fn(gefaltet ? std::string_view(puffer) : aktuell, avon, abis);
}

// Strips the two prefix spellings even when repeated and lower-cases the rest, so that addresses
// can be compared as plain strings.
std::string adresse_lesen(std::string_view wert) {
  while (wert.starts_with("mailto:")) wert.remove_prefix(7);
  while (wert.starts_with("MAILTO:")) wert.remove_prefix(7);
  return utf8::klein(wert);
}

const std::string* parameter(const IcalParameter& p, std::string_view name) {
  for (const auto& [n, w] : p)
    if (n == name) return &w;
  return nullptr;
}

// Takes digits with at most one leading plus. The limit is checked after each digit, so n stays
// far below the 64-bit range however long the input is: 4294967295 is read, 4294967296 gives
// nothing.
std::optional<std::uint32_t> sequenz_lesen(std::string_view w) {
  if (w.starts_with('+')) w.remove_prefix(1);
  if (w.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

// Comma-separated date values (RDATE, EXDATE); fn gets each start and, for
// a period, the text after its "/".
template <class F>
void zeitliste_lesen(std::string_view wert, const IcalParameter& p, F&& fn) {
  // The bound includes wert.size(), so a last empty piece is visited too; ical_zeit_lesen refuses
  // it. An unreadable value is skipped and its neighbours are kept.
  std::size_t pos = 0;
  while (pos <= wert.size()) {
    std::size_t komma = wert.find(',', pos);
    if (komma == std::string_view::npos) komma = wert.size();
    std::string_view teil = wert.substr(pos, komma - pos), rest;
    if (auto schraeg = teil.find('/'); schraeg != std::string_view::npos) {
      rest = teil.substr(schraeg + 1);
      teil = teil.substr(0, schraeg);
    }
    if (auto z = ical_zeit_lesen(teil, p)) fn(std::move(*z), rest);
    pos = komma + 1;
  }
}

// RDATE values; a period keeps its end or its length.
void rdaten_lesen(std::string_view wert, const IcalParameter& p, std::vector<IcalRdatum>& out) {
  zeitliste_lesen(wert, p, [&](IcalZeit z, std::string_view rest) {
    IcalRdatum r{std::move(z), std::nullopt, std::nullopt};
    if (!rest.empty()) {
      // A length contains a P and a point in time does not: "20240105T090000Z/PT1H" gets dauerMin
      // 60, while "20240105T090000Z/20240105T100000Z" gets ende. If the second part is unreadable,
      // the start is still kept.
      if (rest.find('P') != std::string_view::npos || rest.find('p') != std::string_view::npos)
        r.dauerMin = ical_dauer_lesen(rest);
      else
        r.ende = ical_zeit_lesen(rest, p);
    }
    out.push_back(std::move(r));
  });
}

// A state machine over logical lines. zone_ is tested first, then the BEGIN and END lines of
// events and alarms, then alarm_, and only what is left counts as a property of the open event.
// Changing that order would let lines of a nested block overwrite event fields.
class Leser {
 public:
  void zeile(std::string_view text) {
    auto inhalt = ical_inhalt(text);
    if (zone_) {
      // Zone lines are stored unfolded and each ends in CRLF. The block is copied whole, so its
      // inner BEGIN and END lines need no tracking.
      zone_text_.append(text).append("\r\n");
      if (inhalt && inhalt->name == "TZID" && zone_id_.empty()) zone_id_ = std::string(inhalt->wert);
      if (inhalt && inhalt->name == "END" && ascii::gleich_ohne_fall(inhalt->wert, "VTIMEZONE")) {
        // emplace keeps the first block when a TZID occurs twice; a block without a TZID is
        // dropped, as no event could refer to it.
        if (!zone_id_.empty()) objekt.zeitzonen.emplace(zone_id_, zone_text_);
        zone_ = false;
      }
      return;
    }
    if (!inhalt) return;
    const std::string& name = inhalt->name;
    const std::string_view wert = inhalt->wert;
    if (name == "BEGIN" && ascii::gleich_ohne_fall(wert, "VEVENT")) {
      termin_.emplace();
      alarm_ = false;
      return;
    }
    if (name == "END" && ascii::gleich_ohne_fall(wert, "VEVENT")) {
      // The only way into the result: the start is tested here because an unreadable DTSTART
      // leaves beginn empty.
      if (termin_ && !termin_->uid.empty() && termin_->beginn) objekt.termine.push_back(std::move(*termin_));
      termin_.reset();
      return;
    }
    if (name == "BEGIN" && ascii::gleich_ohne_fall(wert, "VALARM")) {
      alarm_ = true;
      ausloeser_.reset();
      return;
    }
    if (name == "END" && ascii::gleich_ohne_fall(wert, "VALARM")) {
      // Only triggers at or before the start count. "-PT15M" reads as -15 and becomes a lead of 15
      // minutes; with several alarms the smallest lead wins, so 60 and 15 give 15.
      if (termin_ && ausloeser_ && *ausloeser_ && **ausloeser_ <= 0) {
        const auto vorlauf = static_cast<std::uint32_t>(-**ausloeser_);
        if (!termin_->erinnerungMin || vorlauf < *termin_->erinnerungMin) termin_->erinnerungMin = vorlauf;
      }
      alarm_ = false;
      return;
    }
    if (alarm_) {
      if (name == "TRIGGER") {
        const auto p = ical_parameter_lesen(inhalt->parameterteil);
        // A trigger with a VALUE parameter is passed over and leaves ausloeser_ as it was, since
        // only plain relative durations are read here.
        if (!parameter(p, "VALUE")) ausloeser_ = ical_dauer_lesen(wert);
      }
      return;
    }
    if (!termin_) {
      if (name == "BEGIN" && ascii::gleich_ohne_fall(wert, "VTIMEZONE")) {
        zone_ = true;
        zone_id_.clear();
        zone_text_.assign(text).append("\r\n");
      }
      return;
    }
    anwenden(*termin_, name, inhalt->parameterteil, wert);
  }

  IcalObjekt objekt;

 private:
  // Expects the name in upper case, as ical_inhalt returns it; the switch on the first letter only
  // saves comparisons. A repeated single-value property overwrites the earlier one, while RRULE,
  // RDATE, EXDATE and ATTENDEE collect.
  static void anwenden(IcalTermin& t, const std::string& name, std::string_view pteil, std::string_view wert) {
    switch (name.size() ? name[0] : '\0') {
      case 'U':
        if (name == "UID") t.uid = std::string(wert);
        else if (name == "URL") t.url = std::string(wert);
        return;
      case 'L':
        if (name == "LAST-MODIFIED") t.geaendert = std::string(wert);
        else if (name == "LOCATION") t.ort = ical_text_unescapen(wert);
        return;
      case 'S':
        if (name == "SUMMARY") t.titel = ical_text_unescapen(wert);
        else if (name == "SEQUENCE") t.sequenz = sequenz_lesen(wert).value_or(0);
        else if (name == "STATUS") t.abgesagt = ascii::gleich_ohne_fall(wert, "CANCELLED");
        return;
      case 'D':
        if (name == "DESCRIPTION") t.beschreibung = ical_text_unescapen(wert);
        else if (name == "DTSTART") t.beginn = ical_zeit_lesen(wert, ical_parameter_lesen(pteil));
        else if (name == "DTEND") t.ende = ical_zeit_lesen(wert, ical_parameter_lesen(pteil));
        else if (name == "DURATION") t.dauerMin = ical_dauer_lesen(wert);
        return;
      case 'R':
        if (name == "RRULE") {
          t.hatRegel = true;
          t.regeln.emplace_back(wert);
        } else if (name == "RECURRENCE-ID") {
          t.istAusnahme = true;
          t.rekurrenzId = ical_zeit_lesen(wert, ical_parameter_lesen(pteil));
        } else if (name == "RDATE") {
          rdaten_lesen(wert, ical_parameter_lesen(pteil), t.rdaten);
        }
        return;
      case 'E':
        if (name == "EXDATE")
          zeitliste_lesen(wert, ical_parameter_lesen(pteil),
                          [&](IcalZeit z, std::string_view) { t.exdaten.push_back(std::move(z)); });
        return;
      case 'O':
        if (name == "ORGANIZER") t.organisator = adresse_lesen(wert);
        return;
      case 'A':
        if (name == "ATTENDEE") {
          const auto p = ical_parameter_lesen(pteil);
          IcalTeilnehmer tn;
          tn.adresse = adresse_lesen(wert);
          if (const auto* cn = parameter(p, "CN")) tn.name = *cn;
          if (const auto* ps = parameter(p, "PARTSTAT")) tn.partstat = ascii::gross(*ps);
          if (const auto* r = parameter(p, "ROLE")) tn.rolle = ascii::gross(*r);
          t.teilnehmer.push_back(std::move(tn));
        }
        return;
      default:
        return;
    }
  }

  std::optional<IcalTermin> termin_;
  bool alarm_ = false;
  std::optional<std::optional<std::int64_t>> ausloeser_;  // none: no TRIGGER; inner none: unreadable
  bool zone_ = false;
  std::string zone_id_;
  std::string zone_text_;
};

}  // namespace

// Finds the first colon outside quotes, so the one in CN="Team: A" does not end the name part.
// parameterteil and wert are views into zeile and must not outlive it; only the name is copied.
std::optional<IcalInhalt> ical_inhalt(std::string_view zeile) {
  bool in_anfuehrung = false;
  std::size_t doppelpunkt = std::string_view::npos;
  for (std::size_t i = 0; i < zeile.size(); ++i) {
    if (zeile[i] == '"')
      in_anfuehrung = !in_anfuehrung;
    else if (zeile[i] == ':' && !in_anfuehrung) {
      doppelpunkt = i;
      break;
    }
  }
  if (doppelpunkt == std::string_view::npos) return std::nullopt;
  const std::string_view namensteil = zeile.substr(0, doppelpunkt);
  const std::size_t semi = namensteil.find(';');
  IcalInhalt out;
  out.name = ascii::gross(namensteil.substr(0, semi));
  out.parameterteil = semi == std::string_view::npos ? std::string_view() : namensteil.substr(semi + 1);
  out.wert = zeile.substr(doppelpunkt + 1);
  return out;
}

IcalParameter ical_parameter_lesen(std::string_view teil) {
  IcalParameter out;
  if (teil.empty()) return out;
  std::size_t pos = 0;
  while (pos <= teil.size()) {
    std::size_t semi = teil.find(';', pos);
    if (semi == std::string_view::npos) semi = teil.size();
    const std::string_view stueck = teil.substr(pos, semi - pos);
    if (const auto gleich = stueck.find('='); gleich != std::string_view::npos) {
      std::string_view w = stueck.substr(gleich + 1);
      while (w.starts_with('"')) w.remove_prefix(1);
      while (w.ends_with('"')) w.remove_suffix(1);
      out.emplace_back(ascii::gross(stueck.substr(0, gleich)), std::string(w));
    }
    pos = semi + 1;
  }
  return out;
}

// Undoes backslash escapes: "\n" and "\N" become a line feed, any other escaped character stands
// for itself, and a lone backslash at the end is dropped.
std::string ical_text_unescapen(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) break;
    out.push_back(text[i] == 'n' || text[i] == 'N' ? '\n' : text[i]);
  }
  return out;
}

// Reads digits at fixed positions: "20240305T143000Z" has the date at 0 to 7 and the time from 9
// on. Eight characters or VALUE=DATE make it an all-day value, for which a time part is ignored.
std::optional<IcalZeit> ical_zeit_lesen(std::string_view wert, const IcalParameter& p) {
  IcalZeit z;
  if (const auto* tz = parameter(p, "TZID")) z.tzid = *tz;
  bool ganztag = wert.size() == 8;
  for (const auto& [n, w] : p)
    if (n == "VALUE" && ascii::gleich_ohne_fall(w, "DATE")) ganztag = true;
  if (wert.size() < 8) return std::nullopt;
  auto zahl = [&](std::size_t von, std::size_t n) -> std::optional<unsigned> {
    unsigned v = 0;
    for (std::size_t i = von; i < von + n; ++i) {
      if (wert[i] < '0' || wert[i] > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(wert[i] - '0');
    }
    return v;
  };
  auto j = zahl(0, 4), m = zahl(4, 2), d = zahl(6, 2);
  if (!j || !m || !d) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*j)), std::chrono::month(*m), std::chrono::day(*d)};
  // Refuses days the calendar does not have, such as 20230229.
  if (!ymd.ok()) return std::nullopt;
  if (ganztag) {
    z.datum = std::chrono::local_days(ymd);
    // An all-day value is a bare date, so a zone given with it would carry no meaning.
    z.tzid.reset();
    return z;
  }
  if (wert.size() < 15) return std::nullopt;
  auto h = zahl(9, 2), mi = zahl(11, 2), s = zahl(13, 2);
  if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  z.wert = LokaleZeit(std::chrono::local_days(ymd)) + std::chrono::hours(*h) + std::chrono::minutes(*mi) +
           std::chrono::seconds(*s);
  z.utc = wert.back() == 'Z';
  return z;
}

// Returns whole minutes, negative for a leading minus: "-PT1H30M" is -(60 + 30) = -90 and "P1W" is
// 10080. Seconds are accepted but not counted, so "PT30S" is 0.
std::optional<std::int64_t> ical_dauer_lesen(std::string_view roh) {
  const std::string text = ascii::gross(roh);
  std::size_t i = 0;
  while (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return std::nullopt;
  const bool negativ = text[0] == '-';
  if (text[i] != 'P') return std::nullopt;
  ++i;
  constexpr std::int64_t GRENZE = 5270400;
  std::int64_t summe = 0;
  // The number being read; -1 while none has begun (a plain value: GCC 12
  // warns falsely about an optional one here).
  std::int64_t zahl = -1;
  bool zeitteil = false;
  auto addieren = [&](std::int64_t faktor) {
    if (zahl < 0) return false;
    // Bounding the number before the multiplication keeps the product within 64 bits; the sum is
    // then held to the same limit.
    if (zahl > GRENZE) return false;
    summe += zahl * faktor;
    zahl = -1;
    return summe <= GRENZE;
  };
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      const std::int64_t alt = zahl < 0 ? 0 : zahl;
      if (alt > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
      zahl = alt * 10 + (c - '0');
    } else if (c == 'W' || c == 'D') {
      if (!addieren(c == 'W' ? 10080 : 1440)) return std::nullopt;
    } else if (c == 'T') {
      zeitteil = true;
    } else if ((c == 'H' || c == 'M') && zeitteil) {
      if (!addieren(c == 'H' ? 60 : 1)) return std::nullopt;
    } else if (c == 'S' && zeitteil) {
      zahl = -1;
    } else {
      return std::nullopt;
    }
  }
  return negativ ? -summe : summe;
}

std::vector<IcalZeile> ical_zeilen(std::string_view text) {
  std::vector<IcalZeile> out;
  zeilen_durchgehen(text, [&](std::string_view z, std::size_t von, std::size_t bis) {
    out.push_back({std::string(z), von, bis});
  });
  return out;
}

IcalObjekt ical_objekt_lesen(std::string_view text) {
  Leser l;
  // One allocation for the events instead of doubling (and copying) as they come.
  std::size_t anzahl = 0;
  // The count is only a hint for the reservation: a spelling it misses, such as lower case, is
  // still read and merely lets the vector grow.
  for (auto p = text.find("BEGIN:VEVENT"); p != std::string_view::npos; p = text.find("BEGIN:VEVENT", p + 12)) ++anzahl;
  l.objekt.termine.reserve(anzahl);
  zeilen_durchgehen(text, [&](std::string_view z, std::size_t, std::size_t) { l.zeile(z); });
  return std::move(l.objekt);
}

std::vector<IcalTermin> ical_lesen(std::string_view text) { return ical_objekt_lesen(text).termine; }

}  // namespace kv::kalender
