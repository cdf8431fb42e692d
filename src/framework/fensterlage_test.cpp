// Window placement as the pages see it: the point of a position change, the
// monitor list, and the operations through the bridge of the headless back end.
#include "framework/fensterlage.hpp"

#include <gtest/gtest.h>

#include "app/berechtigungen.hpp"
#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::framework {
namespace {

using nlohmann::json;

// Calls punkt_argumente directly, without a window or the bridge.
TEST(Fensterlage, PointArgumentsOfAPositionChange) {
  struct Fall {
    const char* args;
    std::optional<Punkt> punkt;  // none: refused
    const char* fehler = "";
  };
  // 10.5 becomes 11 and -3.4 becomes -3, the nearest whole pixel. One million in either direction
  // is still accepted, as the limits are inclusive. Digits inside a text are not read as a number,
  // and an array has no named members, so its `x` counts as missing.
  const Fall faelle[] = {
      {R"({"x": 120, "y": 80})", Punkt{120, 80}},
      {R"({"x": -1600, "y": 0})", Punkt{-1600, 0}},
      {R"({"x": 10.5, "y": -3.4})", Punkt{11, -3}},
      {R"({"x": 1000000, "y": -1000000})", Punkt{1000000, -1000000}},
      {R"({"y": 80})", std::nullopt, "invalid args `x` for command `set_position`"},
      {R"({"x": "120", "y": 80})", std::nullopt, "invalid args `x` for command `set_position`"},
      {R"({"x": 120, "y": null})", std::nullopt, "invalid args `y` for command `set_position`"},
      {R"({"x": 120, "y": 1e12})", std::nullopt, "invalid args `y` for command `set_position`"},
      {R"([120, 80])", std::nullopt, "invalid args `x` for command `set_position`"},
  };
  for (const auto& f : faelle) {
    auto r = punkt_argumente(json::parse(f.args), "set_position");
    // Has to be an ASSERT: the branch below reads *f.punkt whenever r holds a value, which is
    // undefined if the row expects a refusal.
    ASSERT_EQ(r.has_value(), f.punkt.has_value()) << f.args;
    if (r)
      EXPECT_EQ(*r, *f.punkt) << f.args;
    else
      EXPECT_EQ(r.error(), f.fehler) << f.args;
  }
}

// Each monitor is multiplied by its own scale, negative positions included: 1920 and -200 at scale
// 2 become 3840 and -400. No monitors must give an empty array, not null.
TEST(Fensterlage, MonitorsReachThePageInPhysicalPixelsWithTheirScale) {
  EXPECT_EQ(monitore_json({}), json::array());
  EXPECT_EQ(monitore_json({{0, 0, 1920, 1080, 1}, {1920, -200, 1280, 720, 2}}),
            json::parse(R"([{"x": 0, "y": 0, "breite": 1920, "hoehe": 1080, "skala": 1},
                            {"x": 3840, "y": -400, "breite": 2560, "hoehe": 1440, "skala": 2}])"));
}

// The window operations of the placement, called by pages through the bridge
// with the program's admission list.
class FensterlageBruecke : public ::testing::Test {
 protected:
  // Both windows measure 1100 by 720, which the centring result further down depends on.
  FensterlageBruecke() {
    app_.bruecke_setzen(std::make_shared<Bruecke>(app_, app::zugriffsliste(), [](Aufruf&) { return false; }));
    for (const char* label : {"main", "player"}) {
      FensterKonfig k;
      k.label = label;
      k.breite = 1100;
      k.hoehe = 720;
      EXPECT_TRUE(app_.fenster_oeffnen(k));
    }
  }
  // Adds the `window|` prefix, so the tests give only the operation's own part.
  Antwort rufen(const std::string& fenster, const std::string& op, json args = json::object()) {
    return app_.aufrufen(fenster, "window|" + op, std::move(args)).get();
  }
  // Going through text turns ordered_json into plain json, so member order plays no part in
  // comparisons.
  static json wert(const Antwort& a) { return json::parse(std::get<AntwortJson>(a.wert).dump()); }
  // Keeps only the move events, so that other recorded events cannot disturb the counts.
  std::vector<HeadlessApp::Ereignis> bewegungen() {
    std::vector<HeadlessApp::Ereignis> out;
    for (auto& e : app_.ereignisse())
      if (e.name == FENSTER_BEWEGT) out.push_back(e);
    return out;
  }

