/*
 * Writes an event as iCalendar text, either as a new object or as a change to the text a server
 * holds. Both ways share feld_zeilen for the fields of the form, and generated lines are folded by
 * ical_falten. A change works on the logical lines of the old text: it marks those to drop or
 * replace, builds the new block, then copies the rest byte for byte, so properties it does not
 * know survive. Text without a complete VEVENT is replaced by a newly built object.
 */
#include "kalender/ical_schreiben.hpp"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "kalender/ical_lesen.hpp"
#include "kalender/zeitzone.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::kalender {

namespace {

bool steuerzeichen(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// Drops control characters, white space and the characters that would need escaping, so the UID
// can be written as it is. The result may be empty; callers then create a new one.
std::string uid_reinigen(std::string_view uid) {
  std::string out;
  for (std::size_t i = 0; i < uid.size();) {
    const auto z = utf8::lesen(uid, i);
    const char32_t c = z.wert;
    const bool weg = steuerzeichen(c) || leerraum::unicode(c) || c == ',' || c == ':' || c == ';' || c == '\\';
    if (!weg) out.append(uid.substr(i, z.laenge));
    i += z.laenge;
  }
  return out;
}

std::string datum_kompakt(LokaleZeit t) {
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02u%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return b;
}

// The common form for addresses from the form and from the server's text. Both sides must pass
// through it, or a known attendee would not be found and would lose the stored answer.
std::string adresse_normal(std::string_view a) { return utf8::klein(leerraum::unicode_trimmen(a)); }

std::string anfrage_zeile(const std::string& adresse) {
  return "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:" + adresse;
}

// Reads erinnerungMin without a test, so callers must check that it is set. A value of 15 gives
// "TRIGGER:-PT15M".
void alarm_zeilen(std::vector<std::string>& z, const IcalEingabe& e) {
  z.push_back("BEGIN:VALARM");
  z.push_back("ACTION:DISPLAY");
  z.push_back("DESCRIPTION:" + ical_text_escapen(e.titel));
  z.push_back("TRIGGER:-PT" + std::to_string(*e.erinnerungMin) + "M");
  z.push_back("END:VALARM");
}

// The lines the form decides, from SUMMARY to DESCRIPTION.
void feld_zeilen(std::vector<std::string>& z, const IcalEingabe& e, std::chrono::sys_seconds jetzt) {
  z.push_back("DTSTAMP:" + utc_text_kompakt(jetzt));
  z.push_back("SEQUENCE:" + std::to_string(e.sequenz));
  z.push_back("SUMMARY:" + ical_text_escapen(e.titel));
  if (e.ganztaegig) {
    z.push_back("DTSTART;VALUE=DATE:" + datum_kompakt(e.start));
    z.push_back("DTEND;VALUE=DATE:" + datum_kompakt(e.ende));
  } else {
    z.push_back("DTSTART:" + caldav_utc_text(e.start));
    z.push_back("DTEND:" + caldav_utc_text(e.ende));
  }
  if (!e.ort.empty()) z.push_back("LOCATION:" + ical_text_escapen(e.ort));
  if (!e.beschreibung.empty()) z.push_back("DESCRIPTION:" + ical_text_escapen(e.beschreibung));
}

// The lines must come without an ending, since ical_falten adds the CRLF.
std::string zusammenfuegen(const std::vector<std::string>& zeilen) {
  std::string out;
  for (const auto& z : zeilen) out += ical_falten(z);
  return out;
}

}  // namespace

// Keeps free text on one logical line: CRLF, a lone CR and a lone LF each become one "\n" escape,
// so a line break in a title cannot start a new property.
std::string ical_text_escapen(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') out += "\\\\";
    else if (c == ';') out += "\\;";
    else if (c == ',') out += "\\,";
    else if (c == '\r') {
      out += "\\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

// Wants an @ with something on both sides and refuses characters that would break the content line
// or need quoting. It is a check of form, not of whether the address exists.
bool adresse_plausibel(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto z = utf8::lesen(text, i);
    const char32_t c = z.wert;
    if (i != at && (steuerzeichen(c) || leerraum::unicode(c) || c == '"' || c == ',' || c == ':' || c == ';' ||
                    c == '<' || c == '>'))
      return false;
    i += z.laenge;
  }
  return true;
}

// Physical lines stay at 74 bytes or less without the CRLF, and a break never falls inside a UTF-8
// character. 100 ASCII bytes become 74, then a space and the other 26.
std::string ical_falten(std::string_view zeile) {
  std::string out;
  out.reserve(zeile.size() + zeile.size() / 70 * 3 + 2);
  std::size_t zaehler = 0;
  for (std::size_t i = 0; i < zeile.size();) {
    const std::size_t n = utf8::lesen(zeile, i).laenge;
    if (zaehler + n >= 75) {
      out += "\r\n ";
      // The leading space of the continuation counts towards its length.
      zaehler = 1;
    }
    out.append(zeile.substr(i, n));
    zaehler += n;
    i += n;
  }
  out += "\r\n";
  return out;
}

// The counter separates calls that see the same clock value, and the process id separates
// processes that do.
std::string uid_erzeugen() {
  static std::atomic<std::uint64_t> zaehler{0};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return std::to_string(ns < 0 ? 0 : ns) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(zaehler.fetch_add(1)) + "@korvane";
}

std::string ical_termin_bauen(const IcalEingabe& e, std::chrono::sys_seconds jetzt) {
  std::string uid = uid_reinigen(e.uid);
  if (uid.empty()) uid = uid_erzeugen();
  std::vector<std::string> z = {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Korvane//Kalender//DE", "BEGIN:VEVENT",
                                "UID:" + uid};
  feld_zeilen(z, e, jetzt);
  // Without attendees no organizer is written, so a private event does not look like a meeting.
  // Addresses that fail the check are left out silently.
  if (!e.teilnehmer.empty()) {
    const std::string org = adresse_normal(e.organisator);
    if (adresse_plausibel(org)) z.push_back("ORGANIZER:mailto:" + org);
    for (const auto& t : e.teilnehmer)
      if (const std::string a = adresse_normal(t); adresse_plausibel(a)) z.push_back(anfrage_zeile(a));
  }
  if (e.erinnerungMin) alarm_zeilen(z, e);
  z.push_back("END:VEVENT");
  z.push_back("END:VCALENDAR");
  return zusammenfuegen(z);
}

std::string ical_termin_bauen(const IcalEingabe& e) {
  return ical_termin_bauen(e, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

namespace {

// One VALARM block of the changed event: its lines and, when its trigger is
// a reminder (relative, at or before the start), the lead time in minutes.
struct AlarmBlock {
  // While bis equals von the block is still open; the scan below relies on this to tell which
  // alarm a TRIGGER belongs to.
  std::size_t von = 0, bis = 0;  // indices of BEGIN and END in the line list
  std::optional<std::int64_t> vorlauf;
  std::optional<std::size_t> trigger_zeile;
};

}  // namespace

// Edits the first VEVENT only; later ones, such as the exceptions of a series, and everything
// around it are copied unchanged. The old UID stays if there is one, and e.uid serves only when it
// is missing.
std::string ical_termin_aendern(std::string_view server, const IcalEingabe& e, std::chrono::sys_seconds jetzt) {
  const auto zeilen = ical_zeilen(server);
  auto name_von = [&](std::size_t i) -> std::string {
    auto inh = ical_inhalt(zeilen[i].text);
    return inh ? inh->name : std::string();
  };
  // The comparison raises only the text's side, so w must be given in upper case.
  auto wert_ist = [&](std::size_t i, std::string_view w) {
    auto inh = ical_inhalt(zeilen[i].text);
    if (!inh || inh->wert.size() != w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(inh->wert[k])) != w[k]) return false;
    return true;
  };
  // The first VEVENT block.
  std::optional<std::size_t> beginn, ende;
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    const std::string n = name_von(i);
    if (!beginn && n == "BEGIN" && wert_ist(i, "VEVENT")) beginn = i;
    else if (beginn && n == "END" && wert_ist(i, "VEVENT")) {
      ende = i;
      break;
    }
  }
  if (!beginn || !ende) return ical_termin_bauen(e, jetzt);

  // What the block holds at its own level, and its alarms.
  std::vector<AlarmBlock> alarme;
  std::vector<bool> weg(zeilen.size(), false);  // lines the change drops
  std::map<std::string, std::size_t> teilnehmer_zeilen;  // address → line
  std::optional<std::size_t> uid_zeile;
  bool hat_organisator = false;
  // Depth below the VEVENT. Only lines at depth 0 are the event's own; without it the DESCRIPTION
  // of an alarm would be dropped as if it were the event's.
  int tiefe = 0;
  for (std::size_t i = *beginn + 1; i < *ende; ++i) {
    auto inh = ical_inhalt(zeilen[i].text);
    if (!inh) continue;
    if (inh->name == "BEGIN") {
      if (tiefe == 0 && wert_ist(i, "VALARM")) alarme.push_back({i, i, std::nullopt, std::nullopt});
      ++tiefe;
      continue;
    }
    if (inh->name == "END") {
      if (--tiefe == 0 && !alarme.empty() && alarme.back().bis == alarme.back().von) alarme.back().bis = i;
      continue;
    }
    if (tiefe > 0) {
      if (!alarme.empty() && alarme.back().bis == alarme.back().von && inh->name == "TRIGGER") {
        const auto p = ical_parameter_lesen(inh->parameterteil);
        bool absolut = false;
        for (const auto& [pn, pw] : p) absolut = absolut || pn == "VALUE";
        auto d = absolut ? std::nullopt : ical_dauer_lesen(inh->wert);
        alarme.back().vorlauf = d && *d <= 0 ? std::optional<std::int64_t>(-*d) : std::nullopt;
        alarme.back().trigger_zeile = i;
      }
      continue;
    }
    const std::string& n = inh->name;
    if (n == "UID" && !uid_zeile) uid_zeile = i;
    if (n == "ORGANIZER") hat_organisator = true;
    if (n == "ATTENDEE") {
      // All attendee lines are dropped here, and those still invited are put back later from this
      // map. emplace keeps the first line of an address that occurs twice.
      teilnehmer_zeilen.emplace(adresse_normal(std::string_view(inh->wert).starts_with("mailto:") ||
                                                       std::string_view(inh->wert).starts_with("MAILTO:")
                                                   ? inh->wert.substr(7)
                                                   : inh->wert),
                                i);
      weg[i] = true;
    }
    // DURATION goes as well, because the new lines set a DTEND and an event may not have both.
    if (n == "DTSTAMP" || n == "SEQUENCE" || n == "SUMMARY" || n == "DTSTART" || n == "DTEND" || n == "DURATION" ||
        n == "LOCATION" || n == "DESCRIPTION")
      weg[i] = true;
  }

  // The reminder: the alarm closest to the start carries it; with none wanted
  // every reminder alarm goes, otherwise those that would remind earlier than it.
  std::optional<std::size_t> naechster;
  // The strict comparison leaves the first of several equal alarms as the carrier.
  for (std::size_t a = 0; a < alarme.size(); ++a)
    if (alarme[a].vorlauf && (!naechster || *alarme[a].vorlauf < *alarme[*naechster].vorlauf)) naechster = a;
  std::map<std::size_t, std::string> ersetzt;  // line index → new content line
  bool alarm_neu = false;
  for (std::size_t a = 0; a < alarme.size(); ++a) {
    // Alarms with an absolute trigger, or one after the start, are not reminders in this sense and
    // stay as they are.
    if (!alarme[a].vorlauf) continue;
    const bool traeger = naechster && a == *naechster && e.erinnerungMin;
    // Smaller leads must go because the reader takes the smallest one as the reminder. With alarms
    // at 10, 20 and 60 and 30 wanted, 10 is rewritten to 30, 20 is dropped and 60 stays, so 30 is
    // read back.
    const bool frueher = e.erinnerungMin && *alarme[a].vorlauf < static_cast<std::int64_t>(*e.erinnerungMin);
    if (traeger) {
      if (*alarme[a].vorlauf != static_cast<std::int64_t>(*e.erinnerungMin))
        ersetzt[*alarme[a].trigger_zeile] = "TRIGGER:-PT" + std::to_string(*e.erinnerungMin) + "M";
    } else if (!e.erinnerungMin || frueher) {
      for (std::size_t i = alarme[a].von; i <= alarme[a].bis; ++i) weg[i] = true;
    }
  }
  if (e.erinnerungMin && !naechster) alarm_neu = true;

  // The new lines after UID (or BEGIN:VEVENT).
  std::vector<std::string> neu;
  if (!uid_zeile) {
    std::string uid = uid_reinigen(e.uid);
    neu.push_back("UID:" + (uid.empty() ? uid_erzeugen() : uid));
  }
  feld_zeilen(neu, e, jetzt);
  std::string neu_text = zusammenfuegen(neu);
  std::vector<std::string> anwesend;
  std::set<std::string> gesehen;
  for (const auto& t : e.teilnehmer) {
    const std::string a = adresse_normal(t);
    // The set removes repeats from the form, so an address gets one line even if it was entered
    // twice.
    if (!adresse_plausibel(a) || !gesehen.insert(a).second) continue;
    if (auto it = teilnehmer_zeilen.find(a); it != teilnehmer_zeilen.end()) {
      const auto& z = zeilen[it->second];
      // Copies the server's own bytes, which keeps the attendee's answer, role and other
      // parameters along with the folding.
      neu_text.append(server.substr(z.von, z.bis - z.von));
      if (!std::string_view(neu_text).ends_with('\n')) neu_text += "\r\n";
    } else {
      anwesend.push_back(anfrage_zeile(a));
    }
  }
  // An organizer already in the event is never replaced, as its line is not among the dropped
  // ones.
  if (!e.teilnehmer.empty() && !hat_organisator) {
    const std::string org = adresse_normal(e.organisator);
    if (adresse_plausibel(org)) neu_text += ical_falten("ORGANIZER:mailto:" + org);
  }
  for (const auto& z : anwesend) neu_text += ical_falten(z);

  std::string out;
  out.reserve(server.size() + neu_text.size());
  // The line after which the new block goes is itself never dropped, so UID or BEGIN:VEVENT is
  // already in the output when the block follows.
  const std::size_t einfuegen_nach = uid_zeile.value_or(*beginn);
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    const auto& z = zeilen[i];
    // Comes before END:VEVENT is copied, so that the new alarm lies inside the event.
    if (i == *ende && alarm_neu) {
      std::vector<std::string> a;
      alarm_zeilen(a, e);
      out += zusammenfuegen(a);
    }
    if (auto it = ersetzt.find(i); it != ersetzt.end())
      out += ical_falten(it->second);
    else if (!weg[i]) {
      out.append(server.substr(z.von, z.bis - z.von));
      if (z.bis == server.size() && !server.ends_with('\n') && i + 1 < zeilen.size()) out += "\r\n";
    }
    if (i == einfuegen_nach) {
      if (!std::string_view(out).ends_with('\n')) out += "\r\n";
      out += neu_text;
    }
  }
  return out;
}

}  // namespace kv::kalender
