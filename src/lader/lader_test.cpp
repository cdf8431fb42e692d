#include "lader/lader.hpp"

#include <gtest/gtest.h>

#include "lader/laden.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::lader {
namespace {

namespace fs = std::filesystem;

TEST(Lader, RegistryKeepsOneActiveJobPerIdAndClearsFinishedOnes) {
  framework::HeadlessApp app(kv::testing::TempOrdner().pfad());
  Lader l(&app, "iso-fortschritt", *http::Client::bauen({}));
  EXPECT_TRUE(auftraege_liste(l).empty());
  auftrag_abbrechen(l, "fehlt");
  for (const char* z : {"laden", "pruefen", "fertig", "fehler", "abgebrochen"}) {
    LadeStatus s;
    s.id = z;
    s.zustand = z;
    auftrag_anlegen(l, s);
  }
  EXPECT_FALSE(auftrag_starten(l, LadeStatus{.id = "laden"}));
  auto neu = auftrag_starten(l, LadeStatus{.id = "fehler", .name = "neu"});
  ASSERT_TRUE(neu);
  EXPECT_TRUE(auftrag_phase(l, "fehler"));
  auftrag_melden(l, "fehler", [](LadeStatus& s) {
    s.zustand = "fehler";
    s.meldung = "kaputt";
  });
  auftrag_melden(l, "unbekannt", [](LadeStatus& s) { s.zustand = "fertig"; });
  auftraege_aufraeumen(l);
  std::vector<std::string> ids;
  for (const auto& s : auftraege_liste(l)) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"laden", "pruefen"}));
  auto ereignisse = app.ereignisse();
  ASSERT_EQ(ereignisse.size(), 1u);
  EXPECT_EQ(ereignisse[0].name, "iso-fortschritt");
  EXPECT_EQ(ereignisse[0].text,
            R"({"id":"fehler","name":"neu","zustand":"fehler","fertig":0,"gesamt":0,"bps":0,"meldung":"kaputt","pfad":null})");
  EXPECT_EQ(ladestatus_json(LadeStatus{.id = "a", .name = "A"}).dump(),
            R"({"id":"a","name":"A","zustand":"laden","fertig":0,"gesamt":0,"bps":0,"meldung":null,"pfad":null})");
}

TEST(Lader, FileNameRule) {
  for (const std::string& gut : std::vector<std::string>{"a", std::string(200, 'x'), "Setup_1.2+x-64.exe"})
    EXPECT_TRUE(dateiname_pruefen(gut)) << gut;
  for (const std::string& schlecht :
       std::vector<std::string>{"", std::string(201, 'x'), ".a", "a b", "a/b", "a\\b", "a:b", "\xc3\xa4.iso"})
    EXPECT_FALSE(dateiname_pruefen(schlecht)) << schlecht;
}

TEST(Lader, ChecksumsCompareWithoutCaseOnly) {
  kv::testing::TempOrdner o;
  ASSERT_TRUE(datei::atomar_schreiben(o.pfad() / "f", "abc"));
  auto sha256 = pruefsumme_bilden(o.pfad() / "f", "SHA512", [](std::uint64_t) {});
  EXPECT_EQ(*sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(pruefsumme_bilden(o.pfad() / "f", "sha512", [](std::uint64_t) {})->size(), 128u);
  EXPECT_TRUE(pruefsumme_gleich(*sha256, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(pruefsumme_gleich(*sha256, *sha256 + " "));
  EXPECT_FALSE(pruefsumme_gleich("", ""));
}

}  // namespace
}  // namespace kv::lader

namespace kv::lader {
namespace {

// The page's commands reach the registries the start-up built, each of its kind.
TEST(Lader, PageCommandsListCancelAndClearTheirOwnRegistry) {
  kv::testing::TempOrdner ordner;
  kv::testing::HeadlessAnwendung a(ordner.pfad());
  using W = kv::testing::HeadlessAnwendung;
  for (const char* befehl : {"software_auftraege", "iso_auftraege"}) EXPECT_EQ(W::wert(a.rufen(befehl)), nlohmann::json::array());
  EXPECT_EQ(a.state->iso->ereignis, "iso-fortschritt");
  EXPECT_EQ(a.state->software->ereignis, "software-fortschritt");
  EXPECT_EQ(a.state->software->client.konfig().user_agent, "Korvane-Download/" KV_VERSION);

  auto flag = auftrag_anlegen(*a.state->iso, LadeStatus{.id = "debian", .name = "Debian", .gesamt = 7});
  auftrag_anlegen(*a.state->iso, LadeStatus{.id = "alt", .zustand = "fehler"});
  EXPECT_EQ(W::wert(a.rufen("iso_abbrechen", {{"id", "debian"}})), nullptr);
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(W::wert(a.rufen("iso_abbrechen", {{"id", "unbekannt"}})), nullptr);
  EXPECT_EQ(W::wert(a.rufen("software_auftraege")), nlohmann::json::array());
  EXPECT_EQ(W::wert(a.rufen("iso_aufraeumen")), nullptr);
  auto liste = a.rufen("iso_auftraege");
  EXPECT_EQ(std::get<framework::AntwortJson>(liste.wert).dump(),
            R"([{"id":"debian","name":"Debian","zustand":"laden","fertig":0,"gesamt":7,"bps":0,"meldung":null,"pfad":null}])");
  EXPECT_FALSE(a.rufen("iso_abbrechen", nlohmann::json::object()).ok);
}

}  // namespace
}  // namespace kv::lader
