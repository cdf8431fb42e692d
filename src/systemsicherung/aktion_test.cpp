/*
 * Checks the rounding of minutes, the life of the action slot, the labels and the account right.
 * The slot and the UI language are process-wide state, so the tests build on what ran before them.
 * Each switch to English is therefore set back to German before German text is expected again.
 */
#include "systemsicherung/aktion.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::systemsicherung {
namespace {

TEST(SystemsicherungAktion, MinutesRoundUp) {
  struct Fall {
    std::uint64_t seit, jetzt, minuten;
  };
  // The pairs sit on both sides of a minute's edge: 60 seconds are 1 minute, 61 are 2. A clock
  // that went back gives 0, and the largest value shows that rounding up does not overflow.
  const Fall faelle[] = {{100, 100, 0}, {100, 101, 1}, {100, 160, 1}, {100, 161, 2}, {100, 220, 2},
                         {100, 221, 3}, {100, 99, 0},  {0, UINT64_MAX, UINT64_MAX / 60 + 1}};
  for (const auto& f : faelle) EXPECT_EQ(laufzeit_minuten(f.seit, f.jetzt), f.minuten) << f.seit << " " << f.jetzt;
}

TEST(SystemsicherungAktion, OneActionAtATimeWithItsOutcome) {
  // Needs a process in which no action has finished yet, because letztes is never cleared.
  ASSERT_EQ(backup_status_json(aktion_lesen()).dump(), R"({"aktion":null,"seit":null,"letztes":null})");
  auto erste = aktion_beginnen("erstellen", 1000);
  ASSERT_TRUE(erste);
  struct Versuch {
    std::uint64_t jetzt;
    const char* de;
  };
  // All measured against the start at 1000: 1060 is exactly one minute, 1061 already counts as
  // two, and 900 lies before the start and gives 0.
  const Versuch versuche[] = {
      {1000, "Es läuft bereits ein Auftrag (Sicherungspunkt erstellen, seit etwa 0 min) – bitte warten, bis er fertig ist."},
      {1060, "Es läuft bereits ein Auftrag (Sicherungspunkt erstellen, seit etwa 1 min) – bitte warten, bis er fertig ist."},
      {1061, "Es läuft bereits ein Auftrag (Sicherungspunkt erstellen, seit etwa 2 min) – bitte warten, bis er fertig ist."},
      {900, "Es läuft bereits ein Auftrag (Sicherungspunkt erstellen, seit etwa 0 min) – bitte warten, bis er fertig ist."},
  };
  for (const auto& v : versuche) {
    auto zweite = aktion_beginnen("cloud", v.jetzt);
    ASSERT_FALSE(zweite);
    EXPECT_EQ(zweite.error(), ApiFehler::other(v.de));
  }
  SPRACHE_ENGLISCH = 1;
  EXPECT_EQ(aktion_beginnen("cloud", 1061).error().text,
            "A task is already running (creating restore point, for about 2 min) – please wait until it is finished.");
  SPRACHE_ENGLISCH = 0;
  // Refusals leave the running action as it was.
  EXPECT_EQ(backup_status_json(aktion_lesen()).dump(), R"({"aktion":"erstellen","seit":1000,"letztes":null})");

  // Moving the mark out leaves the one in erste switched off, so its destructor at the end of the
  // test frees nothing.
  aktion_beenden(std::move(*erste), std::unexpected(ApiFehler::forbidden()), 1100);
  SPRACHE_ENGLISCH = 1;  // the recorded text keeps the language of its end
  EXPECT_EQ(backup_status_json(aktion_lesen()).dump(),
            R"({"aktion":null,"seit":null,"letztes":{"aktion":"erstellen","ok":false,"text":"Keine Berechtigung für diese Aktion.","zeit":1100}})");
  SPRACHE_ENGLISCH = 0;

  // An action dropped unfinished frees the slot and records nothing.
  {
    // The mark lives only in this block; its destructor frees the slot at the closing brace.
    auto abgebrochen = aktion_beginnen("cloud-einrichten", 1200);
    ASSERT_TRUE(abgebrochen);
    EXPECT_EQ(aktion_beginnen("liste", 1200).error().text,
              "Es läuft bereits ein Auftrag (Cloud-Sicherung einrichten, seit etwa 0 min) – bitte warten, bis er fertig ist.");
  }
  EXPECT_EQ(aktion_lesen().aktion, std::nullopt);
  // The outcome is still that of the first action, since the dropped one recorded none.
  EXPECT_EQ(aktion_lesen().letztes->aktion, "erstellen");

  auto dritte = aktion_beginnen("cloud", 1300);
  ASSERT_TRUE(dritte);
  // The empty braces make a successful result, which is recorded with ok true and an empty text.
  aktion_beenden(std::move(*dritte), {}, 1400);
  EXPECT_EQ(backup_status_json(aktion_lesen()).dump(),
            R"({"aktion":null,"seit":null,"letztes":{"aktion":"cloud","ok":true,"text":"","zeit":1400}})");
}

TEST(SystemsicherungAktion, LabelsOfTheActions) {
  // The last two entries miss the table and get the general label: ids are compared exactly, so
  // "Cloud" is not "cloud".
  const std::pair<const char*, const char*> faelle[] = {
      {"liste", "Sicherungspunkte lesen"},         {"cloud", "Systemsicherung in die Cloud"},
      {"zurueck", "Zurückspielen"},                {"erstellen", "Sicherungspunkt erstellen"},
      {"einrichten", "Einrichten"},                {"cloud-zurueck", "Stand aus der Cloud holen"},
      {"cloud-einrichten", "Cloud-Sicherung einrichten"}, {"Cloud", "Computer-Backup"},
      {"", "Computer-Backup"},
  };
  for (const auto& [id, de] : faelle) EXPECT_EQ(aktion_text(id), de) << id;
  SPRACHE_ENGLISCH = 1;
  EXPECT_EQ(aktion_text("cloud"), "system backup to the cloud");
  EXPECT_EQ(aktion_text("x"), "computer backup");
  SPRACHE_ENGLISCH = 0;
}

TEST(SystemsicherungAktion, AccountRightOnlyFromTheBooleanTrue) {
  EXPECT_TRUE(konto_recht_pruefen(nlohmann::ordered_json::parse(R"({"erlaubt":true})")));
  EXPECT_TRUE(konto_recht_pruefen(nlohmann::ordered_json::parse(R"({"zwei_faktor_noetig":true,"erlaubt":true})")));
  // Near misses that must all be refused: true as a string or a number, the object wrapped in an
  // array, a bare true, and a key with a capital letter.
  for (const char* antwort : {R"({"erlaubt":"true"})", R"({"erlaubt":false})", "{}", "[]", R"({"erlaubt":1})",
                              R"([{"erlaubt":true}])", "null", "true", R"({"Erlaubt":true})"}) {
    auto r = konto_recht_pruefen(nlohmann::ordered_json::parse(antwort));
    ASSERT_FALSE(r) << antwort;
    EXPECT_EQ(api_fehler_code(r.error()), "forbidden") << antwort;
  }
}

}  // namespace
}  // namespace kv::systemsicherung
