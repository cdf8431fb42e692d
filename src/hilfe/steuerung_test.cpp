/*
 * Checks the pixel and key mappings directly and the rest of remote control through its commands.
 * The fixture puts in a factory for a recording device, so each device call on the input thread
 * becomes a line in a Protokoll. A test sends events with eingabe, then calls getan, which waits
 * for the thread and takes the lines written since the last call. Grant, slot and input thread
 * belong to the process and outlive a single test, so the fixture ends control and waits both
 * before and after each one.
 */
#include "hilfe/steuerung.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "basis/sprache.hpp"
#include "hilfe/befehle.hpp"
#include "testing/hilfen.hpp"

namespace kv::hilfe {
namespace {

using testing::HeadlessAnwendung;
using Json = nlohmann::json;

TEST(ZeigerPixel, FractionsClampedScaledToTheLastPixelAndRoundedHalfAwayFromZero) {
  struct Fall {
    Bereich b;
    double x, y;
    Pixel p;
  };
  // A 1x1 area gives its own pixel for every fraction. Beyond the clamping, the cases cover an
  // area left of the origin (-1920 + 960 = -960) and a half on the smallest even width: 0.5 of
  // offset 1 rounds up to 1, 0.49 down to 0.
  const Fall faelle[] = {
      {{100, 0, 1920, 1080}, 0, 0, {100, 0}},
      {{100, 0, 1920, 1080}, 1, 1, {2019, 1079}},
      {{100, 0, 1920, 1080}, 0.5, 0.5, {1060, 540}},  // 959.5 -> 960, 539.5 -> 540
      {{100, 0, 1920, 1080}, -3, 7, {100, 1079}},
      {{-1920, -50, 1920, 1080}, 0.5, 0, {-960, -50}},
      {{7, 9, 1, 1}, 0.3, 0.9, {7, 9}},
      {{7, 9, 1, 1}, 1, -1, {7, 9}},
      {{0, 0, 2, 2}, 0.5, 0.49, {1, 0}},
      {{INT_MAX, 0, 2, 1}, 1, 0, {INT_MIN, 0}},  // added in 32-bit wrap-around
  };
  for (const auto& f : faelle) EXPECT_EQ(zeiger_pixel(f.b, f.x, f.y), f.p) << f.b.x << " " << f.x;
}

TEST(TasteZuCode, NamedKeysSingleCharactersAndUnknownNames) {
  using platform::Taste;
  using A = platform::Tastencode::Art;
  EXPECT_EQ(taste_zu_code("Escape"), (platform::Tastencode{A::Benannt, Taste::Escape, 0}));
  // "OS" and "Meta" are two names for one key.
  EXPECT_EQ(taste_zu_code("OS"), (platform::Tastencode{A::Benannt, Taste::Meta, 0}));
  EXPECT_EQ(taste_zu_code("Meta"), (platform::Tastencode{A::Benannt, Taste::Meta, 0}));
  EXPECT_EQ(taste_zu_code("F12"), (platform::Tastencode{A::Benannt, Taste::F12, 0}));
  EXPECT_EQ(taste_zu_code(" "), (platform::Tastencode{A::Benannt, Taste::Leertaste, 0}));
  EXPECT_EQ(taste_zu_code("ä"), (platform::Tastencode{A::Zeichen, {}, U'ä'}));
  EXPECT_EQ(taste_zu_code("😀"), (platform::Tastencode{A::Zeichen, {}, U'😀'}));
  // Nothing at all, a name outside the table, wrong case, a key past F12, two characters, the
  // control characters 7 and 127, U+0085 from the C1 range, and a UTF-8 sequence cut off after its
  // first byte.
  for (const char* nie : {"", "AltGraph", "escape", "F13", "ab", "\x07", "\x7F", "\xC2\x85", "\xC3"})
    EXPECT_FALSE(taste_zu_code(nie)) << nie;
}

// What the input thread did, one line per call of its device.
struct Protokoll {
  // The input thread writes while the test's thread reads, so both sides lock.
  std::mutex m;
  std::vector<std::string> zeilen;
  void schreiben(std::string z) {
    std::lock_guard l(m);
    zeilen.push_back(std::move(z));
  }
  // Takes the lines and leaves the list empty, so each check sees only what came since the last
  // one.
  std::vector<std::string> nehmen() {
    std::lock_guard l(m);
    return std::exchange(zeilen, {});
  }
};

std::string code_text(const platform::Tastencode& c) {
  // Indexed by the enum's value, so the names must stand in the order of platform::Taste; a key
  // added there in the middle would shift every name after it.
  static const char* NAMEN[] = {"Escape", "Delete", "Insert", "PageUp", "PageDown", "Home", "End", "Enter",
                                "Tab", "Backspace", "Links", "Rechts", "Hoch", "Runter", "Shift", "Control",
                                "Alt", "Meta", "Leertaste", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
                                "F10", "F11", "F12"};
  if (c.art == platform::Tastencode::Art::Benannt) return NAMEN[static_cast<int>(c.taste)];
  return "U+" + std::to_string(static_cast<std::uint32_t>(c.zeichen));
}

// Writes each call down instead of acting on the desktop: " ab" marks a press, " auf" a release.
// It shares ownership of the Protokoll because the input thread keeps the device until a later
// message or its own end, which can be after the fixture is gone.
class Aufnahmegeraet : public platform::Eingabegeraet {
 public:
  explicit Aufnahmegeraet(std::shared_ptr<Protokoll> p) : p_(std::move(p)) {}
  void zeiger_setzen(std::int32_t x, std::int32_t y) override { p_->schreiben("zeiger " + std::to_string(x) + "," + std::to_string(y)); }
  void knopf(int k, bool d) override { p_->schreiben("knopf " + std::to_string(k) + (d ? " ab" : " auf")); }
  void rad(int dx, int dy) override { p_->schreiben("rad " + std::to_string(dx) + "," + std::to_string(dy)); }
  void taste(const platform::Tastencode& c, bool d) override { p_->schreiben("taste " + code_text(c) + (d ? " ab" : " auf")); }
  void text(char32_t z) override { p_->schreiben("text U+" + std::to_string(static_cast<std::uint32_t>(z))); }
  void zurueckgeben() override { p_->schreiben("zurueck"); }
  // Stays connected, so in these tests a device is replaced only through a new factory or a new
  // thread.
  bool verbunden() override { return true; }

