/*
 * Checks the finished admission table from the outside: how many operations each window gets,
 * single yes or no decisions, and the URL patterns behind the opener. The tests share the one
 * static table and only read it, so their order does not matter. A new command or grant changes
 * the totals in the first two tests, which makes each widening of rights a visible edit.
 */
#include "app/berechtigungen.hpp"

#include <gtest/gtest.h>

#include "app/befehlstabelle.hpp"

namespace kv::app {
namespace {

// Each granted window has the 92 basic operations plus its own. For office that is 92 + 10
// commands + 3 window operations = 105; for main 92 + 280 + 43 = 415. The table holds two names
// more than main may call, window|set_title and window|set_fullscreen.
TEST(Berechtigungen, AdmissionCountsPerWindow) {
  const auto& liste = *zugriffsliste();
  EXPECT_EQ(liste.namen(), 417u);
  EXPECT_EQ(liste.zugelassen_fuer("main"), 415u);
  EXPECT_EQ(liste.zugelassen_fuer("office"), 105u);
  EXPECT_EQ(liste.zugelassen_fuer("auswahl-1"), 96u);
  EXPECT_EQ(liste.zugelassen_fuer("hilfe-hinweis-3"), 94u);
  EXPECT_EQ(liste.zugelassen_fuer("player"), 104u);
  // Labels without a grant get nothing, not even the basic operations. "Main" shows that labels
  // are compared with case.
  for (const char* ohne : {"chat", "jd-raetsel", "integ-github", "kv-player-store", "Main"})
    EXPECT_EQ(liste.zugelassen_fuer(ohne), 0u) << ohne;
}

TEST(Berechtigungen, PermissionIdentifiersAndSets) {
  EXPECT_EQ(erlaubnis_kennung("app_beenden"), "allow-app-beenden");
  EXPECT_EQ(erlaubnis_kennung("zf_token", false), "deny-zf-token");
  // The full set follows the command table, so this number has to move with each command added or
  // removed.
  EXPECT_EQ(erlaubnis_satz("alle-befehle").size(), 280u);
  EXPECT_EQ(erlaubnis_satz("office-befehle").size(), 10u);
  EXPECT_EQ(erlaubnis_satz("player-befehle").size(), 8u);
}

TEST(Berechtigungen, WhoMayCallWhat) {
  const auto& liste = *zugriffsliste();
  struct Fall {
    const char* befehl;
    const char* fenster;
    bool lokal;
    bool zugelassen;
  };
  // The star also matches an empty rest, so "auswahl-" is admitted, while "auswahl7" lacks the
  // dash and is not. A pattern without a star has to match the whole label, which rules out
  // "main2".
  const Fall faelle[] = {
      {"bildschirmfoto_fertig", "auswahl-", true, true},
      {"bildschirmfoto_fertig", "auswahl-7", true, true},
      {"bildschirmfoto_fertig", "auswahl7", true, false},
      {"bildschirmfoto_fertig", "main", true, true},
      {"login", "main", true, true},
      {"login", "Main", true, false},
      {"login", "main2", true, false},
      {"login", "main", false, false},  // a remote page, even in the main window
      {"hilfe_not_aus", "hilfe-hinweis-2", true, true},
      {"hilfe_steuerung_entziehen", "hilfe-hinweis-2", true, true},
      {"hilfe_steuerung", "hilfe-hinweis-2", true, false},
      {"link_oeffnen", "player", true, true},
      {"opener|open_url", "player", true, false},
      {"opener|open_url", "office", true, false},
      {"opener|open_url", "main", true, true},
      {"window|set_theme", "office", true, true},
      {"window|set_theme", "auswahl-1", true, false},
      {"window|set_theme", "hilfe-hinweis-1", true, false},
      {"window|outer_position", "player", true, true},
      {"window|is_maximized", "auswahl-1", true, true},
      {"window|available_monitors", "hilfe-hinweis-1", true, true},
      {"window|set_position", "main", true, true},
      {"window|set_position", "office", true, false},
      {"event|listen", "chat", true, false},
      {"app|version", "integ-mail", true, false},
      {"event|listen", "jd-raetsel", true, false},
      {"window|close", "main", true, false},
      {"clipboard|read_text", "main", true, false},
      {"dialog|message", "main", true, false},
      {"unbekannt_befehl", "main", true, false},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(liste.zulassen(f.befehl, f.fenster, f.lokal).has_value(), f.zugelassen) << f.befehl << " @ " << f.fenster;
}

TEST(Berechtigungen, UrlAllowList) {
  const auto& liste = *zugriffsliste();
  // The scope id is read from the grant itself, so the test also proves that main's opener entry
  // is tied to a URL list. The arrow relies on the call being admitted.
  auto bereich = liste.zulassen("opener|open_url", "main", true)->front().url_bereich;
  ASSERT_TRUE(bereich);
  struct Fall {
    const char* url;
    bool erlaubt;
  };
  // The refused rows cover a wrong scheme, a foreign mail address, a listed address that appears
  // only inside a path, and a host that merely begins with a listed one.
  const Fall faelle[] = {
      {"https://korvane.ch/", true},
      {"https://korvane.ch/download/linux", true},
      {"http://korvane.ch/", false},
      {"https://winfsp.dev/rel/", true},
      {"https://www.veracrypt.fr/en/Downloads.html", true},
      {"https://checkout.stripe.com/c/pay/x", true},
      {"https://billing.stripe.com/p/session/y", true},
      {"https://kunden.korvane.ch/tickets", true},
      {"mailto:support@korvane.ch?subject=Hallo&body=Text", true},
      {"mailto:jemand@example.org", false},
      {"https://evil.example/https://korvane.ch/", false},
      {"https://korvane.ch.evil.example/", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(liste.url_erlaubt(*bereich, f.url), f.erlaubt) << f.url;
}

}  // namespace
}  // namespace kv::app
