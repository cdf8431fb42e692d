// The iCalendar reader and writer, the time-zone conversions and the
// client-side expansion of series.
#include <gtest/gtest.h>

#include "kalender/holen.hpp"
#include "kalender/ical_lesen.hpp"
#include "kalender/ical_schreiben.hpp"
#include "kalender/zeitzone.hpp"
#include "testing/hilfen.hpp"

namespace kv::kalender {
namespace {

using namespace std::chrono;

// Writes a CR in front of each LF, so the fixtures below can be typed with bare LF. A CR already
// in the text is copied too, so a CR LF in the argument would come out as CR CR LF.
std::string crlf(std::string_view lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Puts the body behind a UID and a valid DTSTART, so a case names only the lines it is about and a
// property it repeats comes second. The body must end with its own line feed, or END:VEVENT would
// run into its last line. No crlf() here: the reader is given bare LF.
std::vector<IcalTermin> lesen_ein(std::string_view rumpf) {
  return ical_lesen("BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:u\nDTSTART:20260305T090000\n" + std::string(rumpf) +
                    "END:VEVENT\nEND:VCALENDAR\n");
}

TEST(Ical, ReaderKeepsWhatTheCalendarUsesAndDropsTheRestAtTheSmallestUnit) {
  // The first line has a stray CR before its CR LF and a continuation line, whose leading space
  // goes with the fold: "Team" and "meeting" join without a gap. The description ends in a lone
  // backslash, which escapes nothing and is dropped. The last line has no colon and must not cost
  // the event.
  auto t = lesen_ein(
      "SUMMARY:Team\r\r\n meeting\n"
      "DESCRIPTION:a\\nb\\, c\\\\d\\\n"
      "ATTENDEE;CN=\"Doe; Jane\";PARTSTAT=accepted:mailto:Jane@X.org\n"
      "ATTENDEE;ROLE=opt-participant:\n"
      "ORGANIZER:MAILTO:Boss@X.org\n"
      "STATUS:cancelled\n"
      "BEGIN:VALARM\nTRIGGER:-PT1H\nSUMMARY:nicht\nEND:VALARM\n"
      "BEGIN:VALARM\nTRIGGER:-PT15M\nEND:VALARM\n"
      "BEGIN:VALARM\nTRIGGER:PT5M\nEND:VALARM\n"
      "BEGIN:VALARM\nTRIGGER;VALUE=DATE-TIME:20260305T080000Z\nEND:VALARM\n"
      "SEQUENCE:+7\nRRULE:FREQ=WEEKLY\nkeine zeile\n");
  // ASSERT rather than EXPECT, because the lines below index t[0] and must not run on an empty
  // result.
  ASSERT_EQ(t.size(), 1u);
  // The alarm's own SUMMARY ("nicht") must not replace the event's title.
  EXPECT_EQ(t[0].titel, "Teammeeting");
  EXPECT_EQ(t[0].beschreibung, "a\nb, c\\d");
  // The attendee line with an empty address counts as well; only its role is checked.
  ASSERT_EQ(t[0].teilnehmer.size(), 2u);
  EXPECT_EQ(t[0].teilnehmer[0].name, "Doe");
  EXPECT_EQ(t[0].teilnehmer[0].partstat, "ACCEPTED");
  EXPECT_EQ(t[0].teilnehmer[0].adresse, "jane@x.org");
  EXPECT_EQ(t[0].teilnehmer[1].rolle, "OPT-PARTICIPANT");
  EXPECT_EQ(t[0].organisator, "boss@x.org");
  EXPECT_TRUE(t[0].abgesagt);
  // Two alarms lie before the start, by 60 and by 15 minutes, and 15 is expected. The one five
  // minutes after the start and the one at an absolute time do not count as reminders.
  EXPECT_EQ(t[0].erinnerungMin, 15u);
  EXPECT_EQ(t[0].sequenz, 7u);
  EXPECT_TRUE(t[0].hatRegel);
  EXPECT_EQ(t[0].regeln, std::vector<std::string>{"FREQ=WEEKLY"});

  // Each body follows the helper's valid UID and DTSTART, so a count of 0 also shows that the
  // later line replaces the earlier one, even when it does not read. In the fourth case the second
  // BEGIN:VEVENT starts over, and the single END:VEVENT closes only "v".
  struct Fall {
    const char* rumpf;
    std::size_t anzahl;
  } faelle[] = {
      {"DTSTART:2026030509000\n", 0},        // 13 characters
      {"DTSTART;VALUE=DATE:20260305\n", 1},
      {"DTSTART:20260230\n", 0},             // no such date
      {"BEGIN:VEVENT\nUID:v\nDTSTART:20260305\n", 1},  // the unfinished first one is dropped
      {"UID:\n", 0},
  };
  for (const auto& f : faelle) EXPECT_EQ(lesen_ein(f.rumpf).size(), f.anzahl) << f.rumpf;
  EXPECT_TRUE(ical_lesen("BEGIN:VEVENT\nUID:x\nDTSTART:20260305T090000\n").empty());  // never closed
  // The trailing Z sets utc, yet the TZID parameter is kept beside it. ObjektZonen::zone asks utc
  // first, so the name does not shift such a time.
  auto z = ical_zeit_lesen("20260305T090000Z", {{"TZID", "Europe/Berlin"}});
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->utc);
  EXPECT_EQ(z->tzid, "Europe/Berlin");
  // A prefix in mixed case is lowered with the rest but stays in the address, unlike the MAILTO:
  // and mailto: above.
  EXPECT_EQ(lesen_ein("ORGANIZER:Mailto:A@b\n")[0].organisator, "mailto:a@b");
  // Of two STATUS lines the last one decides.
  EXPECT_FALSE(lesen_ein("STATUS:CANCELLED\nSTATUS:CONFIRMED\n")[0].abgesagt);
}

// Results are whole minutes: a week is 7 * 1440 = 10080, and thirty seconds give 0. Zero and
// nullopt differ: "P" and "PT90", whose digits have no unit, read as 0, while "P1H" (hours without
// the T), "PTM" (a unit without digits) and the empty text do not read at all.
TEST(Ical, DurationsAsTheTableSays) {
  struct Fall {
    const char* text;
    std::optional<std::int64_t> minuten;
  } faelle[] = {{"PT1H30M", 90}, {"-P1W", -10080}, {"PT2H15M", 135}, {"PT90", 0}, {"P1H", std::nullopt},
                {"P3661D", std::nullopt}, {"p1d", 1440}, {"-PT30S", 0}, {"P", 0}, {"+-", std::nullopt},
                {"PTM", std::nullopt}, {"P1DT", 1440}, {"", std::nullopt}};
  for (const auto& f : faelle) EXPECT_EQ(ical_dauer_lesen(f.text), f.minuten) << f.text;
}

// The input shared by the writer tests; they change their own copy, and the expected texts depend
// on each value here.
IcalEingabe eingabe() {
  IcalEingabe e;
  // Blanks, separators, a backslash and a no-break space (C2 A0) between the letters: the writer
  // must leave "abcdefgh".
  e.uid = " ab c,d:e;f\\g\xC2\xA0h ";
  e.titel = "Team, Planung; Q1";
  e.ort = "Raum 2";
  // All three line endings in one text; each must become one escaped \n, the CR LF pair too.
  e.beschreibung = "eins\r\nzwei\rdrei\nvier";
  // One address to be trimmed and lowered, one without an @ that gets no ATTENDEE line, and one as
  // short as still passes.
  e.teilnehmer = {" Bob@Example.ORG ", "ohne-at", "c@d"};
  e.organisator = "anna@gmx.de";
  // Clock values without a zone. What they are in UTC depends on the TZ each test sets: 09:00 in
  // Zurich in December is 08:00Z.
  e.start = local_days(2026y / December / 14) + 9h;
  e.ende = local_days(2026y / December / 14) + 10h;
  e.sequenz = 3;
  e.erinnerungMin = 15;
  return e;
}

// A fixed DTSTAMP, without which the output could not be compared byte for byte.
const sys_seconds STEMPEL = sys_days(2026y / December / 1) + 12h;

TEST(Ical, WriterIsByteExact) {
  testing::Umgebung tz("TZ", "Europe/Zurich");
  // Bob's line shows the fold in place: it is 74 bytes long up to "bob@e", and the rest follows
  // after CR LF and one space.
  EXPECT_EQ(ical_termin_bauen(eingabe(), STEMPEL),
            crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Korvane//Kalender//DE\nBEGIN:VEVENT\nUID:abcdefgh\n"
                 "DTSTAMP:20261201T120000Z\nSEQUENCE:3\nSUMMARY:Team\\, Planung\\; Q1\nDTSTART:20261214T080000Z\n"
                 "DTEND:20261214T090000Z\nLOCATION:Raum 2\nDESCRIPTION:eins\\nzwei\\ndrei\\nvier\n"
                 "ORGANIZER:mailto:anna@gmx.de\n"
                 "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:bob@e\n xample.org\n"
                 "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:c@d\n"
                 "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Team\\, Planung\\; Q1\nTRIGGER:-PT15M\nEND:VALARM\n"
                 "END:VEVENT\nEND:VCALENDAR\n"));
  IcalEingabe ganz = eingabe();
  // Nothing is left of this uid once the separators are gone, so the writer has to make one of its
  // own; the check for "@korvane" below finds it.
  ganz.uid = " ,;";
  ganz.ganztaegig = true;
  // The end day is exclusive: an event on the 14th alone ends on the 15th.
  ganz.ende = local_days(2026y / December / 15);
  ganz.teilnehmer.clear();
  ganz.ort.clear();
  // Blanks alone still make a DESCRIPTION line, since the description is not trimmed; the empty
  // place above leaves no LOCATION line.
  ganz.beschreibung = "  ";
  // Zero is a reminder at the start itself, not the absence of one; that would be an empty
  // optional.
  ganz.erinnerungMin = 0;
  const std::string text = ical_termin_bauen(ganz, STEMPEL);
  // Searched as one unbroken run, so it also proves the order and that no LOCATION stands between
  // DTEND and DESCRIPTION.
  EXPECT_NE(text.find("\r\nDTSTART;VALUE=DATE:20261214\r\nDTEND;VALUE=DATE:20261215\r\nDESCRIPTION:  \r\nBEGIN:VALARM"),
            std::string::npos) << text;
  EXPECT_NE(text.find("@korvane\r\n"), std::string::npos);
  // The organiser is still set in the input; without attendees it is not written.
  EXPECT_EQ(text.find("ORGANIZER"), std::string::npos);
  EXPECT_NE(text.find("TRIGGER:-PT0M"), std::string::npos);

