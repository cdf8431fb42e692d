#include "app/verteiler.hpp"

#include <gtest/gtest.h>

#include "app/sprache.hpp"
#include "testing/hilfen.hpp"

namespace kv::app {
namespace {

using testing::HeadlessAnwendung;

class Verteiler : public ::testing::Test {
 protected:
  ~Verteiler() override { sprache_einstellen("de"); }
  testing::TempOrdner ordner;
  HeadlessAnwendung a{ordner.pfad()};
};

TEST_F(Verteiler, FrameworkRefusalsArePlainTexts) {
  struct Fall {
    const char* befehl;
    nlohmann::json args;
    const char* fenster;
    const char* text;
  };
  const Fall faelle[] = {
      {"Login", nlohmann::json::object(), "main", "Command Login not allowed by ACL"},
      {"gibt_es_nicht", nlohmann::json::object(), "main", "Command gibt_es_nicht not allowed by ACL"},
      {"get_settings", nlohmann::json::object(), "chat", "Command get_settings not allowed by ACL"},
      {"get_settings", nlohmann::json::object(), "unbekannt", "Command get_settings not allowed by ACL"},
      {"sprache_setzen", nlohmann::json::object(), "main",
       "invalid args `sprache` for command `sprache_setzen`: command sprache_setzen missing required key sprache"},
      {"sprache_setzen", {{"sprache", 5}}, "main",
       "invalid args `sprache` for command `sprache_setzen`: invalid type: integer `5`, expected a string"},
      {"sprache_setzen", {{"sprache", nullptr}}, "main",
       "invalid args `sprache` for command `sprache_setzen`: command sprache_setzen missing required key sprache"},
  };
  for (const auto& f : faelle) {
    auto antwort = a.rufen(f.befehl, f.args, f.fenster);
    EXPECT_FALSE(antwort.ok);
    EXPECT_EQ(HeadlessAnwendung::wert(antwort), f.text);
  }
  EXPECT_FALSE(ist_englisch());
}

TEST_F(Verteiler, BytesPayloadForANamedArgument) {
  auto antwort = a.app.aufrufen("main", "sprache_setzen", framework::Bytes{1, 2, 3}).get();
  EXPECT_EQ(HeadlessAnwendung::wert(antwort),
            "invalid args `sprache` for command `sprache_setzen`: command sprache_setzen expected a value for key "
            "sprache but the IPC call used a bytes payload");
}

TEST_F(Verteiler, ForeignPageIsRefusedInAPermittedWindow) {
  auto antwort = a.app.aufrufen("main", "get_settings", nlohmann::json::object(), false).get();
  EXPECT_EQ(HeadlessAnwendung::wert(antwort), "Command get_settings not allowed by ACL");
}

TEST_F(Verteiler, LanguageSwitchesAtOnce) {
  struct Fall {
    const char* sprache;
    const char* text;
  };
  const Fall faelle[] = {{"en", "This is what event reminders look like."},
                         {"EN", "So sehen Termin-Erinnerungen aus."},
                         {"en", "This is what event reminders look like."},
                         {"de", "So sehen Termin-Erinnerungen aus."}};
  for (const auto& f : faelle) {
    ASSERT_TRUE(a.rufen("sprache_setzen", {{"sprache", f.sprache}}).ok);
    ASSERT_TRUE(a.rufen("kalender_benachrichtigung_test").ok);
    EXPECT_EQ(a.app.benachrichtigungen().back().second, f.text) << f.sprache;
  }
}

TEST_F(Verteiler, ClosingAllContainersWithNoneOpenSucceeds) {
  EXPECT_TRUE(a.rufen("container_close_all").ok);
}

TEST_F(Verteiler, UnbuiltCommandsSayItInBothLanguages) {
  const char* befehl = "usb_status";
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen(befehl))["message"],
            "Diese Funktion ist in dieser Version noch nicht verfügbar (usb_status).");
  ASSERT_TRUE(a.rufen("sprache_setzen", {{"sprache", "en"}}).ok);
  auto fehler = HeadlessAnwendung::wert(a.rufen(befehl));
  EXPECT_EQ(fehler["code"], "other");
  EXPECT_EQ(fehler["message"], "This feature is not available in this version yet (usb_status).");
}

TEST_F(Verteiler, CommandsAnsweredByTheDispatcher) {
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("kalender_benachrichtigung_erlauben")), true);
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("software_aktualisieren_abbrechen")), nullptr);
  {
    testing::Umgebung pfad("PATH", ordner.pfad().string());
    testing::Umgebung home("HOME", ordner.pfad().string());
    auto status = a.rufen("media_extern_status");
    EXPECT_EQ(std::get<framework::AntwortJson>(status.wert).dump(), R"({"vorhanden":false,"name":"","pfad":""})");
  }
  EXPECT_TRUE(a.rufen("kalender_benachrichtigung_test").ok);
  EXPECT_TRUE(a.rufen("sprache_setzen", {{"sprache", "en"}}).ok);
  EXPECT_TRUE(a.rufen("kalender_benachrichtigung_test").ok);
  auto n = a.app.benachrichtigungen();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0], (std::pair<std::string, std::string>{"📅 Korvane", "So sehen Termin-Erinnerungen aus."}));
  EXPECT_EQ(n[1].second, "This is what event reminders look like.");
  for (const auto& e : a.app.ereignisse()) EXPECT_NE(e.name, "software-warteschlange");
}

TEST_F(Verteiler, ASlowTaskDoesNotHoldUpTheMainThreadOrOtherTasks) {
  testing::Tor weiter(1);
  auto langsam = runtime::Laufzeit::global().spawn([&](std::stop_token) { weiter.warten(); });
  // A task command and a main-thread command both answer while the slow task still runs.
  auto task = a.app.aufrufen("main", "current_user");
  auto haupt = a.app.aufrufen("main", "get_settings");
  EXPECT_EQ(haupt.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(task.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  weiter.oeffnen();
  langsam.warten();
}

TEST_F(Verteiler, TwoTaskCallsRunAtTheSameTime) {
  testing::Tor beide(2);
  auto t1 = runtime::Laufzeit::global().spawn([&](std::stop_token) { beide.ankommen_und_warten(); });
  auto t2 = runtime::Laufzeit::global().spawn([&](std::stop_token) { beide.ankommen_und_warten(); });
  t1.warten();
  t2.warten();
  SUCCEED();
}

}  // namespace
}  // namespace kv::app
