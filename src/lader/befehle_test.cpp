/*
 * Calls the commands by name through a headless application and compares their answers with the
 * registries in its state. Jobs are entered directly with auftrag_starten, so no transfer runs and
 * a job keeps the state it was given.
 */
#include "lader/befehle.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "testing/hilfen.hpp"

namespace kv::lader {
namespace {

// The page's commands reach the registries the start-up built, each of its kind.
TEST(LaderBefehle, PageCommandsListCancelAndClearTheirOwnRegistry) {
  kv::testing::TempOrdner ordner;
  kv::testing::HeadlessAnwendung a(ordner.pfad());
  using W = kv::testing::HeadlessAnwendung;
  for (const char* befehl : {"software_auftraege", "iso_auftraege"}) EXPECT_EQ(W::wert(a.rufen(befehl)), nlohmann::json::array());
  EXPECT_EQ(a.state->iso->ereignis, "iso-fortschritt");
  EXPECT_EQ(a.state->software->ereignis, "software-fortschritt");
  EXPECT_EQ(a.state->software->client.konfig().user_agent, "Korvane-Download/" KV_VERSION);

  auto flag = auftrag_starten(*a.state->iso, LadeStatus{.id = "debian", .name = "Debian", .gesamt = 7});
  ASSERT_TRUE(flag);
  // Already failed when entered, so it is the one job iso_aufraeumen may remove.
  ASSERT_TRUE(auftrag_starten(*a.state->iso, LadeStatus{.id = "alt", .zustand = "fehler"}));
  EXPECT_EQ(W::wert(a.rufen("iso_abbrechen", {{"id", "debian"}})), nullptr);
  EXPECT_TRUE((*flag)->load());
  // Cancelling an unknown id is answered like a successful cancel.
  EXPECT_EQ(W::wert(a.rufen("iso_abbrechen", {{"id", "unbekannt"}})), nullptr);
  EXPECT_EQ(W::wert(a.rufen("software_auftraege")), nlohmann::json::array());
  EXPECT_EQ(W::wert(a.rufen("iso_aufraeumen")), nullptr);
  auto liste = a.rufen("iso_auftraege");
  // "debian" is still "laden" although cancelled: the cancel only raises the flag, and no transfer
  // is there to react to it.
  EXPECT_EQ(std::get<framework::AntwortJson>(liste.wert).dump(),
            R"([{"id":"debian","name":"Debian","zustand":"laden","fertig":0,"gesamt":7,"bps":0,"meldung":null,"pfad":null}])");
  EXPECT_FALSE(a.rufen("iso_abbrechen", nlohmann::json::object()).ok);
}

}  // namespace
}  // namespace kv::lader
