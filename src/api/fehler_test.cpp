/*
 * Pins down the codes and both language versions of the error texts, and the moment at which the
 * language is chosen. The tests switch one language setting shared by the whole process, so each
 * runs in a fixture that puts German back afterwards.
 */
#include "api/fehler.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv {
namespace {

struct SpracheZuruecksetzen : ::testing::Test {
  // Resetting in the destructor also works after a failed assertion, so no test passes English on
  // to the next one.
  ~SpracheZuruecksetzen() override { sprache_einstellen("de"); }
};

using FehlerTest = SpracheZuruecksetzen;

TEST_F(FehlerTest, EveryVariantHasItsCodeAndBothTexts) {
  struct Fall {
    ApiFehler fehler;
    const char* code;
    const char* de;
    const char* en;
  };
  // Every variant has a row, and TwoFactor has two because its text decides the code. A new
  // variant needs a row here as well; nothing in the loop notices a missing one.
  const Fall faelle[] = {
      {ApiFehler::invalid_credentials(), "invalid_credentials", "Benutzername oder Passwort falsch.", "Wrong username or password."},
      {ApiFehler::banned(), "banned",
       "Zu viele Fehlversuche. Der Zugang ist für bis zu 30 Minuten gesperrt. Bitte später erneut versuchen.",
       "Too many failed attempts. Access is blocked for up to 30 minutes. Please try again later."},
      {ApiFehler::not_logged_in(), "not_logged_in", "Nicht angemeldet.", "Not signed in."},
      {ApiFehler::forbidden(), "forbidden", "Keine Berechtigung für diese Aktion.", "You are not allowed to do this."},
      {ApiFehler::not_found("/Mein Ordner/a b.txt"), "not_found", "Nicht gefunden: /Mein Ordner/a b.txt", "Not found: /Mein Ordner/a b.txt"},
      {ApiFehler::network("timeout"), "network", "Server nicht erreichbar. Bitte Internetverbindung prüfen. (timeout)",
       "Server not reachable. Please check your internet connection. (timeout)"},
      {ApiFehler::http(502), "http", "Serverfehler (HTTP 502).", "Server error (HTTP 502)."},
      {ApiFehler::io("Permission denied"), "io", "Dateifehler: Permission denied", "File error: Permission denied"},
      {ApiFehler::keyring("locked"), "keyring", "Anmeldedaten-Speicher: locked", "Credential store: locked"},
      {ApiFehler::space_full(), "space_full", "Speicher voll – nicht genug Platz frei.", "Storage full – not enough free space."},
      {ApiFehler::two_factor("einrichten"), "2fa_einrichten", "2-Faktor-Anmeldung nötig.", "Two-factor sign-in required."},
      {ApiFehler::two_factor("totp"), "2fa_erforderlich", "2-Faktor-Anmeldung nötig.", "Two-factor sign-in required."},
      {ApiFehler::other("Eigener Text"), "other", "Eigener Text", "Eigener Text"},
  };
  // The errors exist before either language is set, so the differing messages show that the
  // sentence is built in fehler_json. Other is the exception and reads the same both times.
  for (const auto& f : faelle) {
    sprache_einstellen("de");
    auto de = fehler_json(f.fehler);
    sprache_einstellen("en");
    auto en = fehler_json(f.fehler);
    EXPECT_EQ(de.size(), 2u) << f.code;
    EXPECT_EQ(de["code"], f.code);
    EXPECT_EQ(en["code"], f.code);
    EXPECT_EQ(de["message"], f.de);
    EXPECT_EQ(en["message"], f.en);
  }
}

TEST_F(FehlerTest, TwoFactorSetUpCodeOnlyForTheExactWord) {
  // Case and surrounding blanks matter: the header value is neither trimmed nor folded before the
  // comparison.
  for (const char* wert : {"Einrichten", "einrichten ", "", " einrichten", "EINRICHTEN"})
    EXPECT_EQ(fehler_json(ApiFehler::two_factor(wert))["code"], "2fa_erforderlich") << wert;
  EXPECT_EQ(fehler_json(ApiFehler::two_factor("einrichten"))["code"], "2fa_einrichten");
}

TEST_F(FehlerTest, TextsTakeTheLanguageOfTheMomentTheyAreMade) {
  sprache_einstellen("de");
  auto gewaehlt = ApiFehler::other("Ungültige Anfrage.", "Invalid request.");  // its text is picked here
  auto fest = ApiFehler::not_logged_in();                                      // its text is made when shown
  sprache_einstellen("en");
  // The text given in two languages was picked while German was set and stays German after the
  // switch; the error without a text of its own follows it.
  EXPECT_EQ(fehler_json(gewaehlt)["message"], "Ungültige Anfrage.");
  EXPECT_EQ(fehler_json(fest)["message"], "Not signed in.");
  EXPECT_EQ(fehler_json(ApiFehler::other("Ungültige Anfrage.", "Invalid request."))["message"], "Invalid request.");
  sprache_einstellen("de");
  EXPECT_EQ(fehler_json(fest)["message"], "Nicht angemeldet.");
}

TEST_F(FehlerTest, ACauseFollowsThePickedTextAfterOneBlankUnchanged) {
  sprache_einstellen("en");
  const ApiFehler f = fehler_mit_ursache("Senden fehlgeschlagen:", "Sending failed:", " 550 (https://x/y) ");
  EXPECT_EQ(f.art, ApiFehler::Art::Other);
  // Two blanks follow the colon: the one that joins the parts and the one the cause began with.
  // The trailing blank is kept too.
  EXPECT_EQ(f.text, "Sending failed:  550 (https://x/y) ");
  sprache_einstellen("de");
  // The joining blank is added even when the cause is empty.
  EXPECT_EQ(fehler_mit_ursache("Senden fehlgeschlagen:", "Sending failed:", "").text, "Senden fehlgeschlagen: ");
}

TEST_F(FehlerTest, LanguageSwitchIsEnglishOnlyForExactlyEn) {
  for (const char* s : {"EN", "en-US", "english", "de", "fr", ""}) {
    // English is set first so that each value has to switch it off. A call that ignored unknown
    // values would otherwise go unnoticed, since German would already be set.
    sprache_einstellen("en");
    sprache_einstellen(s);
    EXPECT_FALSE(ist_englisch()) << s;
  }
  sprache_einstellen("en");
  EXPECT_TRUE(ist_englisch());
}

}  // namespace
}  // namespace kv
