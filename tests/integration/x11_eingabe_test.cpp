// Remote input through XTest on Xvfb with openbox, as an X test client of
// our own sees it: moves on the computed pixels, buttons, wheel clicks, named
// keys, characters the layout lacks, Control with the layout's key; and
// every way control ends leaves no key or button down and no key borrowed.
#include "app/schliessen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "hilfe/steuerung.hpp"
// The X11 headers last: their macros would break the headers above.
#include "x11_testfenster.hpp"
#include <X11/Xresource.h>

#include <future>

namespace {

using namespace kve2e;
using namespace kvx11;
using kv::testing::HeadlessAnwendung;

// The events of the test client's window, as short texts.
std::string text_von(Display* d, XEvent& e) {
  char puffer[64];
  switch (e.type) {
    case KeyPress:
    case KeyRelease: {
      const KeySym s = XLookupKeysym(&e.xkey, 0);
      std::snprintf(puffer, sizeof puffer, "%s %lx%s", e.type == KeyPress ? "ab" : "auf", s,
                    (e.xkey.state & ControlMask) ? " +ctrl" : "");
      return puffer;
    }
    case ButtonPress:
    case ButtonRelease:
      std::snprintf(puffer, sizeof puffer, "knopf %s %u", e.type == ButtonPress ? "ab" : "auf", e.xbutton.button);
      return puffer;
    case MappingNotify:
      XRefreshKeyboardMapping(&e.xmapping);
      return "";
    default: return "";
  }
  (void)d;
}

class X11Eingabe : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "openbox"})
      if (!platform::programm_suchen(p)) GTEST_FAIL() << fehlt_hinweis(p, p[0] == 'X' ? "xvfb" : "openbox");
    ASSERT_TRUE(anzeige.bereit());
    t = std::make_unique<Testanzeige>();
    ASSERT_NE(t->d, nullptr);
    fenster = fenster_anlegen(*t, {"Empfänger", 0, 0, 1280, 760, 0x202020},
                              KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
    ASSERT_TRUE(kvx11::warten_bis(*t, [&] { return abgebildet(*t, fenster); }));
    XSetInputFocus(t->d, fenster, RevertToParent, CurrentTime);
    XSync(t->d, False);
    kv::framework::FensterKonfig main;
    main.label = "main";
    ASSERT_TRUE(a.app.fenster_oeffnen(main));
    kv::hilfe::geraetefabrik_setzen(nullptr);
  }
  void TearDown() override {
    kv::hilfe::hilfe_steuerung_beenden();
    EXPECT_TRUE(kv::hilfe::eingaben_abgearbeitet());
  }

  void gewaehren(nlohmann::json b) { ASSERT_TRUE(a.rufen("hilfe_steuerung", {{"bereich", b}}).ok); }
  void senden(const char* eingaben) {
    auto r = a.rufen("hilfe_eingabe", {{"eingaben", nlohmann::json::parse(eingaben)}});
    ASSERT_TRUE(r.ok) << HeadlessAnwendung::wert(r);
  }
  // The client's next `n` events (at most 5 s).
  std::vector<std::string> gesehen(std::size_t n) {
    EXPECT_TRUE(kv::hilfe::eingaben_abgearbeitet());
    std::vector<std::string> out;
    sammeln(*t, n, out);
    return out;
  }
  void sammeln(Testanzeige& a, std::size_t n, std::vector<std::string>& out) {
    for (auto ende = std::chrono::steady_clock::now() + 5s; out.size() < n && std::chrono::steady_clock::now() < ende;) {
      while (XPending(a.d) && out.size() < n) {
        XEvent e;
        XNextEvent(a.d, &e);
        if (auto s = text_von(a.d, e); !s.empty()) out.push_back(s);
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  std::pair<int, int> zeiger() {
    Window w, k;
    int x = 0, y = 0, wx, wy;
    unsigned maske;
    XQueryPointer(t->d, t->wurzel(), &w, &k, &x, &y, &wx, &wy, &maske);
    return {x, y};
  }
  // Nothing held: no key of the keyboard, no button, and no key mapped to
  // the emoji any more.
  void nichts_gehalten(const std::string& weg) {
    char tasten[32];
    XQueryKeymap(t->d, tasten);
    EXPECT_TRUE(std::all_of(tasten, tasten + 32, [](char c) { return c == 0; })) << weg;
    Window w, k;
    int x, y, wx, wy;
    unsigned maske = 0;
    XQueryPointer(t->d, t->wurzel(), &w, &k, &x, &y, &wx, &wy, &maske);
    EXPECT_EQ(maske & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask), 0u) << weg;
    int min = 0, max = 0, breite = 0;
    XDisplayKeycodes(t->d, &min, &max);
    KeySym* karte = XGetKeyboardMapping(t->d, static_cast<KeyCode>(min), max - min + 1, &breite);
    const bool geliehen = std::find(karte, karte + (max - min + 1) * breite, 0x101F600ul) != karte + (max - min + 1) * breite;
    XFree(karte);
    EXPECT_FALSE(geliehen) << weg;
  }

  Anzeige anzeige;
  std::unique_ptr<Testanzeige> t;
  Window fenster = 0;
  kv::testing::TempOrdner ordner;
  HeadlessAnwendung a{ordner.pfad()};
};

TEST_F(X11Eingabe, MovesButtonsWheelKeysAndTextReachTheClientOnTheComputedPixelsAndKeys) {
  // First a display that cannot be reached: that input thread ends, and the
  // next message starts a new one on the right display.
  const std::string echt = std::getenv("DISPLAY");
  ::setenv("DISPLAY", ":9874", 1);
  gewaehren({{"x", 0}, {"y", 0}, {"breite", 1280}, {"hoehe", 800}});
  senden(R"([{"t":"m","x":0,"y":0}])");
  EXPECT_TRUE(kv::hilfe::eingaben_abgearbeitet());
  ::setenv("DISPLAY", echt.c_str(), 1);

  senden(R"([{"t":"m","x":0.5,"y":0.5}])");
  EXPECT_TRUE(kv::hilfe::eingaben_abgearbeitet());
  EXPECT_EQ(zeiger(), std::make_pair(640, 400));  // 639.5 and 399.5 round up
  senden(R"([{"t":"m","x":7,"y":-1}])");
  EXPECT_TRUE(kv::hilfe::eingaben_abgearbeitet());
  EXPECT_EQ(zeiger(), std::make_pair(1279, 0));
  gewaehren({{"x", 10}, {"y", 20}, {"breite", 1}, {"hoehe", 1}});
  senden(R"([{"t":"m","x":0.3,"y":0.9}])");
  EXPECT_TRUE(kv::hilfe::eingaben_abgearbeitet());
  EXPECT_EQ(zeiger(), std::make_pair(10, 20));

  gewaehren({{"x", 0}, {"y", 0}, {"breite", 1280}, {"hoehe", 800}});
  senden(R"([{"t":"m","x":0.5,"y":0.5},{"t":"b","b":0,"d":true},{"t":"b","b":0,"d":false},{"t":"w","dx":0,"dy":2},
             {"t":"w","dx":-1,"dy":-1},{"t":"w","dx":1,"dy":0},{"t":"b","b":2,"d":true},{"t":"b","b":2,"d":false}])");
  EXPECT_EQ(gesehen(14), (std::vector<std::string>{"knopf ab 1", "knopf auf 1", "knopf ab 5", "knopf auf 5", "knopf ab 5",
                                                   "knopf auf 5", "knopf ab 4", "knopf auf 4", "knopf ab 6", "knopf auf 6",
                                                   "knopf ab 7", "knopf auf 7", "knopf ab 3", "knopf auf 3"}));

  senden(R"([{"t":"k","k":"Escape","d":true},{"t":"k","k":"Escape","d":false},{"t":"k","k":"ä","d":true},
             {"t":"k","k":"ä","d":false},{"t":"k","k":"€","d":true},{"t":"k","k":"😀","d":true},
             {"t":"k","k":"Control","d":true},{"t":"k","k":"c","d":true},{"t":"k","k":"c","d":false},
             {"t":"k","k":"Control","d":false}])");
  EXPECT_EQ(gesehen(12), (std::vector<std::string>{"ab ff1b", "auf ff1b", "ab e4", "auf e4", "ab 10020ac", "auf 10020ac",
                                                   "ab 101f600", "auf 101f600", "ab ffe3", "ab 63 +ctrl", "auf 63 +ctrl",
                                                   "auf ffe3 +ctrl"}));
}

