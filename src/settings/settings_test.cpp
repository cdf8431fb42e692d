/*
 * Drives the settings commands through a headless application on a temporary folder and checks the
 * answers, the settings.json there and the values held by the download queue. Records are either
 * put into the file before the application is built, to test reading, or sent through
 * save_settings, to test normalising, refusal and failed writes. The last cases damage the file
 * itself and look for the copy kept beside it.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include "sync/konfig.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::settings {
namespace {

using testing::HeadlessAnwendung;
using testing::TempOrdner;

const nlohmann::json VORGABE = nlohmann::json::parse(
    R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":2,"bandwidthKbps":0})");

TEST(Settings, StoredRecordsReadNormalisedOrAsDefaults) {
  struct Fall {
    const char* gespeichert;  // nullptr: no key
    const char* erwartet;     // nullptr: defaults
  };
  // Two kinds of bad value differ here: 255 fits eight bits and is lowered to 5 with "skip" kept,
  // while 256 does not fit and the whole record, "skip" included, gives way to the defaults.
  // "custom" without a folder also ends at the defaults, but through normalising; with an empty
  // string as folder it stays "custom".
  const Fall faelle[] = {
      {nullptr, nullptr},
      {R"({"parallel":4,"zusatz":1})",
       R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":4,"bandwidthKbps":0})"},
      {R"({"parallel":0})", R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":1,"bandwidthKbps":0})"},
      {R"({"parallel":9})", R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":5,"bandwidthKbps":0})"},
      {R"({"parallel":255,"onConflict":"skip"})",
       R"({"targetMode":"downloads","customDir":null,"onConflict":"skip","parallel":5,"bandwidthKbps":0})"},
      {R"({"parallel":256,"onConflict":"skip"})", nullptr},
      {R"({"targetMode":"Downloads","onConflict":"skip"})", nullptr},
      {R"({"targetMode":"nirgends"})", nullptr},
      {R"({"targetMode":"custom"})", nullptr},
      {R"({"targetMode":"custom","customDir":""})",
       R"({"targetMode":"custom","customDir":"","onConflict":"rename","parallel":2,"bandwidthKbps":0})"},
      {R"({"bandwidthKbps":1.5,"parallel":3})", nullptr},
      {R"({"bandwidthKbps":-1})", nullptr},
      {R"({"customDir":5})", nullptr},
      {R"("kein Objekt")", nullptr},
  };
  for (const auto& f : faelle) {
    TempOrdner ordner;
    // Without a stored value no file is written, so the first case covers a fresh folder.
    if (f.gespeichert) {
      ASSERT_TRUE(datei::atomar_schreiben(ordner.pfad() / "settings.json",
                                          std::string(R"({"settings":)") + f.gespeichert + "}"));
    }
    HeadlessAnwendung a(ordner.pfad());
    auto antwort = a.rufen("get_settings");
    ASSERT_TRUE(antwort.ok);
    auto erwartet = f.erwartet ? nlohmann::json::parse(f.erwartet) : VORGABE;
    EXPECT_EQ(HeadlessAnwendung::wert(antwort), erwartet) << (f.gespeichert ? f.gespeichert : "(none)");
  }
}

TEST(Settings, AnswersKeepTheFieldOrder) {
  TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad());
  auto antwort = a.rufen("get_settings");
  // Compared as text, because parsed objects sort their keys and would hide a changed order.
  EXPECT_EQ(std::get<framework::AntwortJson>(antwort.wert).dump(),
            R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":2,"bandwidthKbps":0})");
}

TEST(Settings, SaveNormalisesStoresAndHandsValuesToTheQueue) {
  TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad());
  // "custom" comes without a folder and becomes "downloads", 7 becomes 5, and the unknown key is
  // dropped.
  auto antwort = a.rufen("save_settings", {{"settings", {{"targetMode", "custom"}, {"parallel", 7}, {"onConflict", "skip"},
                                                         {"bandwidthKbps", 100}, {"unbekannt", 1}}}});
  ASSERT_TRUE(antwort.ok) << HeadlessAnwendung::wert(antwort);
  auto gespeichert = nlohmann::json::parse(
      R"({"targetMode":"downloads","customDir":null,"onConflict":"skip","parallel":5,"bandwidthKbps":100})");
  EXPECT_EQ(HeadlessAnwendung::wert(antwort), gespeichert);
  EXPECT_EQ(a.state->warteschlange->parallel, 5);
  EXPECT_EQ(a.state->warteschlange->konflikt, OnConflict::Skip);
  // The queue's throttle holds the setting times 1024, so 100 gives 102400.
  EXPECT_EQ(a.state->warteschlange->drossel.rate(), 100u * 1024);
  // Written to the file at once.
  auto datei = nlohmann::json::parse(*datei::lesen(ordner.pfad() / "settings.json"));
  EXPECT_EQ(datei["settings"], gespeichert);
  EXPECT_FALSE(datei.contains("unbekannt"));
}

TEST(Settings, InvalidRecordsAreRefusedByTheArgumentCheck) {
  TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad());
  // These fail while the argument is read, before normalising: 256 is refused, although a 7 would
  // be lowered to 5.
  for (const char* s : {R"({"bandwidthKbps":-5})", R"({"bandwidthKbps":2.5})", R"({"parallel":256})",
                        R"({"targetMode":"DOWNLOADS"})"}) {
    auto antwort = a.rufen("save_settings", {{"settings", nlohmann::json::parse(s)}});
    ASSERT_FALSE(antwort.ok) << s;
    auto text = HeadlessAnwendung::wert(antwort);
    ASSERT_TRUE(text.is_string());
    EXPECT_TRUE(text.get<std::string>().starts_with("invalid args `settings` for command `save_settings`: ")) << text;
  }
  auto fehlt = a.rufen("save_settings");
  EXPECT_EQ(HeadlessAnwendung::wert(fehlt),
            "invalid args `settings` for command `save_settings`: command save_settings missing required key settings");
  // 2 is the default, so none of the refused calls changed the queue.
  EXPECT_EQ(a.state->warteschlange->parallel, 2);
  EXPECT_FALSE(std::filesystem::exists(ordner.pfad() / "settings.json"));
}

TEST(Settings, FailedWriteKeepsThePreviousRecordInMemoryAndOnDisk) {
  TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad());
  const auto datei_pfad = ordner.pfad() / "settings.json";
  // This save must succeed, as 3 is the previous record that the checks below look for.
  ASSERT_TRUE(a.rufen("save_settings", {{"settings", {{"parallel", 3}}}}).ok);
  // A folder in the file's place makes the replacement fail.
  std::filesystem::rename(datei_pfad, ordner.pfad() / "beiseite");
  std::filesystem::create_directories(datei_pfad / "inhalt");
  auto antwort = a.rufen("save_settings", {{"settings", {{"parallel", 4}}}});
  ASSERT_FALSE(antwort.ok);
  auto fehler = HeadlessAnwendung::wert(antwort);
  EXPECT_EQ(fehler["code"], "other");
  EXPECT_FALSE(fehler["message"].get<std::string>().empty());
  // The failed write returns before the queue is updated, so it keeps 3.
  EXPECT_EQ(a.state->warteschlange->parallel, 3);
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("get_settings"))["parallel"], 3);
  // A later save of the store writes the previous record, not the refused one.
  std::filesystem::remove_all(datei_pfad);
  std::filesystem::rename(ordner.pfad() / "beiseite", datei_pfad);
  // Writes what the store holds in memory; had the refused 4 stayed there, it would reach the file
  // now.
  ASSERT_TRUE((*a.app.store())->speichern());
  EXPECT_EQ(nlohmann::json::parse(*datei::lesen(datei_pfad))["settings"]["parallel"], 3);
}

TEST(Settings, AStoredValueNamingAKeyTwiceIsInvalidAndTheOthersStay) {
  // A duplicate costs only the top-level value that contains it. In the first case settings falls
  // to the default 2 while sync stays on; in the second, sync is off although both entries say
  // true; in the third, the duplicate sits deep inside arrays and still counts. The last case has
  // none, so nothing is dropped and no copy appears.
  struct Fall {
    const char* datei;
    int parallel;
    bool sync_an;
    bool verworfen;
  } faelle[] = {
      {R"({"settings":{"parallel":3,"parallel":4},"sync":{"enabled":true}})", 2, true, true},
      {R"({"settings":{"parallel":3},"sync":{"enabled":true,"enabled":true}})", 3, false, true},
      {R"({"settings":{"parallel":3},"sync":[true,true,[{"x":1,"x":2}]]})", 3, false, true},
      {R"({"settings":{"parallel":3},"sync":{"enabled":true}})", 3, true, false},
  };
  for (const auto& f : faelle) {
    TempOrdner ordner;
    ASSERT_TRUE(datei::atomar_schreiben(ordner.pfad() / "settings.json", f.datei));
    HeadlessAnwendung a(ordner.pfad());
    EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("get_settings"))["parallel"], f.parallel) << f.datei;
    EXPECT_EQ(sync::sync_config_laden(a.app).enabled, f.sync_an) << f.datei;
    // The file as it was is kept beside whenever a value was left out.
    int kopien = 0;
    for (const auto& e : std::filesystem::directory_iterator(ordner.pfad()))
      if (e.path().filename().string().starts_with("settings.json.defekt-")) {
        ++kopien;
        // The copy must hold the original text, duplicate keys included.
        EXPECT_EQ(*datei::lesen(e.path()), f.datei);
      }
    EXPECT_EQ(kopien, f.verworfen ? 1 : 0) << f.datei;
  }
}

TEST(Settings, CorruptStoreFileIsKeptBesideAndDefaultsApply) {
  TempOrdner ordner;
  // The text breaks off inside the object, so the file as a whole cannot be parsed and no single
  // value can be kept.
  ASSERT_TRUE(datei::atomar_schreiben(ordner.pfad() / "settings.json", "{ kaputt"));
  HeadlessAnwendung a(ordner.pfad());
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("get_settings")), VORGABE);
  int beiseite = 0;
  for (const auto& e : std::filesystem::directory_iterator(ordner.pfad()))
    if (e.path().filename().string().starts_with("settings.json.defekt-")) {
      ++beiseite;
      EXPECT_EQ(*datei::lesen(e.path()), "{ kaputt");
    }
  // Exactly one copy: reading the settings afterwards must not set the file aside again.
  EXPECT_EQ(beiseite, 1);
}

}  // namespace
}  // namespace kv::settings