 private:
  std::shared_ptr<Protokoll> p_;
};

class Steuerung : public ::testing::Test {
 protected:
  Steuerung() {
    // A grant left over would send its Stopp to whatever device the thread has now; waiting for it
    // before the factory changes keeps those lines out of this test's Protokoll.
    hilfe_steuerung_beenden();
    EXPECT_TRUE(eingaben_abgearbeitet());
    geraetefabrik_setzen([p = protokoll]() -> std::expected<std::unique_ptr<platform::Eingabegeraet>, std::string> {
      return std::make_unique<Aufnahmegeraet>(p);
    });
    protokoll->nehmen();
  }
  ~Steuerung() override {
    hilfe_steuerung_beenden();
    EXPECT_TRUE(eingaben_abgearbeitet());
    // Only after the wait, so the releases still reach the recording device. The language goes
    // back to German because tests switch it to English and others expect German texts.
    geraetefabrik_setzen(nullptr);
    sprache_einstellen("de");
  }
  framework::Antwort eingabe(Json eingaben) { return a.rufen("hilfe_eingabe", {{"eingaben", std::move(eingaben)}}); }
  // What the thread did after everything sent so far.
  std::vector<std::string> getan() {
    // Without the wait the lines would be read while the thread may still be working. It also
    // fails the test if the thread isn't done within the time limit.
    EXPECT_TRUE(eingaben_abgearbeitet());
    return protokoll->nehmen();
  }
  // The default area starts at x = 100, so a move that forgot to add the edge would show. The
  // ASSERT leaves only this helper, not the test that calls it.
  void gewaehren(Json bereich = {{"x", 100}, {"y", 0}, {"breite", 1920}, {"hoehe", 1080}}) {
    auto r = a.rufen("hilfe_steuerung", {{"bereich", std::move(bereich)}});
    ASSERT_TRUE(r.ok) << HeadlessAnwendung::wert(r);
  }

