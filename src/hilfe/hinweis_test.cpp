#include "hilfe/hinweis.hpp"

#include <gtest/gtest.h>

#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::hilfe {
namespace {

TEST(NotausTaste, APressEndsControlTellsMainAndClosesTheNoticesAReleaseDoesNothing) {
  testing::TempOrdner ordner;
  framework::HeadlessApp app(ordner.pfad());
  for (const char* label : {"main", "hilfe-hinweis-1", "hilfe-hinweis-2", "player"}) {
    framework::FensterKonfig k;
    k.label = label;
    ASSERT_TRUE(app.fenster_oeffnen(k));
  }
  ASSERT_TRUE(app.kurzbefehl_registrieren(NOTAUS_TASTE));
  steuerung_gewaehren();

  hilfe_notaus_taste(app, NOTAUS_TASTE, false);
  EXPECT_TRUE(steuerung_aktiv());
  EXPECT_TRUE(app.ereignisse().empty());

  hilfe_notaus_taste(app, NOTAUS_TASTE, true);
  EXPECT_FALSE(steuerung_aktiv());
  ASSERT_EQ(app.ereignisse().size(), 1u);
  EXPECT_EQ(app.ereignisse()[0].ziel, "main");
  EXPECT_EQ(app.ereignisse()[0].name, "hilfe-not-aus");
  EXPECT_EQ(app.fenster_labels(), (std::vector<std::string>{"main", "player"}));
  EXPECT_TRUE(app.kurzbefehle().empty());
  // Harmless again.
  hilfe_hinweis_schliessen(app);
}

}  // namespace
}  // namespace kv::hilfe
