/*
 * Tests the window rules without a real window: the permission decision as a plain function, the
 * link rules against a headless application that lists the addresses handed to the browser. The
 * deadline is shared by the whole process, so the first test sets it anew before each screen-share
 * case.
 */
#include "app/fenster_regeln.hpp"

#include <gtest/gtest.h>

#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::app {
namespace {

using framework::Erlaubnisantwort;
using framework::Erlaubnisart;

// The second request fails although the 30 seconds are not over, because the first one reset the
// deadline to 0.
TEST(TeilenFreigabe, ADeadlineServesOneRequestFromMainOnly) {
  teilen_frist() = jetzt_sekunden() + 30;
  EXPECT_EQ(teilen_freigabe_pruefen("main", Erlaubnisart::Bildschirm), Erlaubnisantwort::Erlauben);
  EXPECT_EQ(teilen_freigabe_pruefen("main", Erlaubnisart::Bildschirm), Erlaubnisantwort::Verweigern);

  // Another window consumes the deadline too.
  teilen_frist() = jetzt_sekunden() + 30;
  EXPECT_EQ(teilen_freigabe_pruefen("player", Erlaubnisart::Bildschirm), Erlaubnisantwort::Verweigern);
  EXPECT_EQ(teilen_freigabe_pruefen("main", Erlaubnisart::Bildschirm), Erlaubnisantwort::Verweigern);

  // A deadline that has passed denies.
  teilen_frist() = jetzt_sekunden() - 1;
  EXPECT_EQ(teilen_freigabe_pruefen("main", Erlaubnisart::Bildschirm), Erlaubnisantwort::Verweigern);

  // Microphone and camera are denied whatever the label; other requests are left to the default
  // behaviour.
  for (const char* label : {"main", "office", "chat"}) {
    EXPECT_EQ(teilen_freigabe_pruefen(label, Erlaubnisart::Mikrofon), Erlaubnisantwort::Verweigern);
    EXPECT_EQ(teilen_freigabe_pruefen(label, Erlaubnisart::Kamera), Erlaubnisantwort::Verweigern);
    EXPECT_EQ(teilen_freigabe_pruefen(label, Erlaubnisart::Sonstige), Erlaubnisantwort::Standard);
  }
}

TEST(Navigation, OwnAddressesStayWebAddressesGoToTheBrowserTheRestIsRefused) {
  testing::TempOrdner ordner;
  framework::HeadlessApp app(ordner.pfad());
  struct Fall {
    const char* ziel;
    bool bleibt;
    const char* geoeffnet;  // what reaches the system browser
  };
  // The three outcomes are stay, open in the browser, and refuse without opening. The row with the
  // longer host pins the exact host comparison: it goes to the browser instead of staying as an
  // own address.
  const Fall faelle[] = {
      {"kv://localhost/index.html#office=x", true, nullptr},
      {"http://kv.localhost/assets/a.js", true, nullptr},
      {"blob:kv://localhost/1234", false, nullptr},
      {"kv-nachricht://rahmen/0123456789abcdef0123456789abcdef/bilder", true, nullptr},
      {"data:text/html,x", false, nullptr},
      {"data:application/pdf;base64,JVBERi0=", false, nullptr},
      {"about:blank", true, nullptr},
      {"https://example.com", false, "https://example.com/"},
      {"http://kv.localhost.evil.com/", false, "http://kv.localhost.evil.com/"},
      {"mailto:a@b.ch", false, nullptr},
      {"file:///etc/passwd", false, nullptr},
      {"nicht adresse", false, nullptr},
  };
  for (const auto& f : faelle) {
    // Counted anew for each row, since the list grows across the table.
    const auto vorher = app.geoeffnete_urls().size();
    EXPECT_EQ(navigation_pruefen_text(app, f.ziel), f.bleibt) << f.ziel;
    const auto urls = app.geoeffnete_urls();
    if (f.geoeffnet) {
      ASSERT_EQ(urls.size(), vorher + 1) << f.ziel;
      EXPECT_EQ(urls.back(), f.geoeffnet);
    } else {
      EXPECT_EQ(urls.size(), vorher) << f.ziel;
    }
  }
  neues_fenster_pruefen_text(app, "https://example.org/x");
  neues_fenster_pruefen_text(app, "mailto:a@b.ch");
  // The web address is still the last entry, so the mail address after it opened nothing.
  EXPECT_EQ(app.geoeffnete_urls().back(), "https://example.org/x");
}

}  // namespace
}  // namespace kv::app