// The screen capture keeps the server grabbed for each frame and may wait,
// while it does, for libX11's process-wide lock; a device made meanwhile must
// leave that lock free (opening a connection holds it until the server answers).
TEST_F(X11Eingabe, ADeviceMadeWhileAnotherClientGrabsTheServerLeavesLibX11sLockFree) {
  (void)kv::platform::x11_eingabe_vorbereiten();  // as sharing the screen does before its capture starts
  Testanzeige greifer;
  ASSERT_NE(greifer.d, nullptr);
  XGrabServer(greifer.d);
  XSync(greifer.d, False);
  auto geraet = std::async(std::launch::async, [] { return kv::platform::x11_eingabegeraet().has_value(); });
  std::this_thread::sleep_for(300ms);  // the device on its way meanwhile
  auto sperre = std::async(std::launch::async, [] { return Xpermalloc(1) != nullptr; });  // takes that lock
  const bool frei = sperre.wait_for(10s) == std::future_status::ready;
  XUngrabServer(greifer.d);
  XSync(greifer.d, False);
  EXPECT_TRUE(frei) << "making the device held libX11's lock while the server was grabbed";
  EXPECT_TRUE(sperre.get());
  EXPECT_TRUE(geraet.get());
}

TEST_F(X11Eingabe, EveryWayControlEndsLeavesNothingPressedAndGivesBorrowedKeysBack) {
  const char* halten = R"([{"t":"m","x":0.5,"y":0.5},{"t":"k","k":"Shift","d":true},{"t":"k","k":"Control","d":true},
                          {"t":"b","b":0,"d":true},{"t":"b","b":2,"d":true},{"t":"k","k":"x","d":true},
                          {"t":"k","k":"Meta","d":false},{"t":"k","k":"OS","d":true}])";
  const char* tippen = R"([{"t":"k","k":"😀","d":true}])";
  struct Weg {
    const char* name;
    std::function<void()> beenden;
  };
  const std::vector<Weg> wege = {
      {"withdraw", [&] { ASSERT_TRUE(a.rufen("hilfe_steuerung_entziehen").ok); }},
      {"null area", [&] { ASSERT_TRUE(a.rufen("hilfe_steuerung", {{"bereich", nullptr}}).ok); }},
      {"notice null", [&] { ASSERT_TRUE(a.rufen("hilfe_hinweis", {{"text", nullptr}}).ok); }},
      {"emergency off", [&] { ASSERT_TRUE(a.rufen("hilfe_not_aus").ok); }},
      {"main window closing", [&] { a.app.auf_hauptthread_warten([&] { kv::app::fenster_ereignis(a.app, a.state, "main"); }); }},
  };
  for (const auto& w : wege) {
    if (!a.app.fenster_existiert("main")) {
      kv::framework::FensterKonfig main;
      main.label = "main";
      ASSERT_TRUE(a.app.fenster_oeffnen(main));
    }
    gewaehren({{"x", 0}, {"y", 0}, {"breite", 1280}, {"hoehe", 800}});
    senden(tippen);
    senden(halten);
    EXPECT_TRUE(kv::hilfe::eingaben_abgearbeitet());
    char tasten[32];
    XQueryKeymap(t->d, tasten);
    EXPECT_FALSE(std::all_of(tasten, tasten + 32, [](char c) { return c == 0; })) << w.name << ": keys are held";
    w.beenden();
    EXPECT_FALSE(kv::hilfe::steuerung_aktiv()) << w.name;
    EXPECT_TRUE(kv::hilfe::eingaben_abgearbeitet());
    nichts_gehalten(w.name);
  }
}

}  // namespace
