/*
 * Tests cancelling and clearing through the application's commands, on a headless application with
 * a temporary folder. The queue, actions and jobs are put straight into the state, so no update
 * task runs, and the results are read back from command answers and recorded events.
 */
#include "software/warteschlange.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "testing/hilfen.hpp"

namespace kv::software {
namespace {

using W = kv::testing::HeadlessAnwendung;

// Filters by name, so events of other kinds don't disturb the counts.
std::vector<std::string> ereignisse(W& a, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : a.app.ereignisse())
    if (e.name == name) out.push_back(e.text);
  return out;
}

TEST(SoftwareWarteschlange, StopSetsTheFlagOfAnyStateAndSendsItWhileNoStateSendsNothing) {
  kv::testing::TempOrdner ordner;
  W a(ordner.pfad());
  auto& z = *a.state->software_zustand;
  // No queue exists yet: the command still answers null, and no event may appear.
  EXPECT_EQ(W::wert(a.rufen("software_aktualisieren_abbrechen")), nullptr);
  EXPECT_TRUE(ereignisse(a, "software-warteschlange").empty());
  // A queue that has already ended (laeuft false) still takes the flag.
  z.warteschlange = SoftwareWarteschlange{{"a", "b"}, std::nullopt, {"a"}, {{"b", "x"}}, false, false};
  EXPECT_EQ(W::wert(a.rufen("software_aktualisieren_abbrechen")), nullptr);
  const auto gesendet = ereignisse(a, "software-warteschlange");
  // Exactly one event, compared as text, which pins the key order and the null for aktuell as
  // well.
  ASSERT_EQ(gesendet.size(), 1u);
  EXPECT_EQ(gesendet[0],
            R"({"ids":["a","b"],"aktuell":null,"fertig":["a"],"fehler":[{"id":"b","meldung":"x"}],"laeuft":false,"abbruch":true})");
  auto antwort = a.rufen("software_warteschlange");
  EXPECT_EQ(std::get<framework::AntwortJson>(antwort.wert).dump(),
            R"({"ids":["a","b"],"aktuell":null,"fertig":["a"],"fehler":[{"id":"b","meldung":"x"}],"laeuft":false,"abbruch":true})");
}

TEST(SoftwareWarteschlange, ClearingKeepsWhatRunsAndDropsWhatHasEnded) {
  kv::testing::TempOrdner ordner;
  W a(ordner.pfad());
  auto& z = *a.state->software_zustand;
  // One running, one finished and one failed action; the clearing below may leave just "a".
  z.aktionen["a"] = {"a", "installieren", "laeuft", "…"};
  z.aktionen["b"] = {"b", "installieren", "fertig", std::nullopt};
  z.aktionen["c"] = {"c", "deinstallieren", "fehler", "x"};
  z.warteschlange = SoftwareWarteschlange{{"a"}, "a", {}, {}, true, false};
  // The job "l" is still in "pruefen" and has to survive, while "f" is finished and has to go,
  // which leaves a list of one.
  ASSERT_TRUE(lader::auftrag_starten(*z.auftraege, lader::LadeStatus{.id = "l", .zustand = "pruefen"}));
  ASSERT_TRUE(lader::auftrag_starten(*z.auftraege, lader::LadeStatus{.id = "f", .zustand = "fertig"}));
  EXPECT_EQ(W::wert(a.rufen("software_aufraeumen")), nullptr);
  auto aktionen = a.rufen("software_aktionen");
  EXPECT_EQ(std::get<framework::AntwortJson>(aktionen.wert).dump(),
            R"([{"id":"a","art":"installieren","zustand":"laeuft","meldung":"…"}])");
  EXPECT_TRUE(z.warteschlange.has_value()) << "a running queue stays";
  EXPECT_EQ(lader::auftraege_liste(*z.auftraege).size(), 1u);
  // Ending the queue by hand makes the second clearing drop it, and the query then answers null.
  z.warteschlange->laeuft = false;
  EXPECT_EQ(W::wert(a.rufen("software_aufraeumen")), nullptr);
  EXPECT_EQ(W::wert(a.rufen("software_warteschlange")), nullptr);
}

}  // namespace
}  // namespace kv::software
