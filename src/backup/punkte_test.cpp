/*
 * Runs the functions of punkte.cpp over tables of input and expected output, without PowerShell or
 * an account. Rows are compared as serialised JSON, messages as exact text. Tests that look at
 * English texts flip SPRACHE_ENGLISCH, which the whole process shares, and set it back to 0 at
 * their end, since the other expectations are German.
 */
#include "backup/punkte.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::backup {
namespace {

// A single object is accepted as well as a list; a missing, null or textual punkte and a result
// that is itself an array give no rows. In the long list the first seven elements fail on the id
// or on not being an object, and the remaining five show the sort.
TEST(Wiederherstellungspunkte, RowsFromTheListJob) {
  struct Fall {
    const char* ergebnis;
    const char* erwartet;
  };
  // Ids 5 and 6 tie once the fraction is cut and stay in input order; 8 follows because its time
  // is a prefix of theirs, and 9 has no time. The id 007 keeps its zeros, as it is handled as
  // text.
  const Fall faelle[] = {
      {R"({"ok":true,"punkte":{"id":12,"zeit":"2024-01-02T03:04:05","beschreibung":"eins"}})",
       R"([{"id":"12","zeit":"2024-01-02T03:04:05","beschreibung":"eins","art":"wiederherstellungspunkt"}])"},
      {R"({"ok":true})", "[]"},
      {R"({"ok":true,"punkte":null})", "[]"},
      {R"({"ok":true,"punkte":"12"})", "[]"},
      {R"([{"id":1}])", "[]"},
      {R"({"ok":true,"punkte":[
         {"id":"12a","zeit":"2024-09-09T00:00:00"},
         {"id":-3,"zeit":"2024-09-09T00:00:00"},
         {"id":3.0,"zeit":"2024-09-09T00:00:00"},
         {"id":1e2,"zeit":"2024-09-09T00:00:00"},
         {"zeit":"2024-09-09T00:00:00"},
         {"id":true},
         7,
         {"id":"5","zeit":"2024-03-01T10:00:00.1234567","beschreibung":5},
         {"id":6,"zeit":"2024-03-01T10:00:00","beschreibung":"zweite gleiche"},
         {"id":"007","zeit":"2024-04-01T00:00:00","beschreibung":"neueste"},
         {"id":8,"zeit":"2024-03-01T10:00","beschreibung":"Vorsilbe"},
         {"id":9,"beschreibung":"ohne Zeit"}]})",
       R"([{"id":"007","zeit":"2024-04-01T00:00:00","beschreibung":"neueste","art":"wiederherstellungspunkt"},
           {"id":"5","zeit":"2024-03-01T10:00:00","beschreibung":"","art":"wiederherstellungspunkt"},
           {"id":"6","zeit":"2024-03-01T10:00:00","beschreibung":"zweite gleiche","art":"wiederherstellungspunkt"},
           {"id":"8","zeit":"2024-03-01T10:00","beschreibung":"Vorsilbe","art":"wiederherstellungspunkt"},
           {"id":"9","zeit":"","beschreibung":"ohne Zeit","art":"wiederherstellungspunkt"}])"},
  };
  // dump() makes key order part of the comparison, and parsing the expected text first removes its
  // line breaks.
  for (const auto& f : faelle)
    EXPECT_EQ(punkte_json(punkte_umwandeln(nlohmann::json::parse(f.ergebnis))).dump(),
              nlohmann::ordered_json::parse(f.erwartet).dump())
        << f.ergebnis;
}

