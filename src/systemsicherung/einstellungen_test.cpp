/*
 * Tests the records against real settings.json files in temporary folders. Raw JSON text is
 * written first and then loaded through a HeadlessApp, which covers values the writers would not
 * produce. Results are mostly compared as dumped text, so member order is tested along with the
 * values. The check of the page's settings needs no store and runs on plain records.
 */
#include "systemsicherung/einstellungen.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "framework/headless.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::systemsicherung {
namespace {

using testing::TempOrdner;

// Reads the file past the app, to see what is really on disk. A failed read gives an empty string,
// which the JSON parser then rejects, so the test cannot pass by accident.
std::string gespeicherter_text(const std::filesystem::path& ordner) {
  auto t = datei::lesen(ordner / "settings.json");
  return t ? *t : std::string();
}

TEST(SystemsicherungEinstellungen, StoredSettingsReadWholeOrAsDefaults) {
  struct Fall {
    const char* gespeichert;  // nullptr: no key
    const char* erwartet;     // nullptr: the default record
  };
  // The rows that load show an unknown member being passed over and out-of-range values surviving.
  // The failing rows each hold one mismatch beside good members, to show that these are dropped
  // too. 4294967295 is the largest 32-bit unsigned value and loads; 4294967296 is one more and
  // spoils the record.
  const Fall faelle[] = {
      {nullptr, nullptr},
      {R"({"aktiv":true,"geraet":"mein-pc","zusatz":[1]})",
       R"({"aktiv":true,"haeufigkeit":"woechentlich","wochentag":7,"monatstag":1,"uhrzeit":"02:00","nurNetzteil":true,"behaltenTaeglich":7,"behaltenWoechentlich":4,"behaltenMonatlich":6,"geraet":"mein-pc"})"},
      {R"({"behaltenMonatlich":4294967295,"haeufigkeit":"beliebig","monatstag":0})",
       R"({"aktiv":false,"haeufigkeit":"beliebig","wochentag":7,"monatstag":0,"uhrzeit":"02:00","nurNetzteil":true,"behaltenTaeglich":7,"behaltenWoechentlich":4,"behaltenMonatlich":4294967295,"geraet":""})"},
      {R"({"aktiv":true,"geraet":"pc","wochentag":-1})", nullptr},
      {R"({"aktiv":true,"geraet":"pc","wochentag":1.5})", nullptr},
      {R"({"aktiv":true,"geraet":"pc","wochentag":4294967296})", nullptr},
      {R"({"aktiv":true,"geraet":"pc","wochentag":"7"})", nullptr},
      {R"({"aktiv":"true","geraet":"pc"})", nullptr},
      {R"({"aktiv":true,"geraet":7})", nullptr},
      {R"({"aktiv":true,"geraet":null})", nullptr},
      {R"({"aktiv":true,"uhrzeit":200})", nullptr},
      {R"([true,"taeglich"])", nullptr},
      {R"("systemsicherung")", nullptr},
  };
  for (const auto& f : faelle) {
    // A new folder for each row, so no stored value reaches the next one.
    TempOrdner ordner;
    // Without a stored text no file is written at all, so the first row loads from an empty
    // folder.
    if (f.gespeichert)
      ASSERT_TRUE(datei::atomar_schreiben(ordner.pfad() / "settings.json",
                                          std::string(R"({"systemsicherung":)") + f.gespeichert + "}"));
    framework::HeadlessApp app(ordner.pfad());
    const auto erwartet = f.erwartet ? nlohmann::ordered_json::parse(f.erwartet) : konfig_json(Konfig{});
    EXPECT_EQ(konfig_json(systemsicherung_konfig_laden(app)).dump(), erwartet.dump())
        << (f.gespeichert ? f.gespeichert : "(none)");
  }
  // Spells the defaults out once. The rows above compare with konfig_json(Konfig{}) and would
  // follow a changed default without failing.
  EXPECT_EQ(konfig_json(Konfig{}).dump(),
            R"({"aktiv":false,"haeufigkeit":"woechentlich","wochentag":7,"monatstag":1,"uhrzeit":"02:00","nurNetzteil":true,"behaltenTaeglich":7,"behaltenWoechentlich":4,"behaltenMonatlich":6,"geraet":""})");
}

TEST(SystemsicherungEinstellungen, StoredHistoryReadWholeOrAsDefaults) {
  const char* alle_null = R"({"letzteOk":null,"letzterVersuch":null,"letzterFehler":null,"letzteNeu":null})";
  struct Fall {
    const char* gespeichert;
    const char* erwartet;
  };
  // The numbers sit at the type limits: 18446744073709551615 is the largest unsigned 64-bit value
  // and fits letzteNeu, while 9223372036854775808 is one past the signed limit of letzteOk. A
  // negative letzterVersuch is accepted, but -1 in the unsigned letzteNeu also takes the valid
  // letzteOk down with it.
  const Fall faelle[] = {
      {nullptr, alle_null},
      {R"({"letzteOk":1700000000})",
       R"({"letzteOk":1700000000,"letzterVersuch":null,"letzterFehler":null,"letzteNeu":null})"},
      {R"({"letzteNeu":18446744073709551615,"letzterVersuch":-5,"letzterFehler":"kaputt","x":{}})",
       R"({"letzteOk":null,"letzterVersuch":-5,"letzterFehler":"kaputt","letzteNeu":18446744073709551615})"},
      {R"({"letzteOk":1700000000,"letzteNeu":-1})", alle_null},
      {R"({"letzteOk":1.5})", alle_null},
      {R"({"letzteOk":9223372036854775808})", alle_null},
      {R"({"letzteOk":"1700000000"})", alle_null},
      {R"({"letzteOk":1,"letzterFehler":5})", alle_null},
      {R"([1,2,null,3])", alle_null},
  };
  for (const auto& f : faelle) {
    TempOrdner ordner;
    if (f.gespeichert)
      ASSERT_TRUE(datei::atomar_schreiben(ordner.pfad() / "settings.json",
                                          std::string(R"({"systemsicherung-verlauf":)") + f.gespeichert + "}"));
    framework::HeadlessApp app(ordner.pfad());
    EXPECT_EQ(verlauf_json(verlauf_laden(app)).dump(), f.erwartet) << (f.gespeichert ? f.gespeichert : "(none)");
  }
}

// Loads a history with a single member, writes it back and expects all four, then does the same
// kind of check for the settings and reopens the folder.
TEST(SystemsicherungEinstellungen, WritersStoreEveryMemberInOrderAtOnce) {
  TempOrdner ordner;
  {
    // Read at once after the writers: a value only set would still wait for the store's delayed save.
    ASSERT_TRUE(datei::atomar_schreiben(ordner.pfad() / "settings.json",
                                        R"({"systemsicherung-verlauf":{"letzteOk":1700000000}})"));
    framework::HeadlessApp app(ordner.pfad());
    auto v = verlauf_laden(app);
    ASSERT_TRUE(verlauf_speichern(app, v));
    Konfig k;
    k.geraet = "mein-pc";
    k.aktiv = true;
    ASSERT_TRUE(systemsicherung_konfig_speichern(app, k));
    // Parsed while app is still alive, so a save made only when the app is destroyed would not
    // satisfy the test. The ordered parse keeps the file's member order for the comparisons below.
    const auto datei = nlohmann::ordered_json::parse(gespeicherter_text(ordner.pfad()));
    EXPECT_EQ(datei["systemsicherung-verlauf"].dump(),
              R"({"letzteOk":1700000000,"letzterVersuch":null,"letzterFehler":null,"letzteNeu":null})");
    EXPECT_EQ(datei["systemsicherung"].dump(),
              R"({"aktiv":true,"haeufigkeit":"woechentlich","wochentag":7,"monatstag":1,"uhrzeit":"02:00","nurNetzteil":true,"behaltenTaeglich":7,"behaltenWoechentlich":4,"behaltenMonatlich":6,"geraet":"mein-pc"})");
  }
  // The first app is gone by now, so these values can only come from the file. It also shows that
  // the nulls written above read back as absent members.
  framework::HeadlessApp wieder(ordner.pfad());
  EXPECT_EQ(systemsicherung_konfig_laden(wieder).geraet, "mein-pc");
  EXPECT_EQ(verlauf_laden(wieder).letzteOk, 1700000000);
}

TEST(SystemsicherungEinstellungen, ProgressFormWithoutNonFiniteShares) {
  EXPECT_EQ(fortschritt_json(std::nullopt).dump(), "null");
  EXPECT_EQ(fortschritt_json(Fortschritt{"Lesen", 12.5, 5, 40}).dump(),
            R"({"schritt":"Lesen","prozent":12.5,"bytesFertig":5,"bytesGesamt":40})");
  // NaN and infinity are tested apart, since a check for NaN alone would let HUGE_VAL through. The
  // byte counts beside them must stay as they are.
  EXPECT_EQ(fortschritt_json(Fortschritt{"x", std::nan(""), std::nullopt, std::nullopt}).dump(),
            R"({"schritt":"x","prozent":null,"bytesFertig":null,"bytesGesamt":null})");
  EXPECT_EQ(fortschritt_json(Fortschritt{"x", HUGE_VAL, 1, std::nullopt}).dump(),
            R"({"schritt":"x","prozent":null,"bytesFertig":1,"bytesGesamt":null})");
}

TEST(SystemsicherungEinstellungen, SettingsFromThePageAreCheckedThenBroughtIntoRange) {
  const std::string haeufigkeit_de = "Ungültige Häufigkeit.";
  const std::string zeitpunkt_de = "Ungültiger Zeitpunkt.";
  const std::string einrichten_de = "Bitte die Cloud-Sicherung zuerst einrichten.";
  Konfig eingerichtet;
  eingerichtet.geraet = "mein-pc";
  struct Fall {
    // Each change is made to a default record, which passes by itself, so a refusal comes from the
    // changed member.
    std::function<void(Konfig&)> aendern;
    const Konfig* gespeichert;
    std::string fehler;  // empty: accepted
  };
  // Stands for a computer not set up yet: its device name is empty.
  const Konfig leer;
  // Rows with several faults fix the order of the checks, since only the first fault is reported.
  // The wochentag 0 under "monatlich" and monatstag 29 under "taeglich" show that a field is
  // checked even when the frequency does not use it.
  const std::vector<Fall> faelle = {
      {[](Konfig& k) { k.haeufigkeit = "Taeglich"; }, &eingerichtet, haeufigkeit_de},
      {[](Konfig& k) { k.haeufigkeit = ""; }, &eingerichtet, haeufigkeit_de},
      {[](Konfig& k) { k.uhrzeit = "24:00"; }, &eingerichtet, zeitpunkt_de},
      {[](Konfig& k) { k.uhrzeit = "7:60"; }, &eingerichtet, zeitpunkt_de},
      {[](Konfig& k) { k.uhrzeit = "7"; }, &eingerichtet, zeitpunkt_de},
      {[](Konfig& k) { k.haeufigkeit = "monatlich"; k.wochentag = 0; }, &eingerichtet, zeitpunkt_de},
      {[](Konfig& k) { k.wochentag = 8; }, &eingerichtet, zeitpunkt_de},
      {[](Konfig& k) { k.haeufigkeit = "taeglich"; k.monatstag = 29; }, &eingerichtet, zeitpunkt_de},
      {[](Konfig& k) { k.monatstag = 0; }, &eingerichtet, zeitpunkt_de},
      // The frequency is checked first, the time before the set-up.
      {[](Konfig& k) { k.haeufigkeit = "jaehrlich"; k.uhrzeit = "99:99"; k.aktiv = true; }, &leer, haeufigkeit_de},
      {[](Konfig& k) { k.uhrzeit = "25:00"; k.aktiv = true; }, &leer, zeitpunkt_de},
      {[](Konfig& k) { k.aktiv = true; }, &leer, einrichten_de},
      {[](Konfig& k) { k.aktiv = false; }, &leer, ""},
      {[](Konfig& k) { k.aktiv = true; k.uhrzeit = " 7:5"; }, &eingerichtet, ""},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    Konfig k;
    faelle[i].aendern(k);
    auto r = konfig_annehmen(k, *faelle[i].gespeichert);
    if (faelle[i].fehler.empty()) {
      ASSERT_TRUE(r) << i << ": " << api_fehler_text(r.error());
      // The accepted time must come back exactly as typed, so " 7:5" is not rewritten.
      EXPECT_EQ(r->uhrzeit, k.uhrzeit) << i;
      EXPECT_EQ(r->geraet, faelle[i].gespeichert->geraet) << i;
    } else {
      ASSERT_FALSE(r) << i;
      EXPECT_EQ(r.error(), ApiFehler::other(faelle[i].fehler)) << i;
    }
  }
  // The keep counts and the device.
  Konfig k;
  // A device differing from the stored one is not an error; the result simply carries the stored
  // name.
  k.geraet = "anderes";
  // The first round tries the lower ends: 0 is raised to 1 for daily but kept for weekly, and 40
  // monthly is capped at 36.
  k.behaltenTaeglich = 0;
  k.behaltenWoechentlich = 0;
  k.behaltenMonatlich = 40;
  auto r = konfig_annehmen(k, eingerichtet);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->geraet, "mein-pc");
  EXPECT_EQ(r->behaltenTaeglich, 1u);
  EXPECT_EQ(r->behaltenWoechentlich, 0u);
  EXPECT_EQ(r->behaltenMonatlich, 36u);
  // The second round tries the upper ends: 100 becomes 60, 53 becomes 52, and 36 is the limit
  // itself and stays.
  k.behaltenTaeglich = 100;
  k.behaltenWoechentlich = 53;
  k.behaltenMonatlich = 36;
  r = konfig_annehmen(k, eingerichtet);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->behaltenTaeglich, 60u);
  EXPECT_EQ(r->behaltenWoechentlich, 52u);
  EXPECT_EQ(r->behaltenMonatlich, 36u);
  // English texts.
  SPRACHE_ENGLISCH = 1;
  Konfig t;
  t.haeufigkeit = "Taeglich";
  EXPECT_EQ(konfig_annehmen(t, eingerichtet).error().text, "Invalid frequency.");
  t = Konfig{};
  t.uhrzeit = "24:00";
  EXPECT_EQ(konfig_annehmen(t, eingerichtet).error().text, "Invalid time.");
  t = Konfig{};
  t.aktiv = true;
  EXPECT_EQ(konfig_annehmen(t, leer).error().text, "Please set up the cloud backup first.");
  // The language is a global switch, so it is put back for the tests that run after this one in
  // the same process.
  SPRACHE_ENGLISCH = 0;
}

}  // namespace
}  // namespace kv::systemsicherung
