// Desktop notifications of the GTK window back end when no notification
// server can take them: the failure comes back with its cause after the
// program's prefix, and nothing ends the process.
#include <gtk/gtk.h>

#include <chrono>
#include <future>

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

// Work handed to the main thread after its loop has ended is never run: the
// caller gets an error instead of waiting for good.
TEST(GtkHauptschleife, AHopAfterTheLoopEndedAnswersInsteadOfWaiting) {
  if (!platform::programm_suchen("Xvfb")) GTEST_FAIL() << fehlt_hinweis("Xvfb", "xvfb");
  Anzeige anzeige;
  ASSERT_TRUE(anzeige.bereit());
  kv::testing::TempOrdner daten;
  kv::testing::Umgebung bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (daten.pfad() / "kein-bus").string());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  kv::framework::GtkApp app(daten.pfad(), {});
  g_idle_add(
      [](gpointer p) -> gboolean {
        static_cast<kv::framework::GtkApp*>(p)->beenden(0);
        return G_SOURCE_REMOVE;
      },
      &app);
  ASSERT_EQ(app.laufen(), 0);

  auto spaet = std::async(std::launch::async, [&app] { return kv::benachrichtigung_senden(app, "Titel", "Text"); });
  ASSERT_EQ(spaet.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the hop waits for a loop that has ended";
  const auto r = spaet.get();
  ASSERT_FALSE(r);
  EXPECT_NE(kv::api_fehler_text(r.error()).find("the main loop has ended"), std::string::npos) << kv::api_fehler_text(r.error());
}

}  // namespace