TEST(Wiederherstellungspunkte, DescriptionOfANewPoint) {
  // In the second row tab, line feed and U+0085 go as control characters and U+00A0 by trimming.
  // In the row with 79 letters the two control characters do not count, so ä is the 80th and öü is
  // cut.
  const std::pair<std::string, std::string> faelle[] = {
      {"", "Korvane"},
      {" \t\n\u0085\u00a0", "Korvane"},
      {"vor Treiber-Update", "Korvane: vor Treiber-Update"},
      {"  zwei\r\nZeilen  ", "Korvane: zweiZeilen"},
      {std::string(100, 'x'), "Korvane: " + std::string(80, 'x')},
      {std::string(79, 'a') + "\x7f\u009fäöü", "Korvane: " + std::string(79, 'a') + "ä"},
      {std::string(78, ' ') + "ab" + "cd", "Korvane: ab"},
      {"\u00a0Grüße\u2003", "Korvane: Grüße"},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(punkt_beschreibung(ein), aus) << ein;
}

TEST(Wiederherstellungspunkte, RestoreNeedsTheWordAndANumber) {
  for (const char* wort : {"WIEDERHERSTELLEN", "  WIEDERHERSTELLEN\n", "\u00a0WIEDERHERSTELLEN"})
    EXPECT_TRUE(bestaetigung_pruefen(wort)) << wort;
  for (const char* wort : {"wiederherstellen", "Wiederherstellen", "", "WIEDER HERSTELLEN", "WIEDERHERSTELLEN!"}) {
    auto r = bestaetigung_pruefen(wort);
    // Reading error() from a result that holds a value is undefined, so the test has to stop here
    // first.
    ASSERT_FALSE(r) << wort;
    EXPECT_EQ(r.error(), ApiFehler::other("Bitte zur Bestätigung WIEDERHERSTELLEN eintippen.")) << wort;
  }
  const std::pair<const char*, std::uint32_t> gute[] = {{"7", 7}, {"+7", 7}, {"007", 7}, {"4294967295", 4294967295u}};
  for (const auto& [id, n] : gute) EXPECT_EQ(punkt_nummer_lesen(id).value(), n) << id;
  for (const char* id : {" 7", "7 ", "-1", "", "+", "4294967296", "1e3", "0x10", "++1"}) {
    auto r = punkt_nummer_lesen(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), ApiFehler::other("Ungültiger Wiederherstellungspunkt.")) << id;
  }
  // Set only after the loops, so an ASSERT that ends the test early leaves the switch at German.
  // The EXPECT lines carry on after a mismatch and still reach the reset.
  SPRACHE_ENGLISCH = 1;
  EXPECT_EQ(punkt_nummer_lesen("-1").error().text, "Invalid restore point.");
  EXPECT_EQ(bestaetigung_pruefen("nein").error().text, "Please type WIEDERHERSTELLEN to confirm.");
  SPRACHE_ENGLISCH = 0;
}

TEST(Wiederherstellungspunkte, ErrorTextsOfFailedJobs) {
  const std::string aus = "Der Computerschutz (Systemwiederherstellung) ist ausgeschaltet – mit „Einrichten“ einschalten.";
  const std::string tag = "Windows erlaubt nur einen Wiederherstellungspunkt pro Tag.";
  // The mixed-case rows show that the search ignores case, and the fourth row that the
  // switched-off message wins over the daily limit.
  const std::pair<const char*, std::string> faelle[] = {
      {"System Restore is DISABLED on this drive", aus},
      {"Der Dienst ist DEAKTIVIERT", aus},
      {"Fehler 0X80070422", aus},
      {"deaktiviert, und 1440 Minuten", aus},
      {"only one per 1440 minutes", tag},
      {"wait 24 HOURS", tag},
      {"  Zugriff verweigert\r\n", "Windows: Zugriff verweigert"},
      {"\u00a0Ärger", "Windows: Ärger"},
      {"unbekannter Fehler", "Windows: unbekannter Fehler"},
  };
  for (const auto& [ein, erwartet] : faelle) EXPECT_EQ(restorepoint_fehlertext(ein), erwartet) << ein;
  SPRACHE_ENGLISCH = 1;
  EXPECT_EQ(restorepoint_fehlertext("disabled"), "System protection (System Restore) is turned off – turn it on with “Set up”.");
  EXPECT_EQ(restorepoint_fehlertext("1440"), "Windows only allows one restore point per day.");
  EXPECT_EQ(restorepoint_fehlertext("unbekannter Fehler"), "Windows: unbekannter Fehler");
  SPRACHE_ENGLISCH = 0;
}

TEST(Wiederherstellungspunkte, ToolRecord) {
  // Apart from vorhanden, which echoes the argument, the German and English records differ in name
  // and hinweis alone.
  EXPECT_EQ(werkzeug_json(false).dump(),
            R"({"werkzeug":"windows-wiederherstellung","name":"Windows-Wiederherstellungspunkte","vorhanden":false,"hinweis":"Jede Aktion fragt einmal nach Administratorrechten.","einrichtbar":true,"system":"windows","neustart":true})");
  SPRACHE_ENGLISCH = 1;
  EXPECT_EQ(werkzeug_json(true).dump(),
            R"({"werkzeug":"windows-wiederherstellung","name":"Windows restore points","vorhanden":true,"hinweis":"Each action asks for administrator rights once.","einrichtbar":true,"system":"windows","neustart":true})");
  SPRACHE_ENGLISCH = 0;
}

}  // namespace
}  // namespace kv::backup