  std::shared_ptr<Protokoll> protokoll = std::make_shared<Protokoll>();
  // Declared before `a`, which is built on its path; members are destroyed in reverse, so the
  // folder outlasts the application.
  testing::TempOrdner ordner;
  HeadlessAnwendung a{ordner.pfad()};
};

TEST_F(Steuerung, MovesWheelButtonsKeysAndTextAreReplayedAsTheDeviceCalls) {
  gewaehren();
  struct Fall {
    Json eingaben;
    std::vector<std::string> getan;
  };
  // In the first case 0.25 of 1079 is 269.75 and lands on 270. In the wheel case 25 and -50 are
  // cut to ten notches, 51 is dropped, 0 makes no call, and the last event turns only one notch
  // up, as its dy of 1 goes out before its dx of -2. Button 3 is dropped without failing the call.
  // Held Control makes "c" a key with press and release, where a lone "a" is typed once.
  const Fall faelle[] = {
      {Json::parse(R"([{"t":"m","x":0,"y":0},{"t":"m","x":1,"y":1},{"t":"m","x":0.5,"y":-2},{"t":"m","x":7,"y":0.25}])"),
       {"zeiger 100,0", "zeiger 2019,1079", "zeiger 1060,0", "zeiger 2019,270"}},
      {Json::parse(R"([{"t":"w","dx":0,"dy":3},{"t":"w","dx":0,"dy":25},{"t":"w","dx":0,"dy":-50},{"t":"w","dx":0,"dy":51},
                      {"t":"w","dx":0,"dy":0},{"t":"w","dx":-2,"dy":1}])"),
       {"rad 0,3", "rad 0,10", "rad 0,-10", "rad 0,1", "rad -2,0"}},
      {Json::parse(R"([{"t":"b","b":3,"d":true},{"t":"b","b":2,"d":true},{"t":"b","b":2,"d":false}])"),
       {"knopf 2 ab", "knopf 2 auf"}},
      {Json::parse(R"([{"t":"k","k":"a","d":true},{"t":"k","k":"a","d":false}])"), {"text U+97"}},
      {Json::parse(R"([{"t":"k","k":"Control","d":true},{"t":"k","k":"c","d":true},{"t":"k","k":"c","d":false},
                      {"t":"k","k":"Control","d":false}])"),
       {"taste Control ab", "taste U+99 ab", "taste U+99 auf", "taste Control auf"}},
      {Json::parse(R"([{"t":"k","k":" ","d":true},{"t":"k","k":" ","d":false},{"t":"k","k":"","d":true},
                      {"t":"k","k":"\u0007","d":true},{"t":"k","k":"AltGraph","d":true},{"t":"k","k":"😀","d":true},
                      {"t":"k","k":"€","d":true}])"),
       {"taste Leertaste ab", "taste Leertaste auf", "text U+128512", "text U+8364"}},
  };
  // All cases share one device and its held keys, so each has to release what it presses; a
  // Control left down would turn later text into key calls.
  for (const auto& f : faelle) {
    auto r = eingabe(f.eingaben);
    ASSERT_TRUE(r.ok) << HeadlessAnwendung::wert(r);
    EXPECT_EQ(getan(), f.getan) << f.eingaben.dump();
  }
}