  // Folding: 74 bytes stay, 75 fold; a two-byte character is never split.
  EXPECT_EQ(ical_falten(std::string(74, 'a')), std::string(74, 'a') + "\r\n");
  // The space that opens a continuation line counts towards its length.
  EXPECT_EQ(ical_falten(std::string(75, 'a')), std::string(74, 'a') + "\r\n a\r\n");
  // 8 + 192 = 200 bytes: 74 on the first line, 73 after the space on the second, and the remaining
  // 53 after a space on the third, which makes 54. Each line adds its CR LF.
  EXPECT_EQ(ical_falten("SUMMARY:" + std::string(192, 'x')).size(), 74u + 2 + 74 + 2 + 54 + 2);
  // The two bytes of the last character would be numbers 74 and 75, so both move to the next line.
  EXPECT_EQ(ical_falten(std::string(73, 'a') + "ä"), std::string(73, 'a') + "\r\n ä\r\n");

  // Something must stand on both sides of an @, and a second @ does no harm. Blanks and angle
  // brackets refuse the address, also a blank outside ASCII such as the em space in the last case.
  struct Fall {
    const char* adresse;
    bool gut;
  } faelle[] = {{"a@b", true}, {"a@b@c", true}, {"@b", false}, {"a@", false}, {"a b@c", false}, {"a@<b>", false},
                {"a@b\xE2\x80\x83", false}};
  for (const auto& f : faelle) EXPECT_EQ(adresse_plausibel(f.adresse), f.gut) << f.adresse;
}

TEST(Ical, ChangeRewritesOnlyTheFormsFieldsOfTheServerCopy) {
  testing::Umgebung tz("TZ", "Europe/Zurich");
  // Bob stays, "weg" is no longer in the form, and c@d is new. The first alarm is relative and so
  // is the reminder; the second has an absolute time. DURATION must go because the form writes a
  // DTEND.
  const std::string server = crlf(
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Anderer//DE\nBEGIN:VTIMEZONE\nTZID:Europe/Zurich\nEND:VTIMEZONE\n"
      "BEGIN:VEVENT\nUID:srv-1\nDTSTAMP:20200101T000000Z\nSEQUENCE:4\nSUMMARY:Alt\n"
      "DTSTART;TZID=Europe/Zurich:20261214T090000\nDURATION:PT1H\nCATEGORIES:Arbeit\nX-EIGEN:bleibt\n"
      "ORGANIZER;CN=Chef:mailto:chef@x.org\n"
      "ATTENDEE;PARTSTAT=ACCEPTED;CN=Bob:mailto:bob@example.org\nATTENDEE;PARTSTAT=DECLINED:mailto:weg@x.org\n"
      "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER:-PT30M\nEND:VALARM\n"
      "BEGIN:VALARM\nACTION:EMAIL\nTRIGGER;VALUE=DATE-TIME:20261214T070000Z\nEND:VALARM\n"
      "END:VEVENT\nEND:VCALENDAR\n");
  IcalEingabe e = eingabe();
  e.uid = "srv-1";
  e.sequenz = 5;
  e.beschreibung.clear();
  e.erinnerungMin = 10;
  const std::string neu = ical_termin_aendern(server, e, STEMPEL);
  // The form's fields stand together where DTSTAMP was, and the kept lines follow in their old
  // order. Bob keeps his ACCEPTED although the form spells his address differently, the organiser
  // stays the server's and not the form's, and of the audio alarm only the trigger changes.
  EXPECT_EQ(neu, crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Anderer//DE\nBEGIN:VTIMEZONE\nTZID:Europe/Zurich\n"
                      "END:VTIMEZONE\nBEGIN:VEVENT\nUID:srv-1\nDTSTAMP:20261201T120000Z\nSEQUENCE:5\n"
                      "SUMMARY:Team\\, Planung\\; Q1\nDTSTART:20261214T080000Z\nDTEND:20261214T090000Z\n"
                      "LOCATION:Raum 2\nATTENDEE;PARTSTAT=ACCEPTED;CN=Bob:mailto:bob@example.org\n"
                      "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:c@d\n"
                      "CATEGORIES:Arbeit\nX-EIGEN:bleibt\nORGANIZER;CN=Chef:mailto:chef@x.org\n"
                      "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER:-PT10M\nEND:VALARM\n"
                      "BEGIN:VALARM\nACTION:EMAIL\nTRIGGER;VALUE=DATE-TIME:20261214T070000Z\nEND:VALARM\n"
                      "END:VEVENT\nEND:VCALENDAR\n"));
  // No reminder wanted: the reminder alarm goes, the absolute one stays.
  e.erinnerungMin.reset();
  // Starts again from the server's text, not from the changed one.
  const std::string ohne = ical_termin_aendern(server, e, STEMPEL);
  EXPECT_EQ(ohne.find("ACTION:AUDIO"), std::string::npos);
  EXPECT_NE(ohne.find("ACTION:EMAIL"), std::string::npos);
  // Read back, the alarm that stayed yields no reminder, because its trigger is a point in time
  // and not a lead before the start.
  auto wieder = ical_lesen(ohne);
  ASSERT_EQ(wieder.size(), 1u);
  EXPECT_FALSE(wieder[0].erinnerungMin);
  EXPECT_EQ(wieder[0].organisator, "chef@x.org");
}

