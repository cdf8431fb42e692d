// Disconnecting an integration: its entry moves into "Papierkorb" with every
// field (read back with keepassxc-cli), a second call finds nothing and
// answers null again, and a locked vault still gets the window closed before
// the command fails without an event.
#include <gtest/gtest.h>

#include "integ_hilfen.hpp"
#include "integrationen/texte.hpp"
#include "integrationen/trennen.hpp"
#include "integrationen/zustand.hpp"

namespace kvtest::integ_trennen {
namespace {

using namespace kvtest::integ_h;

// Opens a blank window on the main thread and enters it in the integration registry, the two
// places a disconnect has to clear. The label must begin with "integ-": substr(6) cuts that off to
// get the id, so "integ-probe" is registered for "probe".
void fenster_oeffnen(IntegUmfeld& u, const std::string& label) {
  u.a.app.auf_hauptthread_warten([&] {
    kv::framework::FensterKonfig k;
    k.label = label;
    k.url = "about:blank";
    k.lokal = false;
    k.privat_gruppe = "integ";
    k.nur_hauptrahmen = true;
    ASSERT_TRUE(u.a.app.fenster_oeffnen(k));
  });
  integ::fenster_registrieren(*u.a.state->integ, label, label.substr(6));
}
// Counts as open while either the window or its registry entry remains, so a false result proves
// that both are gone. offen starts as true so that a check that never ran can't pass for a closed
// window.
bool fenster_offen(IntegUmfeld& u, const std::string& label) {
  bool offen = true;
  u.a.app.auf_hauptthread_warten([&] { offen = u.a.app.fenster_existiert(label); });
  return offen || integ::fenster_eintrag(*u.a.state->integ, label).has_value();
}

TEST(IntegTrennen, EntryMovesIntoTheTrashWithItsFieldsAndASecondCallFindsNothing) {
  IntegUmfeld u;
  const auto m = session_manifest();
  // Every kind of field is filled so that a loss in the move would show. The password holds a
  // quote, a backslash, a line break and a two-byte UTF-8 letter, which have to survive the move
  // and the export.
  u.schreiben({.id = m.id, .treiber = "session", .titel = m.name, .basis = "https://nc.localhost",
               .benutzer = "anna", .passwort = kdbx::SecretString("pw \"\\\n\xc3\xb6"),
               .geheimnis = kdbx::SecretString(R"({"cookies":[],"speicher":[]})"),
               .otp = kdbx::SecretString("otpauth://totp/Korvane:Probe?secret=JBFHX9CSUMMI2IFV"), .zuletzt = 1700000000});
  // A second integration that has to stay in its group untouched.
  u.schreiben({.id = "andere", .treiber = "session", .titel = "Andere", .benutzer = "bleibt"});
  const auto vorher = u.keepassxc();
  std::string eintrag;
  // The entry is remembered by its key in the export, not by its group, because the group is what
  // changes.
  for (const auto& [id, e] : vorher.eintraege)
    if (e.wert("Integ-Id") == m.id) eintrag = id;
  ASSERT_FALSE(eintrag.empty());
  fenster_oeffnen(u, "integ-probe");

  auto r = integ::integ_trennen_mit(u.a.app, *u.a.state, m);
  ASSERT_TRUE(r) << fehlertext_von(r);
  EXPECT_EQ(u.ereignisse("integ-geaendert"), 1);
  EXPECT_FALSE(fenster_offen(u, "integ-probe"));

  const auto nachher = u.keepassxc();
  EXPECT_EQ(nachher[eintrag].gruppe, "Papierkorb");
  EXPECT_EQ(nachher[eintrag].felder, vorher[eintrag].felder);  // nothing wiped, protection kept
  for (const char* feld : {"Password", "Integ-Geheimnis", "otp"}) EXPECT_TRUE(nachher[eintrag].felder.at(feld).geschuetzt) << feld;
  // The group "Integrationen" may now hold nothing but the other integration's entry.
  for (const auto& [id, e] : nachher.eintraege) {
    if (e.gruppe == "Integrationen") {
      EXPECT_EQ(e.wert("Integ-Id"), "andere");
    }
  }
  // Through the vault's own reader a missing entry is a success with an empty optional, not an
  // error.
  auto gelesen = kv::tresor::integ_eintrag_lesen(u.tresor(), m.id);
  ASSERT_TRUE(gelesen);
  EXPECT_FALSE(gelesen->has_value());

  // Again: no entry, nothing saved, null and the event once more.
  const std::string datei = u.datei_bytes();
  // The file is compared byte for byte. A KDBX save normally draws new random seeds, so equal
  // bytes show that nothing was saved, not merely that the content is the same.
  auto zweimal = integ::integ_trennen_mit(u.a.app, *u.a.state, m);
  EXPECT_TRUE(zweimal) << fehlertext_von(zweimal);
  EXPECT_EQ(u.ereignisse("integ-geaendert"), 2);
  EXPECT_EQ(u.datei_bytes(), datei);
}

TEST(IntegTrennen, LockedVaultClosesTheWindowThenFailsWithoutEvent) {
  IntegUmfeld u;
  const auto m = session_manifest();
  u.schreiben({.id = m.id, .treiber = "session", .titel = m.name, .benutzer = "anna"});
  const std::string datei = u.datei_bytes();
  fenster_oeffnen(u, "integ-probe");
  // A window of another integration, which has to outlive the disconnect.
  fenster_oeffnen(u, "integ-andere");
  u.tresor().sperren();
  // In the second round the window is already closed, and the call must still fail with the lock's
  // text, now in English.
  for (const char* sprache : {"de", "en"}) {
    kv::sprache_einstellen(sprache);
    auto r = integ::integ_trennen_mit(u.a.app, *u.a.state, m);
    EXPECT_EQ(fehlertext_von(r), std::string(sprache == std::string("de") ? kv::tresor::kPasswortTresorGesperrt.de
                                                                          : kv::tresor::kPasswortTresorGesperrt.en));
  }
  // Closing the window does not depend on the vault, so it happens although the command as a whole
  // fails. The event and the file stay untouched.
  EXPECT_FALSE(fenster_offen(u, "integ-probe"));
  EXPECT_TRUE(fenster_offen(u, "integ-andere"));
  EXPECT_EQ(u.ereignisse("integ-geaendert"), 0);
  EXPECT_EQ(u.datei_bytes(), datei);
}

}  // namespace
}  // namespace kvtest::integ_trennen
