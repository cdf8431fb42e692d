// Disconnecting with open windows: only the cookies of the integration's
// allowed hosts are deleted, the browsing data only when no other
// integration window is open, and the window closes.
#include "integrationen/trennen.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "integrationen/seiten_test_app.hpp"
#include "tresor/dienste_integ.hpp"

namespace kv::integrationen {
namespace {

Manifest trenn_manifest(std::string id, std::string origin) {
  Manifest m;
  m.id = std::move(id);
  m.name = "Probe";
  m.origins = {std::move(origin)};
  m.auth = SessionKonfig{.login_url = m.origins[0] + "/login"};
  m.webview.start_url = m.origins[0] + "/";
  return m;
}

TEST(IntegTrennenFenster, DeletesOnlyAllowedHostCookiesAndClearsDataAsTheLastWindow) {
  sprache_einstellen("de");
  test::SeitenUmfeld u;
  for (const char* l : {"integ-probe", "integ-andere", "main"}) u.fenster(l);
  auto cookie = [](std::string name, std::string domain) {
    framework::WebCookie c;
    c.name = std::move(name);
    c.value = "v";
    c.domain = std::move(domain);
    c.path = "/";
    return c;
  };
  u.app.cookies = {cookie("sid", "nc.localhost"), cookie("weit", ".localhost"), cookie("punkt", ".NC.localhost"),
                   cookie("unter", "sub.nc.localhost"), cookie("fremd", "fremd.localhost"), cookie("leer", "")};

  ASSERT_TRUE(integ_trennen_mit(u.app, u.state, trenn_manifest("probe", "https://nc.localhost")));
  u.app.auf_hauptthread_warten([] {});
  std::vector<std::string> weg;
  for (const auto& c : u.app.geloescht) weg.push_back(c.name);
  EXPECT_EQ(weg, (std::vector<std::string>{"sid", "weit", "punkt"}));
  EXPECT_EQ(u.app.geleert, 0);  // another integration window is still open
  EXPECT_FALSE(u.offen("integ-probe"));

  ASSERT_TRUE(integ_trennen_mit(u.app, u.state, trenn_manifest("andere", "https://fremd.localhost")));
  u.app.auf_hauptthread_warten([] {});
  EXPECT_EQ(u.app.geleert, 1);  // the last one: its data goes too
  EXPECT_FALSE(u.offen("integ-andere"));
  EXPECT_TRUE(u.offen("main"));
  int ereignisse = 0;
  for (const auto& e : u.app.ereignisse()) ereignisse += e.name == "integ-geaendert";
  EXPECT_EQ(ereignisse, 2);
}

}  // namespace
}  // namespace kv::integrationen
