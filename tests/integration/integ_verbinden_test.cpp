// Connecting an integration through the command's core with built manifests:
// the refusals in their order (each leaves the vault file as it was), the
// instance address as it is stored, and the session sign-in's new entry.
#include <gtest/gtest.h>

#include "integ_hilfen.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/texte.hpp"
#include "integrationen/verbinden.hpp"

namespace kvtest::integ_verbinden {
namespace {

using namespace kvtest::integ_h;
namespace texte = kv::integrationen::texte;

// Starts from the session manifest and swaps its sign-in for OAuth. The issuer is an address where
// nothing listens, so a client id that passes the checks ends in a failed provider lookup instead
// of a real sign-in.
integ::Manifest oauth_manifest(std::string client_id) {
  integ::Manifest m = session_manifest("wolke");
  integ::OauthKonfig o;
  o.issuer = "https://nc.localhost";
  o.client_id = std::move(client_id);
  o.scopes = {"openid"};
  m.auth = o;
  return m;
}
// The id "schluessel" matches the entry the refusal test stores first, so this manifest stands for
// an integration that already has its key.
integ::Manifest apikey_manifest() {
  integ::Manifest m = session_manifest("schluessel");
  m.auth = integ::ApikeyKonfig{"X-Api-Key", "", "manual"};
  return m;
}

// Each row sets up one refusal, and several would also meet a later one, which fixes the order: a
// manifest marked folgt is refused as such even though an address is passed with it.
TEST(IntegVerbinden, RefusalsInOrderLeaveTheVaultAsItWas) {
  IntegUmfeld u;
  u.schreiben({.id = "schluessel", .treiber = "apikey", .titel = "Schlüssel", .passwort = kdbx::SecretString("k")});
  const std::string datei = u.datei_bytes();
  // Past the check: the sign-in looks for the provider (nothing listens on nc.localhost).
  const std::string ANBIETER = "Anbieter nicht erreichbar:";
  integ::Manifest folgt = session_manifest("folgt");
  folgt.folgt = true;
  integ::Manifest waehlbar_oauth = oauth_manifest("PLATZHALTER-1234");
  // With a selectable instance the address passed in the table is allowed, so the refusal can only
  // come from the client id.
  waehlbar_oauth.basis_waehlbar = true;
  // text is the whole expected message, except in the provider case, where it is only the
  // beginning.
  struct Fall {
    const char* name;
    integ::Manifest m;
    std::optional<std::string> basis;
    std::string text;
  } faelle[] = {
      {"folgt, before the address is looked at", folgt, "https://a.example", std::string(texte::kFolgt.de)},
      {"a client id beginning PLATZHALTER", waehlbar_oauth, "https://a.example", std::string(texte::kFolgt.de)},
      {"PLATZHALTER alone", oauth_manifest("PLATZHALTER"), std::nullopt, std::string(texte::kFolgt.de)},
      {"a blank client id", oauth_manifest(" \t "), std::nullopt, std::string(texte::kFolgt.de)},
      {"PLATZHALTER later in the id", oauth_manifest("xPLATZHALTER"), std::nullopt, ANBIETER},
      {"an address for a fixed one", session_manifest(), "https://a.example", std::string(texte::kFesteAdresse.de)},
      {"an address for a fixed apikey one", apikey_manifest(), "nc.localhost", std::string(texte::kFesteAdresse.de)},
      {"apikey with a key stored", apikey_manifest(), "  ", std::string(texte::kApikeyEintragen.de)},
      {"apikey without a key stored", [] { auto m = apikey_manifest(); m.id = "ohne"; return m; }(), std::nullopt,
       std::string(texte::kApikeyEintragen.de)},
      {"a chosen instance without an address", session_manifest("eigen", true), std::nullopt,
       std::string(texte::kBasisFehlt.de)},
      {"a blank address counts as none", session_manifest("eigen", true), " ", std::string(texte::kBasisFehlt.de)},
  };
  for (const auto& f : faelle) {
    Kontext k(u, "integ_verbinden");
    const std::string text = fehlertext_von(integ::integ_verbinden_mit(k.k, f.m, f.basis));
    // What follows the prefix depends on how the connection failed, so only the beginning and the
    // separating space are fixed.
    if (f.text == ANBIETER)
      EXPECT_TRUE(text.starts_with(ANBIETER + " ")) << f.name << ": " << text;
    else
      EXPECT_EQ(text, f.text) << f.name;
  }
  // One comparison after the loop covers all rows: a single save in any of them would change the
  // file.
  EXPECT_EQ(u.datei_bytes(), datei);
  kv::sprache_einstellen("en");
  Kontext k(u, "integ_verbinden");
  EXPECT_EQ(fehlertext_von(integ::integ_verbinden_mit(k.k, session_manifest(), "x.example")), std::string(texte::kFesteAdresse.en));
  EXPECT_EQ(fehlertext_von(integ::integ_verbinden_mit(k.k, apikey_manifest(), std::nullopt)), std::string(texte::kApikeyEintragen.en));

  // A locked vault: its text, and no window opens.
  u.tresor().sperren();
  // The same call with no address would go on to the sign-in if the vault were open.
  EXPECT_EQ(fehlertext_von(integ::integ_verbinden_mit(k.k, session_manifest(), std::nullopt)),
            std::string(kv::tresor::kPasswortTresorGesperrt.en));
  // With an open vault this manifest gets the text for a missing address, as in the table. Here
  // the lock wins, so it is checked before the address.
  EXPECT_EQ(fehlertext_von(integ::integ_verbinden_mit(k.k, session_manifest("eigen", true), std::nullopt)),
            std::string(kv::tresor::kPasswortTresorGesperrt.en));
  // Starts as true, so the test fails if the check on the main thread does not run.
  bool offen = true;
  u.a.app.auf_hauptthread_warten([&] { offen = u.a.app.fenster_existiert("integ-probe") || u.a.app.fenster_existiert("integ-eigen"); });
  EXPECT_FALSE(offen);
  EXPECT_EQ(u.ereignisse("integ-geaendert"), 0);
}

// Checks the address function alone, without vault or window. Its result is an origin: https, a
// host in lower case and a port only if it isn't the default.
TEST(IntegVerbinden, InstanceAddressTable) {
  const std::string HINWEIS = std::string(texte::kInstanzAdresseUngueltig.de);
  struct Fall {
    std::string eingabe, ergebnis;
  } faelle[] = {
      {"  cloud.example.org///  ", "https://cloud.example.org"},
      {"CLOUD.Example.ORG", "https://cloud.example.org"},
      {"https://cloud.example.org:443", "https://cloud.example.org"},
      {"https://cloud.example.org:8443/", "https://cloud.example.org:8443"},
      {"cloud.example.org:8443", "https://cloud.example.org:8443"},
      {"https://anna:pw@cloud.example.org", "https://cloud.example.org"},  // user info is dropped
      {"nc.localhost", "https://nc.localhost"},
      {"", HINWEIS},
      {"   ", HINWEIS},
      {"///", HINWEIS},
      {"https://cloud.example.org/nextcloud", HINWEIS},
      {"https://cloud.example.org?x=1", HINWEIS},
      {"https://cloud.example.org#", HINWEIS},
      {"http://cloud.example.org", HINWEIS},
      {"192.168.1.10", HINWEIS},
      {"[::1]", HINWEIS},
      {"localhost", HINWEIS},
      {"nas.local", HINWEIS},
      {"cloud", HINWEIS},
      {"ftp://cloud.example.org", HINWEIS},
  };
  for (const auto& f : faelle) {
    auto r = integ::instanz_adresse_pruefen(f.eingabe);
    // Address and refusal text go through one comparison, so a row needs no separate flag for
    // whether it should pass.
    EXPECT_EQ(r ? *r : kv::api_fehler_text(r.error()), f.ergebnis) << f.eingabe;
  }
}

}  // namespace
}  // namespace kvtest::integ_verbinden
