/*
 * Runs the window handling against the headless framework and the storing against a store of its
 * own, so no real screen is captured. The window tests open windows by label and read back
 * visibility, place, size and focus; the storing test builds a capture by hand and follows its ids
 * through pictures, descriptions and group.
 */
#include "bildschirmfoto/befehle.hpp"

#include <gtest/gtest.h>

#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::bildschirmfoto {
namespace {

struct AuswahlFenster : ::testing::Test {
  // The assertion ends only this helper when it fails, not the test that called it.
  void oeffnen(const std::string& label, bool sichtbar = true) {
    framework::FensterKonfig k;
    k.label = label;
    k.sichtbar = sichtbar;
    ASSERT_TRUE(app.fenster_oeffnen(k));
  }
  // value() throws for an unknown label, so a closed window cannot pass for a hidden one.
  bool sichtbar(const std::string& label) const { return app.fenster(label).value().sichtbar; }
  testing::TempOrdner ordner;
  // Declared after the folder because it is built with the folder's path, and members are built in
  // the order of declaration.
  framework::HeadlessApp app{ordner.pfad()};
};

TEST_F(AuswahlFenster, SelectionWindowsAreThoseWhoseLabelBeginsWithAuswahlEveryOtherIsHiddenAndShown) {
  // "ausw" is shorter than the prefix and must count as an ordinary window.
  for (const char* l : {"main", "auswahl", "auswahl-3", "ausw", "player"}) oeffnen(l);
  oeffnen("office", false);
  uebrige_fenster_zeigen(app, false);
  for (const char* l : {"main", "ausw", "player", "office"}) EXPECT_FALSE(sichtbar(l)) << l;
  for (const char* l : {"auswahl", "auswahl-3"}) EXPECT_TRUE(sichtbar(l)) << l;
  auswahlfenster_schliessen(app);
  // The labels come back in alphabetical order, not in the order of opening.
  EXPECT_EQ(app.fenster_labels(), (std::vector<std::string>{"ausw", "main", "office", "player"}));
  uebrige_fenster_zeigen(app, true);  // also the one hidden before
  for (const char* l : {"main", "ausw", "player", "office"}) EXPECT_TRUE(sichtbar(l)) << l;
}

TEST_F(AuswahlFenster, EachMonitorGetsItsSelectionWindowAtItsPhysicalPlaceAndAFailureClosesThoseOfTheCall) {
  // One monitor has scale 2 and the other lies left of the origin at scale 1, so both the
  // conversion and negative positions are covered.
  app.monitore_setzen({{0, 0, 1280, 800, 2, "rechts"}, {-960, 0, 960, 540, 1, "links"}});
  // These places are physical: 2560 by 1600 at scale 2 must become the 1280 by 800 expected below,
  // while the second stays as it is.
  ASSERT_TRUE(auswahlfenster_oeffnen(app, {{"00000000000000aa", 0, 0, 2560, 1600}, {"00000000000000bb", -960, 0, 960, 540}}));
  const struct {
    const char* label;
    const char* adresse;
    int x, y, b, h;
  } erwartet[] = {{"auswahl-0", "kv://localhost/index.html#bildschirmfoto=00000000000000aa", 0, 0, 1280, 800},
                  {"auswahl-1", "kv://localhost/index.html#bildschirmfoto=00000000000000bb", -960, 0, 960, 540}};
  for (const auto& e : erwartet) {
    auto k = app.fenster(e.label);
    ASSERT_TRUE(k) << e.label;
    EXPECT_EQ(app.webansicht(e.label)->adresse, e.adresse);
    EXPECT_EQ(k->titel, "Korvane Bildschirmfoto");
    EXPECT_TRUE(k->rahmenlos && k->immer_oben && !k->in_taskleiste && !k->groesse_aenderbar && k->sichtbar) << e.label;
    EXPECT_EQ(app.fenster_operation(e.label, "outer_position", nlohmann::json::object()).value(), (nlohmann::json{{"x", e.x}, {"y", e.y}}));
    EXPECT_EQ(k->breite, e.b);
    EXPECT_EQ(k->hoehe, e.h);
  }
  EXPECT_EQ(app.fokussiert(), (std::vector<std::string>{"auswahl-0", "auswahl-1"}));

  // A window that cannot be made: those of this call close, the framework's text comes back.
  auswahlfenster_schliessen(app);
  // Takes the label the second window needs, so the call opens "auswahl-0" and then fails, which
  // shows that the first one is closed again.
  oeffnen("auswahl-1");
  auto r = auswahlfenster_oeffnen(app, {{"00000000000000cc", 0, 0, 10, 10}, {"00000000000000dd", 10, 0, 10, 10}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("auswahl-1"), std::string::npos) << r.error();
  EXPECT_FALSE(app.fenster_existiert("auswahl-0"));
}

TEST(AufnahmeAblegen, EveryMonitorIsStoredDescribedAndGroupedInMonitorOrder) {
  FotoAblage ablage;
  std::vector<platform::MonitorAufnahme> aufnahme(2);
  // The values are picture, windows, number of monitors, width, height, x and y.
  aufnahme[0] = {{1, 2}, {{"Editor", 5, 6, 40, 30}}, 2, 1920, 1080, 0, 0};
  aufnahme[1] = {{3, 4}, {}, 2, 1280, 1024, 1920, -200};
  const auto plaetze = aufnahme_ablegen(ablage, aufnahme);
  ASSERT_EQ(plaetze.size(), 2u);
  EXPECT_EQ(ablage.holen(plaetze[0].id), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(ablage.holen(plaetze[1].id), (std::vector<std::uint8_t>{3, 4}));
  EXPECT_EQ(plaetze[1].x, 1920);
  EXPECT_EQ(plaetze[1].y, -200);
  EXPECT_EQ(plaetze[1].breite, 1280u);
  EXPECT_EQ(ablage.info(plaetze[0].id)->fenster.at(0).titel, "Editor");
  EXPECT_EQ(ablage.info(plaetze[1].id)->bildschirme, 2u);
  // Asked with the second id, the group still lists both monitors in capture order, with the
  // negative y kept.
  EXPECT_EQ(ablage.gruppe_mit(plaetze[1].id), (Aufnahmegruppe{{plaetze[0].id, 0, 0}, {plaetze[1].id, 1920, -200}}));
}

}  // namespace
}  // namespace kv::bildschirmfoto