  // Declared before app_, which takes its path, and so destroyed after it.
  kv::testing::TempOrdner ordner_;
  HeadlessApp app_{ordner_.pfad()};
};

TEST_F(FensterlageBruecke, PositionMaximizedStateAndMonitorsAnswerThePage) {
  app_.monitore_setzen({{0, 0, 1280, 800, 1}, {1280, 0, 1920, 1080, 2}});
  // Asked from `player`, which may read the monitor list although it may not move itself.
  EXPECT_EQ(wert(rufen("player", "available_monitors")),
            json::parse(R"([{"x": 0, "y": 0, "breite": 1280, "hoehe": 800, "skala": 1},
                            {"x": 2560, "y": 0, "breite": 3840, "hoehe": 2160, "skala": 2}])"));

  // A move is answered by the new outer position and told to that window only, once.
  ASSERT_TRUE(rufen("main", "set_position", {{"x", 140}, {"y", 60.4}}).ok);
  // The first move was already rounded from 60.4 to 60, so this one changes nothing and must not
  // send a second event.
  ASSERT_TRUE(rufen("main", "set_position", {{"x", 140}, {"y", 60}}).ok);
  EXPECT_EQ(wert(rufen("main", "outer_position")), json({{"x", 140}, {"y", 60}}));
  // Moving `main` leaves the other window at its starting point.
  EXPECT_EQ(wert(rufen("player", "outer_position")), json({{"x", 0}, {"y", 0}}));
  auto b = bewegungen();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].ziel, "main");
  EXPECT_EQ(b[0].nutzlast, json({{"x", 140}, {"y", 60}}));

  // Centring moves too.
  ASSERT_TRUE(rufen("main", "center").ok);
  // Centred on the first monitor in logical pixels: (1280 - 1100) / 2 = 90 and (800 - 720) / 2 =
  // 40.
  EXPECT_EQ(wert(rufen("main", "outer_position")), json({{"x", 90}, {"y", 40}}));
  EXPECT_EQ(bewegungen().size(), 2u);

  EXPECT_EQ(wert(rufen("main", "is_maximized")), false);
  ASSERT_TRUE(rufen("main", "maximize").ok);
  EXPECT_EQ(wert(rufen("main", "is_maximized")), true);
  // The state belongs to one window: `main` is maximized here, `player` is not.
  EXPECT_EQ(wert(rufen("player", "is_maximized")), false);
  ASSERT_TRUE(rufen("main", "unmaximize").ok);
  EXPECT_EQ(wert(rufen("main", "is_maximized")), false);
}

// Covers two refusals with different texts: a bad point from a window that may move, and a call
// from a window that may not.
TEST_F(FensterlageBruecke, BadPointsAndWindowsWithoutTheRightAreRefused) {
  struct Fall {
    const char* fenster;
    const char* op;
    json args;
    const char* fehler;
  };
  // The point sent by `player` is well-formed, so its refusal can come only from the admission
  // list.
  const Fall faelle[] = {
      {"main", "set_position", {{"x", "links"}, {"y", 0}}, "invalid args `x` for command `set_position`"},
      {"main", "set_position", json::object(), "invalid args `x` for command `set_position`"},
      {"player", "set_position", {{"x", 1}, {"y", 1}}, "Command window|set_position not allowed by ACL"},
      {"player", "maximize", json::object(), "Command window|maximize not allowed by ACL"},
  };
  for (const auto& f : faelle) {
    auto a = rufen(f.fenster, f.op, f.args);
    EXPECT_FALSE(a.ok) << f.op << " @ " << f.fenster;
    EXPECT_EQ(wert(a), f.fehler) << f.op << " @ " << f.fenster;
  }
  // No refused call may have moved the window or announced a move.
  EXPECT_EQ(wert(rufen("main", "outer_position")), json({{"x", 0}, {"y", 0}}));
  EXPECT_TRUE(bewegungen().empty());
}

}  // namespace
}  // namespace kv::framework
