// Connecting a session integration: the typed address is stored in its
// normal form, a missing entry is made, and the window opens on the sign-in
// page, not on the start page, without an event.
#include "integrationen/verbinden.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "integrationen/seiten_test_app.hpp"
#include "tresor/dienste_integ.hpp"

namespace kv::integrationen {
namespace {

TEST(IntegVerbindenFenster, SessionWithoutEntryGetsOneAndOpensOnTheSignInPage) {
  sprache_einstellen("de");
  test::SeitenUmfeld u;
  Manifest m;
  m.id = "probe";
  m.name = "Probe";
  m.origins = {"{basis}"};
  m.auth = SessionKonfig{.login_url = "{basis}/index.php/login"};
  m.webview.start_url = "{basis}/apps/";
  m.basis_waehlbar = true;
  framework::Aufruf aufruf{.befehl = "integ_verbinden", .fenster = "main"};
  app::Befehlskontext k(u.app, u.state, aufruf);

  auto r = integ_verbinden_mit(k, m, std::string("  NC.Localhost:8443/// "));
  ASSERT_TRUE(r) << test::meldung(r);
  auto gelesen = tresor::integ_eintrag_lesen(*u.state.tresor, "probe");
  ASSERT_TRUE(gelesen && *gelesen);
  EXPECT_EQ((*gelesen)->basis.value_or("?"), "https://nc.localhost:8443");
  EXPECT_TRUE(u.offen("integ-probe"));
  ASSERT_FALSE(u.app.navigiert.empty());
  EXPECT_EQ(u.app.navigiert.back(), (std::pair<std::string, std::string>{"integ-probe", "https://nc.localhost:8443/index.php/login"}));
  EXPECT_TRUE(u.app.ereignisse().empty());
}

}  // namespace
}  // namespace kv::integrationen
