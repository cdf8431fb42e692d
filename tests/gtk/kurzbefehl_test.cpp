// Global shortcuts of the GTK window back end on a private X display: a
// registered shortcut pressed on the display reaches the shortcut handler.
// (No page registers a shortcut in this build, so this runs without one.)
#include <gtk/gtk.h>

#include <atomic>
#include <stop_token>

#include "fenster_e2e_hilfen.hpp"
#include "framework/gtk/gtk_app.hpp"

namespace {

using namespace kve2e;

TEST(GtkKurzbefehl, AShortcutPressedOnTheDisplayReachesTheHandler) {
  if (!platform::programm_suchen("Xvfb")) GTEST_FAIL() << fehlt_hinweis("Xvfb", "xvfb");
  if (!platform::programm_suchen("openbox")) GTEST_FAIL() << fehlt_hinweis("openbox", "openbox");
  if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
  Anzeige anzeige;
  ASSERT_TRUE(anzeige.bereit());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  kv::testing::TempOrdner daten;
  kv::framework::GtkApp app(daten.pfad(), {});

  std::vector<std::pair<std::string, bool>> gedrueckt;
  std::atomic<bool> angekommen = false;
  kv::framework::Handler h;
  h.kurzbefehl = [&](std::string_view kurz, bool unten) {
    gedrueckt.emplace_back(std::string(kurz), unten);
    angekommen = true;
    app.beenden(0);
  };
  app.handler_setzen(std::move(h));

  ASSERT_TRUE(app.kurzbefehl_registrieren("Ctrl+Shift+F12"));
  auto doppelt = app.kurzbefehl_registrieren("Ctrl+Shift+F12");
  ASSERT_FALSE(doppelt);
  EXPECT_EQ(doppelt.error(), "shortcut already registered");

  // The key goes to whatever window has the focus; the grab takes it. Pressed
  // again until the handler has it, for a loop that starts late.
  std::jthread tasten([&](std::stop_token stop) {
    for (int i = 0; i < 60 && !angekommen && !stop.stop_requested(); ++i) {
      std::this_thread::sleep_for(500ms);
      if (!angekommen) platform::prozess_ausfuehren("xdotool", {"key", "--clearmodifiers", "ctrl+shift+F12"});
    }
    if (!angekommen) app.beenden(1);
  });
  EXPECT_EQ(app.laufen(), 0);
  tasten.request_stop();
  tasten.join();
  ASSERT_FALSE(gedrueckt.empty());
  EXPECT_EQ(gedrueckt.front(), std::make_pair(std::string("Ctrl+Shift+F12"), true));

  // Released, the shortcut can be registered again.
  app.kurzbefehl_freigeben("Ctrl+Shift+F12");
  EXPECT_TRUE(app.kurzbefehl_registrieren("Ctrl+Shift+F12"));
}

}  // namespace
