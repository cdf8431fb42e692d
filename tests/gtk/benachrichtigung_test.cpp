// Desktop notifications of the GTK window back end when no notification
// server can take them: the failure comes back with its cause after the
// program's prefix, and nothing ends the process.
#include <gtk/gtk.h>

#include "app/shell_helfer.hpp"
#include "api/fehler.hpp"
#include "basis/sprache.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "framework/gtk/gtk_app.hpp"

namespace {

using namespace kve2e;

TEST(GtkBenachrichtigung, WithoutANotificationServerTheFailureNamesItsCause) {
  if (!platform::programm_suchen("Xvfb")) GTEST_FAIL() << fehlt_hinweis("Xvfb", "xvfb");
  if (!platform::programm_suchen("openbox")) GTEST_FAIL() << fehlt_hinweis("openbox", "openbox");
  Anzeige anzeige;
  ASSERT_TRUE(anzeige.bereit());
  kv::testing::TempOrdner daten;
  // A session bus that is not there: no server can take the notification.
  kv::testing::Umgebung bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (daten.pfad() / "kein-bus").string());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  kv::framework::GtkApp app(daten.pfad(), {});

  for (const char* sprache : {"de", "en"}) {
    kv::sprache_einstellen(sprache);
    auto r = kv::benachrichtigung_senden(app, "Titel", "Text");
    ASSERT_FALSE(r) << sprache;
    const std::string meldung = kv::api_fehler_text(r.error());
    const std::string praefix = std::string(sprache) == "de" ? "Benachrichtigung fehlgeschlagen: " : "Notification failed: ";
    EXPECT_TRUE(meldung.starts_with(praefix)) << meldung;
    EXPECT_GT(meldung.size(), praefix.size()) << "the cause is missing";
  }
  kv::sprache_einstellen("de");
}

}  // namespace