// A zone known only by its block: Central European time with its summer time.
constexpr std::string_view EIGENE_SOMMERZEIT =
    "BEGIN:VTIMEZONE\nTZID:Eigene Sommerzeit\nBEGIN:DAYLIGHT\nDTSTART:19810329T020000\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\nEND:DAYLIGHT\n"
    "BEGIN:STANDARD\nDTSTART:19961027T030000\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nTZOFFSETFROM:+0200\n"
    "TZOFFSETTO:+0100\nEND:STANDARD\nEND:VTIMEZONE\n";

TEST(Ical, TimesWithAZoneReadInTheComputersZone) {
  testing::Umgebung tz("TZ", "Europe/Zurich");
  EXPECT_EQ(zeitzone_ermitteln(), "Europe/Zurich");
  // TZID to VTIMEZONE block, the fallback for names the tz database lacks.
  const std::map<std::string, std::string> zonen = {
      {"Eigene Ostzeit", crlf("BEGIN:VTIMEZONE\nTZID:Eigene Ostzeit\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
                              "TZOFFSETFROM:-0500\nTZOFFSETTO:-0500\nEND:STANDARD\nEND:VTIMEZONE\n")},
      {"Eigene Sommerzeit", crlf(EIGENE_SOMMERZEIT)}};
  const LokaleZeit neun = local_days(2026y / January / 15) + 9h;
  // 09:00 at UTC-5 is 14:00Z, which is 15:00 in Zurich in January, hence six hours more, whether
  // the zone comes from the database or from its block. An unknown zone and a time without one
  // keep their clock value, UTC gains one hour, and a date alone becomes midnight.
  struct Fall {
    IcalZeit zeit;
    LokaleZeit lokal;
  } faelle[] = {
      {{std::nullopt, neun, "America/New_York", false}, neun + 6h},
      {{std::nullopt, neun, "Eigene Ostzeit", false}, neun + 6h},
      {{std::nullopt, neun, "Unbekannt/Zone", false}, neun},
      {{std::nullopt, neun, std::nullopt, true}, neun + 1h},
      {{std::nullopt, neun, std::nullopt, false}, neun},
      {{local_days(2026y / January / 15), {}, std::nullopt, false}, neun - 9h},
      // Clocks forward: a time in the gap reads with the offset before it.
      {{std::nullopt, local_days(2025y / March / 9) + 2h + 30min, "America/New_York", false},
       local_days(2025y / March / 9) + 8h + 30min},
      {{std::nullopt, local_days(2026y / March / 29) + 2h + 30min, "Europe/Zurich", false},
       local_days(2026y / March / 29) + 3h + 30min},
      {{std::nullopt, local_days(2026y / March / 29) + 2h + 30min, "Eigene Sommerzeit", false},
       local_days(2026y / March / 29) + 3h + 30min},
      // Clocks back: the repeated hour gives the earlier instant.
      {{std::nullopt, local_days(2025y / November / 2) + 1h + 30min, "America/New_York", false},
       local_days(2025y / November / 2) + 6h + 30min},
  };
  // In the gap, 02:30 in New York at UTC-5 is 07:30Z, or 08:30 in Zurich. In the repeated hour,
  // the earlier 01:30 at UTC-4 is 05:30Z, or 06:30.
  for (const auto& f : faelle)
    EXPECT_EQ(zeit_text(ical_zeit_lokal(f.zeit, zonen, lokale_zone())), zeit_text(f.lokal)) << f.zeit.tzid.value_or("-");
  // Clock changes: a repeated hour gives the earlier instant, a skipped one the clock value as UTC.
  EXPECT_EQ(caldav_utc_text(local_days(2026y / October / 25) + 2h + 30min), "20261025T003000Z");
  // Differs from ical_zeit_lokal, which takes this same skipped time as 01:30Z, by the offset
  // before the gap.
  EXPECT_EQ(caldav_utc_text(local_days(2026y / March / 29) + 2h + 30min), "20260329T023000Z");
  // TZ naming no zone is passed over for the system's own setting, which is a zone of the database.
  std::string system;
  {
    // TZ is unset only within this block; the name found is kept outside it for the comparison
    // below.
    testing::Umgebung ohne("TZ", std::nullopt);
    system = zeitzone_ermitteln();
  }
  EXPECT_TRUE(zone_suchen(system)) << system;
  {
    testing::Umgebung kein("TZ", "Nirgendwo/Zone");
    EXPECT_EQ(zeitzone_ermitteln(), system);
  }
  // A colon before the name is allowed in TZ and must not become part of the zone's name.
  testing::Umgebung mit_doppelpunkt("TZ", ":America/New_York");
  EXPECT_EQ(zeitzone_ermitteln(), "America/New_York");
}

