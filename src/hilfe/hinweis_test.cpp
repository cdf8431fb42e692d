/*
 * Runs the notice, the emergency off and the permissions of the remote-help commands against a
 * headless app that records windows, events and shortcuts. The first tests call the functions
 * directly; those with the fixture go through the command dispatcher, which also checks the
 * calling window. The control grant is shared by the whole process, so the fixture ends it before
 * and after each test.
 */
#include "hilfe/hinweis.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::hilfe {
namespace {

using testing::HeadlessAnwendung;
using Json = nlohmann::json;

TEST(NotausTaste, APressEndsControlTellsMainAndClosesTheNoticesAReleaseDoesNothing) {
  testing::TempOrdner ordner;
  framework::HeadlessApp app(ordner.pfad());
  // Two notices and two other windows, to show that closing goes by the label prefix and leaves
  // the rest open.
  for (const char* label : {"main", "hilfe-hinweis-1", "hilfe-hinweis-2", "player"}) {
    framework::FensterKonfig k;
    k.label = label;
    ASSERT_TRUE(app.fenster_oeffnen(k));
  }
  ASSERT_TRUE(app.kurzbefehl_registrieren(NOTAUS_TASTE));
  freigabe_setzen({0, 0, 100, 100});

  // The release comes first, while the grant is still there to be lost; after the press this check
  // would prove nothing.
  not_aus_tastendruck(app, NOTAUS_TASTE, false);
  EXPECT_TRUE(steuerung_aktiv());
  EXPECT_TRUE(app.ereignisse().empty());

  not_aus_tastendruck(app, NOTAUS_TASTE, true);
  EXPECT_FALSE(steuerung_aktiv());
  ASSERT_EQ(app.ereignisse().size(), 1u);
  EXPECT_EQ(app.ereignisse()[0].ziel, "main");
  EXPECT_EQ(app.ereignisse()[0].name, "hilfe-not-aus");
  EXPECT_EQ(app.fenster_labels(), (std::vector<std::string>{"main", "player"}));
  EXPECT_TRUE(app.kurzbefehle().empty());
  // Harmless again.
  hilfe_hinweis_schliessen(app);
}

TEST(HinweisAdresse, CleanedShortenedAndFormEncoded) {
  const std::string lang(200, 'x');
  struct Fall {
    std::string text;
    bool entziehen;
    std::string adresse;
  };
  // The second case drops a tab, a newline, 0x7F and U+0085, which is the two bytes C2 85. Its
  // literal is split because a hex escape would otherwise swallow the letters d and e after it. In
  // the fourth case the leading newline is removed before counting, so 120 letters remain and not
  // 119.
  const Fall faelle[] = {
      {"🔴 Anna sieht deinen Bildschirm", false, "index.html#hilfe-hinweis=%F0%9F%94%B4+Anna+sieht+deinen+Bildschirm"},
      {"a\tb\nc\x7F" "d\xC2\x85" "e", true, "index.html#hilfe-hinweis=abcde&s=1"},
      {"%&+–", false, "index.html#hilfe-hinweis=%25%26%2B%E2%80%93"},
      {"\n" + lang, false, "index.html#hilfe-hinweis=" + std::string(120, 'x')},
      {"", false, "index.html#hilfe-hinweis="},
  };
  for (const auto& f : faelle) EXPECT_EQ(hinweis_adresse(f.text, f.entziehen), f.adresse) << f.text;
}

TEST(HinweisPosition, CentredSixLogicalPixelsBelowTheTopOfTheMonitor) {
  struct Fall {
    int mx, my, mw;
    double skala;
    framework::Punkt p;
  };
  // The origin may be negative: on the monitor at (-1280, -200) the x is -1280 + (1280 - 480) / 2
  // = -880 and the y is -200 + 6 = -194. At scale 2 a width of 3840 counts as 1920, which gives x
  // = 720.
  const Fall faelle[] = {
      {0, 0, 2560, 1.25, {784, 6}}, {0, 0, 1280, 1, {400, 6}},   {1920, 0, 1920, 1, {2640, 6}},
      {-1280, -200, 1280, 1, {-880, -194}}, {0, 0, 3840, 2, {720, 6}}, {0, 0, 1366, 1, {443, 6}},
  };
  for (const auto& f : faelle) EXPECT_EQ(hinweis_position(f.mx, f.my, f.mw, f.skala), f.p) << f.mw << " " << f.skala;
}

// Gives each test an app with an open main window and no control grant.
class Hinweis : public ::testing::Test {
 protected:
  Hinweis() {
    hilfe_steuerung_beenden();
    framework::FensterKonfig k;
    k.label = "main";
    // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor doesn't
    // allow.
    EXPECT_TRUE(a.app.fenster_oeffnen(k));
  }
  ~Hinweis() override {
    hilfe_steuerung_beenden();
    // The language is also process-wide, so it is put back for the tests that follow.
    sprache_einstellen("de");
  }
  std::vector<std::string> hinweise() const {
    std::vector<std::string> out;
    for (auto& l : a.app.fenster_labels())
      if (l.starts_with("hilfe-hinweis")) out.push_back(l);
    return out;
  }
  // Must stay above the app: members are built in this order and destroyed in reverse, so the
  // folder exists for as long as the app uses it.
  testing::TempOrdner ordner;
  HeadlessAnwendung a{ordner.pfad()};
};

TEST_F(Hinweis, OneNoticeBarWithItsFeaturesPlacedAtTheTopAndTheShortcutArmed) {
  a.app.monitore_setzen({{0, 0, 2048, 1152, 1, "links"}});
  ASSERT_TRUE(a.rufen("hilfe_hinweis", {{"text", "erste"}, {"steuerung", true}}).ok);
  ASSERT_EQ(hinweise().size(), 1u);
  const std::string erste = hinweise()[0];
  // Granted after the first notice, so that the second one is the first that may offer the
  // withdraw action.
  freigabe_setzen({0, 0, 2048, 1152});
  auto r = a.rufen("hilfe_hinweis", {{"text", "🔴 Anna sieht deinen Bildschirm · 🖱 Anna steuert"}, {"steuerung", true}});
  ASSERT_TRUE(r.ok) << HeadlessAnwendung::wert(r);
  ASSERT_EQ(hinweise().size(), 1u);
  const std::string label = hinweise()[0];
  // "hilfe-hinweis-" has 14 characters, so the rest is the number. The two are compared with each
  // other because the counter runs on across tests in one process.
  EXPECT_EQ(std::stoull(label.substr(14)), std::stoull(erste.substr(14)) + 1) << erste << " " << label;
  const auto k = *a.app.fenster(label);
  EXPECT_EQ(k.url, hinweis_adresse("🔴 Anna sieht deinen Bildschirm · 🖱 Anna steuert", true));
  EXPECT_EQ(k.titel, "Korvane Hilfe – Bildschirm wird geteilt");
  EXPECT_EQ(std::tie(k.breite, k.hoehe), std::make_tuple(480, 50));
  EXPECT_TRUE(k.rahmenlos && k.immer_oben && k.alle_arbeitsflaechen && k.sichtbar && k.lokal);
  EXPECT_FALSE(k.in_taskleiste || k.fokus_beim_zeigen || k.groesse_aenderbar || k.maximierbar || k.minimierbar);
  // The monitor is 2048 wide at scale 1, so x is (2048 - 480) / 2 = 784.
  EXPECT_EQ(a.app.fenster_operation(label, "outer_position", Json::object()), (Json{{"x", 784}, {"y", 6}}));
  // One entry after two notices shows that replacing the first one released its shortcut.
  EXPECT_EQ(a.app.kurzbefehle(), std::vector<std::string>{"Ctrl+Shift+F12"});
  EXPECT_TRUE(a.app.fokussiert().empty());

  // Without a grant no withdraw action; with null text the session ends.
  hilfe_steuerung_beenden();
  ASSERT_TRUE(a.rufen("hilfe_hinweis", {{"text", "x"}, {"steuerung", true}}).ok);
  EXPECT_EQ(a.app.fenster(hinweise()[0])->url, "index.html#hilfe-hinweis=x");
  freigabe_setzen({0, 0, 10, 10});
  ASSERT_TRUE(a.rufen("hilfe_hinweis", {{"text", nullptr}}).ok);
  EXPECT_TRUE(hinweise().empty());
  EXPECT_TRUE(a.app.kurzbefehle().empty());
  EXPECT_FALSE(steuerung_aktiv());
  // Leaving "text" out has the same effect as null, while a number is refused as an argument of
  // the wrong type.
  EXPECT_TRUE(a.rufen("hilfe_hinweis").ok);
  auto falsch = a.rufen("hilfe_hinweis", {{"text", 5}});
  EXPECT_FALSE(falsch.ok);
}

TEST_F(Hinweis, OnlyMainCallsTheControlCommandsNoticesOnlyTheEmergencyOffAndTheWithdraw) {
  framework::FensterKonfig k;
  k.label = "hilfe-hinweis-7";
  ASSERT_TRUE(a.app.fenster_oeffnen(k));
  const Json bereich = {{"bereich", {{"x", 0}, {"y", 0}, {"breite", 10}, {"hoehe", 10}}}};
  const Json eingaben = {{"eingaben", Json::array()}};
  struct Fall {
    const char* befehl;
    Json args;
    bool main, hinweis, player;
  };
  // The last columns say whether a notice window and the player window may call the command. The
  // two commands that end control are open to the notice, since they take rights away and grant
  // none.
  const Fall faelle[] = {
      {"hilfe_steuerung", bereich, true, false, false},
      {"hilfe_eingabe", eingaben, true, false, false},
      {"hilfe_steuerung_moeglich", Json::object(), true, false, false},
      {"hilfe_bildschirme", Json::object(), true, false, false},
      {"hilfe_hinweis", {{"text", "t"}}, true, false, false},
      {"hilfe_aufmerksamkeit", Json::object(), true, false, false},
      {"hilfe_teilen_vorbereiten", Json::object(), true, false, false},
      {"hilfe_steuerung_entziehen", Json::object(), true, true, false},
      {"hilfe_not_aus", Json::object(), true, true, false},
  };
  for (const auto& f : faelle) {
    // Some of the commands close every notice, this window included, so it is opened again for the
    // next case.
    if (!a.app.fenster_existiert("hilfe-hinweis-7")) ASSERT_TRUE(a.app.fenster_oeffnen(k));
    for (const auto& [fenster, erlaubt] : {std::pair{"hilfe-hinweis-7", f.hinweis}, std::pair{"player", f.player}}) {
      // An unusual area, so that the comparison below shows whether a refused command changed the
      // grant all the same.
      freigabe_setzen({1, 2, 3, 4});
      auto r = a.rufen(f.befehl, f.args, fenster);
      const Json w = HeadlessAnwendung::wert(r);
      if (erlaubt) {
        EXPECT_TRUE(r.ok) << f.befehl << " " << fenster << " " << w;
      } else {
        EXPECT_EQ(w, std::string("Command ") + f.befehl + " not allowed by ACL") << fenster;
        EXPECT_EQ(freigabe(), (Bereich{1, 2, 3, 4})) << f.befehl << " " << fenster;
      }
    }
    // Set again because an allowed call from the notice may have ended the grant, and
    // hilfe_eingabe fails without one.
    freigabe_setzen({1, 2, 3, 4});
    auto r = a.rufen(f.befehl, f.args, "main");
    EXPECT_TRUE(r.ok) << f.befehl << HeadlessAnwendung::wert(r);
  }
}

TEST_F(Hinweis, EmergencyOffByCommandEndsControlTellsOnlyMainAndClosesTheNotices) {
  framework::FensterKonfig k;
  k.label = "player";
  ASSERT_TRUE(a.app.fenster_oeffnen(k));
  ASSERT_TRUE(a.rufen("hilfe_hinweis", {{"text", "geteilt"}}).ok);
  freigabe_setzen({0, 0, 10, 10});
  // Called from the notice itself, whose window is destroyed while its own command runs; the
  // command must still answer with success.
  ASSERT_TRUE(a.rufen("hilfe_not_aus", Json::object(), hinweise()[0]).ok);
  EXPECT_FALSE(steuerung_aktiv());
  EXPECT_TRUE(hinweise().empty());
  EXPECT_TRUE(a.app.kurzbefehle().empty());
  // Events of other parts are filtered out. Exactly one must remain, although the emergency off
  // ends control twice.
  std::vector<std::pair<std::string, std::string>> ereignisse;
  for (const auto& e : a.app.ereignisse())
    if (e.name.starts_with("hilfe")) ereignisse.emplace_back(e.ziel, e.name);
  EXPECT_EQ(ereignisse, (std::vector<std::pair<std::string, std::string>>{{"main", "hilfe-not-aus"}}));
}

TEST_F(Hinweis, AttentionShowsOrRestoresMainWithoutTheFocus) {
  a.app.fenster_verstecken("main");
  ASSERT_TRUE(a.rufen("hilfe_aufmerksamkeit").ok);
  EXPECT_TRUE(a.app.fenster("main")->sichtbar);
  a.app.minimieren_simulieren("main");
  ASSERT_TRUE(a.rufen("hilfe_aufmerksamkeit").ok);
  EXPECT_FALSE(a.app.minimiert("main"));
  // One request for each call, so neither the hidden nor the minimised case asks twice.
  EXPECT_EQ(a.app.aufmerksamkeiten(), (std::vector<std::string>{"main", "main"}));
  EXPECT_TRUE(a.app.fokussiert().empty());
  a.app.fenster_zerstoeren("main");
  // The main window is gone, yet the command succeeds and the number of requests stays at two.
  EXPECT_TRUE(a.rufen("hilfe_aufmerksamkeit", Json::object(), "main").ok);
  EXPECT_EQ(a.app.aufmerksamkeiten().size(), 2u);
}

TEST_F(Hinweis, MonitorsInPhysicalPixelsPrimaryByPosition) {
  // The first and third monitors share the origin, so both are primary, and their scales turn 1280
  // × 720 into 2560 × 1440 and 640 × 480 into 2560 × 1920. The one on the left has an empty name,
  // which is passed on as it is. The comparison is on the text, so the order of the keys counts
  // too.
  a.app.monitore_setzen({{0, 0, 1280, 720, 2, "DP-1"}, {-1920, 0, 1920, 1080, 1, ""}, {0, 0, 640, 480, 4, "HDMI-1"}});
  EXPECT_EQ(framework::json_text(a.rufen("hilfe_bildschirme").wert),
            R"([{"name":"DP-1","x":0,"y":0,"breite":2560,"hoehe":1440,"primaer":true},)"
            R"({"name":"","x":-1920,"y":0,"breite":1920,"hoehe":1080,"primaer":false},)"
            R"({"name":"HDMI-1","x":0,"y":0,"breite":2560,"hoehe":1920,"primaer":true}])");
  a.app.monitore_setzen({});
  EXPECT_EQ(framework::json_text(a.rufen("hilfe_bildschirme").wert), "[]");
}

}  // namespace
}  // namespace kv::hilfe