TEST_F(Steuerung, ShiftHeldStillTypesTextAndEndingControlReleasesWhatIsHeld) {
  gewaehren();
  // Alt comes last on purpose: held before "A", it would make the letter a key call instead of
  // text.
  ASSERT_TRUE(eingabe(Json::parse(R"([{"t":"k","k":"Shift","d":true},{"t":"k","k":"A","d":true},
                                      {"t":"b","b":0,"d":true},{"t":"k","k":"Alt","d":true}])")).ok);
  EXPECT_EQ(getan(), (std::vector<std::string>{"taste Shift ab", "text U+65", "knopf 0 ab", "taste Alt ab"}));
  // Another area keeps what is held.
  gewaehren({{"x", -1920}, {"y", 0}, {"breite", 16384}, {"hoehe", 1}});
  EXPECT_TRUE(getan().empty());
  ASSERT_TRUE(a.rufen("hilfe_steuerung", {{"bereich", nullptr}}).ok);
  // Keys come before buttons and in the order of their names, so Alt goes up before Shift although
  // Shift was pressed first. "A" is missing because typed text isn't recorded as held.
  EXPECT_EQ(getan(), (std::vector<std::string>{"taste Alt auf", "taste Shift auf", "knopf 0 auf", "zurueck"}));
  // Nothing granted: ending again sends nothing, input is refused even when empty.
  ASSERT_TRUE(a.rufen("hilfe_steuerung_entziehen").ok);
  // The empty list shows that the grant is checked even when there would be nothing to replay.
  auto leer = eingabe(Json::array());
  EXPECT_FALSE(leer.ok);
  EXPECT_EQ(HeadlessAnwendung::wert(leer)["message"], "Steuerung ist nicht erlaubt.");
  sprache_einstellen("en");
  EXPECT_EQ(HeadlessAnwendung::wert(eingabe(Json::parse(R"([{"t":"m","x":0,"y":0}])")))["message"], "Control is not allowed.");
  EXPECT_TRUE(getan().empty());
  ASSERT_FALSE(a.app.ereignisse().empty());
  EXPECT_EQ(a.app.ereignisse().back().ziel, "main");
  EXPECT_EQ(a.app.ereignisse().back().name, "hilfe-steuerung-entzogen");
}

TEST_F(Steuerung, OfAListOnlyTheFirst200EventsCount) {
  // Width 1001 has the last offset 1000, so the fraction i/1000 lands on pixel i and the pixel
  // tells which event it came from. Of the events 0 to 249, the last one replayed must be 199.
  gewaehren({{"x", 0}, {"y", 0}, {"breite", 1001}, {"hoehe", 1}});
  Json liste = Json::array();
  for (int i = 0; i < 250; ++i) liste.push_back({{"t", "m"}, {"x", i / 1000.0}, {"y", 0}});
  ASSERT_TRUE(eingabe(liste).ok);
  const auto zeilen = getan();
  ASSERT_EQ(zeilen.size(), 200u);
  EXPECT_EQ(zeilen.back(), "zeiger 199,0");
}

TEST_F(Steuerung, BadInputIsRefusedOrDroppedAndNothingIsInjectedNoGrantChanges) {
  const Json gut = {{"x", 0}, {"y", 0}, {"breite", 800}, {"hoehe", 600}};
  gewaehren(gut);
  const std::string arg = "invalid args `eingaben` for command `hilfe_eingabe`: ";
  // Each list breaks the reading of the argument: a missing or unknown type, a missing field, a
  // wrong JSON type, a fraction or 3000000000 where a 32-bit integer is needed, button 256, or no
  // list at all. The one with a good move followed by 7 shows that a single bad element refuses
  // the whole list, so the move isn't replayed either.
  const char* listen[] = {
      R"([{"x":0,"y":0}])", R"([{"t":"z"}])", R"([{"t":5}])", R"([{"t":"m","x":0}])", R"([{"t":"m","x":"0","y":0}])",
      R"([{"t":"w","dx":1.5,"dy":0}])", R"([{"t":"w","dx":0,"dy":3000000000}])", R"([{"t":"b","b":256,"d":true}])",
      R"([{"t":"b","b":0}])", R"([{"t":"b","b":0,"d":1}])", R"([{"t":"k","k":7,"d":true}])", R"([{"t":"m","x":0,"y":0},7])",
      R"({"t":"m"})",
  };
  for (const char* l : listen) {
    auto r = eingabe(Json::parse(l));
    EXPECT_FALSE(r.ok) << l;
    EXPECT_TRUE(HeadlessAnwendung::wert(r).get<std::string>().starts_with(arg)) << HeadlessAnwendung::wert(r);
  }
  auto ohne = a.rufen("hilfe_eingabe");
  EXPECT_FALSE(ohne.ok);
  EXPECT_TRUE(getan().empty());

  struct Fall {
    Json bereich;
    const char* text;  // empty: the framework's argument error
  };
  // The first two areas can be read but are out of range (width 0, height 16385) and get the
  // command's own message. The others can't be read as an area and fail earlier, with the
  // framework's text.
  const Fall faelle[] = {
      {{{"x", 0}, {"y", 0}, {"breite", 0}, {"hoehe", 600}}, "Ungültiger Bildschirmbereich."},
      {{{"x", 0}, {"y", 0}, {"breite", 800}, {"hoehe", 16385}}, "Ungültiger Bildschirmbereich."},
      {{{"x", 0}, {"y", 0}, {"breite", 800.5}, {"hoehe", 600}}, ""},
      {{{"x", 0}, {"y", 0}, {"breite", -800}, {"hoehe", 600}}, ""},
      {{{"x", 0}, {"breite", 800}, {"hoehe", 600}}, ""},
      {{{"x", 3000000000u}, {"y", 0}, {"breite", 800}, {"hoehe", 600}}, ""},
      {"ganz", ""},
  };
  for (const auto& f : faelle) {
    auto r = a.rufen("hilfe_steuerung", {{"bereich", f.bereich}});
    EXPECT_FALSE(r.ok) << f.bereich.dump();
    const Json w = HeadlessAnwendung::wert(r);
    if (*f.text)
      EXPECT_EQ(w["message"], f.text);
    else
      EXPECT_TRUE(w.get<std::string>().starts_with("invalid args `bereich` for command `hilfe_steuerung`: ")) << w;
    // Checked after each refusal: the area granted at the start must still stand, neither replaced
    // nor emptied.
    EXPECT_EQ(freigabe(), (Bereich{0, 0, 800, 600}));
  }
  sprache_einstellen("en");
  auto en = a.rufen("hilfe_steuerung", {{"bereich", {{"x", 0}, {"y", 0}, {"breite", 16385}, {"hoehe", 1}}}});
  EXPECT_EQ(HeadlessAnwendung::wert(en)["message"], "Invalid screen area.");
  // Negative edges are allowed, and 16384 is the largest length still granted; 16385 was refused
  // just above.
  EXPECT_TRUE(a.rufen("hilfe_steuerung", {{"bereich", {{"x", -5}, {"y", -7}, {"breite", 16384}, {"hoehe", 16384}}}}).ok);
  EXPECT_EQ(freigabe(), (Bereich{-5, -7, 16384, 16384}));
  EXPECT_TRUE(getan().empty());
}

TEST_F(Steuerung, AThreadWhoseDeviceCannotBeMadeEndsAndTheNextMessageStartsANewOne) {
  geraetefabrik_setzen([]() -> std::expected<std::unique_ptr<platform::Eingabegeraet>, std::string> {
    return std::unexpected("kein Gerät");
  });
  gewaehren();
  // The call succeeds although the device can't be made, because the thread finds that out only
  // after the command has handed the event over.
  ASSERT_TRUE(eingabe(Json::parse(R"([{"t":"k","k":"Shift","d":true}])")).ok);
  // The wait ends early here: a thread that gives up counts its dropped messages as finished.
  EXPECT_TRUE(getan().empty());
  geraetefabrik_setzen([p = protokoll]() -> std::expected<std::unique_ptr<platform::Eingabegeraet>, std::string> {
    return std::make_unique<Aufnahmegeraet>(p);
  });
  // The old queue is marked as ended, so this message starts a new thread, which uses the factory
  // set just above.
  ASSERT_TRUE(eingabe(Json::parse(R"([{"t":"b","b":1,"d":true}])")).ok);
  ASSERT_TRUE(a.rufen("hilfe_steuerung_entziehen").ok);
  // The new thread knows nothing of the Shift the old one never pressed.
  EXPECT_EQ(getan(), (std::vector<std::string>{"knopf 1 ab", "knopf 1 auf", "zurueck"}));
}

TEST_F(Steuerung, WithoutAnX11DisplayControlIsNotPossibleWithAReasonInBothLanguages) {
  const char* vorher = std::getenv("DISPLAY");
  // Copied, because the setenv calls may invalidate the pointer from getenv. A variable that was
  // unset ends up empty and not removed.
  const std::string gemerkt = vorher ? vorher : "";
  ::setenv("DISPLAY", ":9875", 1);
  // Runs the command anew each time, so each text reflects the language and DISPLAY of that
  // moment.
  auto text = [&] { return framework::json_text(a.rufen("hilfe_steuerung_moeglich").wert); };
  auto de = text();
  sprache_einstellen("en");
  auto en = text();
  // Emptied, never removed: other threads of this process read the
  // environment, and removing or adding a variable moves its table under them.
  ::setenv("DISPLAY", "", 1);
  auto ohne = text();
  ::setenv("DISPLAY", gemerkt.c_str(), 1);
  EXPECT_EQ(de, R"({"moeglich":false,"grund":"Fernsteuerung ist nicht möglich: Die X11-Anzeige :9875 ist nicht erreichbar."})");
  EXPECT_EQ(en, R"({"moeglich":false,"grund":"Remote control is not possible: The X11 display :9875 cannot be reached."})");
  // An empty DISPLAY gives the same reason as one that isn't set. The text is English because the
  // language was switched before this call.
  EXPECT_EQ(ohne, R"({"moeglich":false,"grund":"Remote control is not possible: No X11 display: DISPLAY is not set."})");
}

}  // namespace
}  // namespace kv::hilfe