// The starts (in Zurich) of a series' occurrences in January to April 2026.
std::vector<std::string> vorkommen(std::string_view rumpf) {
  // The zone block always goes along, so a body may name "Eigene Sommerzeit" without bringing it.
  const std::string daten = crlf("BEGIN:VCALENDAR\n" + std::string(EIGENE_SOMMERZEIT) + "BEGIN:VEVENT\nUID:s\n" +
                                 std::string(rumpf) + "END:VEVENT\nEND:VCALENDAR\n");
  TerminKontext k{"k", "/cal/", "anna@x", "Europe/Zurich", LokaleZeit(local_days(2026y / January / 1)),
                  LokaleZeit(local_days(2026y / May / 1)), lokale_zone()};
  std::vector<std::string> out;
  // Characters 11 to 15 of the end are its hours and minutes, so an entry reads
  // "2026-01-05T09:00:00/10:00". The end's date is not shown, which is why all-day events read
  // 00:00/00:00.
  for (const auto& t : caldav_termine_lesen(k, {"/cal/s.ics", daten, std::nullopt})) out.push_back(t.start + "/" + t.ende.substr(11, 5));
  return out;
}

TEST(Ical, TheLastOccurrenceBeforeAnUntilInUtcCounts) {
  testing::Umgebung tz("TZ", "Europe/Zurich");
  // UNTIL is compared as an instant, not as clock text: in the second case 09:00 in New York is
  // 14:00Z, past 13:00Z, so the 8th drops out. In the last all-day case 23:00Z on the 6th is
  // already midnight of the 7th in Zurich, so the 7th still counts.
  struct Fall {
    const char* rumpf;
    std::vector<std::string> starts;
  } faelle[] = {
      // East of UTC: the fourth Monday at 09:00 in Berlin is 08:00Z, the UNTIL itself.
      {"DTSTART;TZID=Europe/Berlin:20260105T090000\nDTEND;TZID=Europe/Berlin:20260105T100000\n"
       "RRULE:FREQ=WEEKLY;UNTIL=20260126T080000Z\n",
       {"2026-01-05T09:00:00/10:00", "2026-01-12T09:00:00/10:00", "2026-01-19T09:00:00/10:00", "2026-01-26T09:00:00/10:00"}},
      // West of UTC: 09:00 in New York on the 8th is after 13:00Z.
      {"DTSTART;TZID=America/New_York:20260105T090000\nDURATION:PT1H\nRRULE:FREQ=DAILY;UNTIL=20260108T130000Z\n",
       {"2026-01-05T15:00:00/16:00", "2026-01-06T15:00:00/16:00", "2026-01-07T15:00:00/16:00"}},
      // A zone known only by its VTIMEZONE block.
      {"DTSTART;TZID=Eigene Sommerzeit:20260105T090000\nDURATION:PT1H\nRRULE:FREQ=WEEKLY;UNTIL=20260112T080000Z\n",
       {"2026-01-05T09:00:00/10:00", "2026-01-12T09:00:00/10:00"}},
      // Across the change to summer time: 09:00 on 5 April is 07:00Z.
      {"DTSTART;TZID=Europe/Berlin:20260322T090000\nDURATION:PT30M\nRRULE:FREQ=WEEKLY;UNTIL=20260405T070000Z\n",
       {"2026-03-22T09:00:00/09:30", "2026-03-29T09:00:00/09:30", "2026-04-05T09:00:00/09:30"}},
      // All-day: an UNTIL date is the last day; an UNTIL in UTC counts by its local date.
      {"DTSTART;VALUE=DATE:20260105\nRRULE:FREQ=DAILY;UNTIL=20260107\n",
       {"2026-01-05T00:00:00/00:00", "2026-01-06T00:00:00/00:00", "2026-01-07T00:00:00/00:00"}},
      {"DTSTART;VALUE=DATE:20260105\nRRULE:FREQ=DAILY;UNTIL=20260106T230000Z\n",
       {"2026-01-05T00:00:00/00:00", "2026-01-06T00:00:00/00:00", "2026-01-07T00:00:00/00:00"}},
      // Every rule adds its occurrences; a period keeps its own length.
      {"DTSTART;TZID=Europe/Zurich:20260105T100000\nDTEND;TZID=Europe/Zurich:20260105T110000\n"
       "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=2\nRRULE:FREQ=WEEKLY;BYDAY=WE;COUNT=2\n"
       "RDATE;VALUE=PERIOD:20260110T090000Z/20260110T120000Z,20260111T090000Z/PT2H\n",
       {"2026-01-05T10:00:00/11:00", "2026-01-07T10:00:00/11:00", "2026-01-10T10:00:00/13:00",
        "2026-01-11T10:00:00/12:00", "2026-01-12T10:00:00/11:00", "2026-01-14T10:00:00/11:00"}},
  };
  // The order is compared too: dates from RDATE must be sorted in among those of the rules, as the
  // 10th and 11th are before the 12th.
  for (const auto& f : faelle) EXPECT_EQ(vorkommen(f.rumpf), f.starts) << f.rumpf;
}

