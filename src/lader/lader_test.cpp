/*
 * Exercises the registry without any transfer: starting, reporting, cancelling and clearing jobs,
 * the events sent and the rule for file names. A headless app records the events, so their number
 * and exact text can be compared.
 */
#include "lader/lader.hpp"

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv::lader {
namespace {

TEST(Lader, RegistryKeepsOneActiveJobPerIdAndClearsFinishedOnes) {
  framework::HeadlessApp app(kv::testing::TempOrdner().pfad());
  Lader l(&app, "iso-fortschritt", *http::Client::bauen({}));
  EXPECT_TRUE(auftraege_liste(l).empty());
  // Cancelling an id that was never started must do nothing.
  auftrag_abbrechen(l, "fehlt");
  for (const char* z : {"laden", "pruefen", "fertig", "fehler", "abgebrochen"}) {
    LadeStatus s;
    // Each job's id is also its state, so the ids left at the end show which states survive
    // clearing.
    s.id = z;
    s.zustand = z;
    ASSERT_TRUE(auftrag_starten(l, s)) << z;
  }
  EXPECT_FALSE(auftrag_starten(l, LadeStatus{.id = "laden"}));
  // "fehler" is finished, so its id may be used again, and the new job starts in "laden".
  auto neu = auftrag_starten(l, LadeStatus{.id = "fehler", .name = "neu"});
  ASSERT_TRUE(neu);
  EXPECT_FALSE(auftrag_starten(l, LadeStatus{.id = "fehler"}));  // the new one is active
  auftrag_melden(l, "fehler", [](LadeStatus& s) {
    s.zustand = "fehler";
    s.meldung = "kaputt";
  });
  // An unknown id creates no job and sends no event.
  auftrag_melden(l, "unbekannt", [](LadeStatus& s) { s.zustand = "fertig"; });
  auftraege_aufraeumen(l);
  std::vector<std::string> ids;
  for (const auto& s : auftraege_liste(l)) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"laden", "pruefen"}));
  auto ereignisse = app.ereignisse();
  // Only the one effective report sends an event; starting, cancelling and clearing send none.
  ASSERT_EQ(ereignisse.size(), 1u);
  EXPECT_EQ(ereignisse[0].name, "iso-fortschritt");
  EXPECT_EQ(ereignisse[0].text,
            R"({"id":"fehler","name":"neu","zustand":"fehler","fertig":0,"gesamt":0,"bps":0,"meldung":"kaputt","pfad":null})");
  EXPECT_EQ(ladestatus_json(LadeStatus{.id = "a", .name = "A"}).dump(),
            R"({"id":"a","name":"A","zustand":"laden","fertig":0,"gesamt":0,"bps":0,"meldung":null,"pfad":null})");
}

// Lengths 200 and 201 lie on either side of the limit; the last bad name begins with a two-byte
// UTF-8 letter.
TEST(Lader, FileNameRule) {
  for (const std::string& gut : std::vector<std::string>{"a", std::string(200, 'x'), "Setup_1.2+x-64.exe"})
    EXPECT_TRUE(dateiname_pruefen(gut)) << gut;
  for (const std::string& schlecht :
       std::vector<std::string>{"", std::string(201, 'x'), ".a", "a b", "a/b", "a\\b", "a:b", "\xc3\xa4.iso"})
    EXPECT_FALSE(dateiname_pruefen(schlecht)) << schlecht;
}

}  // namespace
}  // namespace kv::lader
