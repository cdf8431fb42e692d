// A secret on the X clipboard of the GTK window back end: other programs
// read it as text, and it carries the hint that clipboard managers keep
// nothing of it.
#include <gtk/gtk.h>

#include <future>

#include "fenster_e2e_hilfen.hpp"
#include "framework/gtk/gtk_app.hpp"
#include "platform/prozess.hpp"

namespace {

using namespace kve2e;
using namespace std::chrono_literals;

// Runs xclip while the GTK loop answers the selection requests.
std::string xclip_lesen(const std::string& ziel) {
  auto lauf = std::async(std::launch::async, [ziel] {
    return kv::platform::prozess_ausfuehren("xclip", {"-o", "-selection", "clipboard", "-t", ziel});
  });
  while (lauf.wait_for(10ms) != std::future_status::ready) gtk_main_iteration_do(FALSE);
  auto r = lauf.get();
  return r ? r->ausgabe : "(xclip failed: " + r.error() + ")";
}

TEST(GtkZwischenablage, ASecretOffersTheTextAndThePasswordManagerHint) {
  if (!platform::programm_suchen("Xvfb")) GTEST_FAIL() << fehlt_hinweis("Xvfb", "xvfb");
  if (!platform::programm_suchen("xclip")) GTEST_FAIL() << fehlt_hinweis("xclip", "xclip");
  Anzeige anzeige;
  ASSERT_TRUE(anzeige.bereit());
  kv::testing::TempOrdner daten;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  kv::framework::GtkApp app(daten.pfad(), {});

  ASSERT_TRUE(app.zwischenablage_geheim("geheim äöü 1"));
  EXPECT_EQ(xclip_lesen("UTF8_STRING"), "geheim äöü 1");
  EXPECT_NE(xclip_lesen("TARGETS").find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_EQ(xclip_lesen("x-kde-passwordManagerHint"), "secret");
  auto zurueck = app.zwischenablage_text_lesen();
  ASSERT_TRUE(zurueck);
  EXPECT_EQ(*zurueck, "geheim äöü 1");
}

}  // namespace