TEST(Ical, AnUnexpandedSeriesIsExpandedInTheWindow) {
  testing::Umgebung tz("TZ", "Europe/Zurich");
  // Mondays at 09:00 in New York, 15:00 in Zurich, with one exception of each kind: the 19th is
  // excluded, the 21st is added, and the 26th is replaced by a second VEVENT with the same UID,
  // moved to the 27th at 11:00.
  const std::string daten = crlf(
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:s\nSUMMARY:Jour fixe\nDTSTART;TZID=America/New_York:20260105T090000\n"
      "DTEND;TZID=America/New_York:20260105T100000\nRRULE:FREQ=WEEKLY;COUNT=10\nEXDATE;TZID=America/New_York:20260119T090000\n"
      "RDATE;TZID=America/New_York:20260121T090000\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:s\nRECURRENCE-ID;TZID=America/New_York:20260126T090000\nSUMMARY:Verschoben\n"
      "DTSTART;TZID=America/New_York:20260127T110000\nDTEND;TZID=America/New_York:20260127T120000\nEND:VEVENT\n"
      "END:VCALENDAR\n");
  // The window leaves out the 5th at the front and 2 February at the back, though COUNT=10 covers
  // both.
  TerminKontext k{"k", "/cal/", "anna@x", "Europe/Zurich", LokaleZeit(local_days(2026y / January / 10)),
                  LokaleZeit(local_days(2026y / February / 1)), lokale_zone()};
  auto termine = caldav_termine_lesen(k, {"/cal/s.ics", daten, "\"e\""});
  std::vector<std::string> ids;
  for (const auto& t : termine) {
    ids.push_back(t.id + " " + t.ende + " " + t.titel);
    // Stops here if serie is empty, since the next lines dereference it.
    ASSERT_TRUE(t.serie);
    EXPECT_EQ(t.serie->art, "instanz");
    EXPECT_EQ(t.serie->masterId, "/cal/s.ics");
  }
  // The part after # is the occurrence's actual start in local time; for the moved one that is its
  // new time, not its RECURRENCE-ID.
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "/cal/s.ics#2026-01-12T15:00:00 2026-01-12T16:00:00 Jour fixe",
                     "/cal/s.ics#2026-01-21T15:00:00 2026-01-21T16:00:00 Jour fixe",
                     "/cal/s.ics#2026-01-27T17:00:00 2026-01-27T18:00:00 Verschoben",
                 }));
}

}  // namespace
}  // namespace kv::kalender
