// Filling the sign-in form and typing the code in a window whose page the
// test sets: the refusals in their order, and which pages get a script.
#include "integrationen/fuellen.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "integrationen/seiten_test_app.hpp"
#include "integrationen/skripte.hpp"
#include "integrationen/texte.hpp"
#include "tresor/dienste_integ.hpp"

namespace kv::integrationen {
namespace {

using test::meldung;

Manifest anmelde_manifest() {
  Manifest m;
  m.id = "probe";
  m.name = "Probe";
  m.origins = {"{basis}"};
  m.auth = SessionKonfig{.login_url = "{basis}/index.php/login", .fill = Fill{"#user", "#password", "button"}};
  m.webview.start_url = "{basis}/apps/";
  m.basis_waehlbar = true;
  return m;
}

// Can be called again for the same id: a field left unset keeps its stored value, which is why
// "anna" from the first call still appears in the final script. A failed ASSERT leaves only this
// helper, not the calling test.
void fuell_eintrag(test::SeitenUmfeld& u, tresor::IntegSchreiben s) {
  s.id = "probe";
  s.treiber = "session";
  s.titel = "Probe";
  auto r = tresor::integ_eintrag_schreiben(*u.state.tresor, s);
  ASSERT_TRUE(r) << r.error().text;
}

TEST(IntegFuellen, RefusalsInTheirOrderThenTheScriptGoesToThePage) {
  sprache_einstellen("de");
  test::SeitenUmfeld u;
  Manifest m = anmelde_manifest();
  // Reduces a result to its message; success gives an empty text.
  auto rufen = [&](const Manifest& x) { return meldung(integ_fuellen_mit(u.app, u.state, x)); };

  Manifest apikey = m;
  apikey.auth = ApikeyKonfig{"X-Key"};
  EXPECT_EQ(rufen(apikey), texte::kNurFensterFuellen.de);
  // Each step removes just one obstacle, so the next message shows which check comes after it:
  // form first, then credentials, window, sign-in address, page address, origin.
  Manifest ohne_fill = m;
  std::get<SessionKonfig>(ohne_fill.auth).fill.reset();
  EXPECT_EQ(rufen(ohne_fill), texte::kKeinFormular.de);
  ohne_fill.fallback_fill = Fill{"#u", "#p", std::nullopt};  // the fallback counts
  EXPECT_EQ(rufen(ohne_fill), texte::kKeineZugangsdaten.de);
  fuell_eintrag(u, {.benutzer = "anna"});
  EXPECT_EQ(rufen(m), texte::kKeineZugangsdaten.de);  // no password
  // Quote, backslash, line feed and a two-byte character: a password changed on its way into the
  // script would show in the comparison below.
  const std::string passwort = "p\"w\\\n\xc3\xb6";
  fuell_eintrag(u, {.basis = "https://nc.localhost:8443", .passwort = tresor::kdbx::SecretString(passwort)});
  EXPECT_EQ(rufen(m), texte::kFensterNichtOffen.de);
  u.fenster("integ-probe");
  Manifest kaputt = m;
  std::get<SessionKonfig>(kaputt.auth).login_url = "{basis}x:/\x01";
  EXPECT_EQ(rufen(kaputt), "login_url");
  u.app.adresse = std::unexpected("weg");
  EXPECT_EQ(rufen(m), "Adresse nicht lesbar: weg");
  // Pages without a web origin, then one difference at a time: port 443 instead of 8443, http
  // instead of https, another host.
  for (const char* seite : {"about:blank", "https://nc.localhost/index.php/login", "http://nc.localhost:8443/index.php/login",
                            "https://fremd.localhost:8443/index.php/login", "data:text/html,x"}) {
    u.app.adresse = seite;
    EXPECT_EQ(rufen(m), texte::kNurAnmeldeseite.de) << seite;
  }
  // Only the origin counts: host case, path, query and fragment may differ.
  u.app.adresse = "https://NC.localhost:8443/anderer/pfad?x#y";  // another page of the sign-in origin
  u.app.skript_fehler = "abgelehnt";
  EXPECT_EQ(rufen(m), "Ausfüllen fehlgeschlagen: abgelehnt");
  u.app.skript_fehler.reset();
  EXPECT_EQ(rufen(m), "");
  // Just one entry: neither the refusals above nor the call whose script failed left one.
  ASSERT_EQ(u.app.seitenskripte.size(), 1u);
  EXPECT_EQ(u.app.seitenskripte[0].first, "integ-probe");
  EXPECT_EQ(u.app.seitenskripte[0].second,
            autofill_skript(*std::get<SessionKonfig>(m.auth).fill, "anna", passwort, "https://nc.localhost:8443"));

  // The language is looked up on each call, so the same refusal now comes in English.
  sprache_einstellen("en");
  EXPECT_EQ(rufen(apikey), texte::kNurFensterFuellen.en);
  // A locked vault has its own message and isn't reported as missing credentials.
  u.state.tresor->sperren();
  EXPECT_EQ(rufen(m), tresor::kPasswortTresorGesperrt.en);
  sprache_einstellen("de");
}

TEST(IntegTotpEinfuegen, OnlyPagesOnAnAllowedHttpsOriginGetTheCode) {
  sprache_einstellen("de");
  test::SeitenUmfeld u;
  const Manifest m = anmelde_manifest();
  fuell_eintrag(u, {.basis = "https://nc.localhost:8443", .otp = tresor::kdbx::SecretString("JBFHX9CSUMMI2IFV")});
  // The command must succeed in every case; whether the code reached the page shows only in
  // "eingefuegt".
  auto eingefuegt = [&] {
    auto r = integ_totp_einfuegen_mit(u.app, u.state, m);
    EXPECT_TRUE(r) << meldung(r);
    return r ? (*r)["eingefuegt"].get<bool>() : false;
  };
  EXPECT_FALSE(eingefuegt());  // no window
  u.fenster("integ-probe");
  struct Fall {
    std::string seite;
    bool ja;
  } faelle[] = {{"about:blank", false},
                {"https://nc.localhost:8443/login/challenge", true},
                {"https://nc.localhost/login", false},
                {"http://nc.localhost:8443/login", false},
                {"https://127.0.0.1:8443/login", false},
                {"https://fremd.localhost:8443/", false}};
  for (const auto& f : faelle) {
    // Emptied per case so the count below belongs to this page alone.
    u.app.seitenskripte.clear();
    u.app.adresse = f.seite;
    EXPECT_EQ(eingefuegt(), f.ja) << f.seite;
    EXPECT_EQ(u.app.seitenskripte.size(), f.ja ? 1u : 0u) << f.seite;
  }
  const std::vector<std::string> erlaubt = {"https://nc.localhost:8443"};
  u.app.seitenskripte.clear();
  u.app.adresse = "https://nc.localhost:8443/";
  auto r = integ_totp_einfuegen_mit(u.app, u.state, m);
  ASSERT_TRUE(r && !u.app.seitenskripte.empty());
  // Compares with the code from the same answer, so the test doesn't depend on when a new time
  // step begins.
  EXPECT_EQ(u.app.seitenskripte[0].second, totp_skript((*r)["code"].get<std::string>(), erlaubt));
  u.app.skript_fehler = "weg";
  EXPECT_FALSE(eingefuegt());
  u.app.skript_fehler.reset();
  u.app.adresse = std::unexpected("weg");
  EXPECT_FALSE(eingefuegt());
  // Without an instance address no origin is allowed.
  fuell_eintrag(u, {.basis = ""});
  // This address was accepted above; only the entry has changed.
  u.app.adresse = "https://nc.localhost:8443/";
  EXPECT_FALSE(eingefuegt());
}

}  // namespace
}  // namespace kv::integrationen
