// The screen capture against Xvfb with openbox: X test windows of known
// colours, kinds and titles; the PNG of the monitor against imagemagick's
// picture of the screen, and the window list against what the window
// manager shows.
#include <X11/Xatom.h>

#include "fenster_e2e_hilfen.hpp"
#include "platform/bildschirm_aufnahme.hpp"
#include "x11_testfenster.hpp"
#include <X11/Xresource.h>

#include <atomic>
#include <future>

namespace {

using namespace kve2e;
using namespace kvx11;

// The raw RGBA bytes of a picture file (imagemagick).
std::string rgba(const fs::path& datei) {
  auto r = platform::prozess_ausfuehren("convert", {datei.string(), "-depth", "8", "rgba:-"});
  return r && r->exit_code == 0 ? r->ausgabe : "";
}

struct Pixel {
  std::uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

Pixel pixel(const std::string& roh, int breite, int x, int y) {
  const auto i = (static_cast<std::size_t>(y) * breite + x) * 4;
  return {static_cast<std::uint8_t>(roh[i]), static_cast<std::uint8_t>(roh[i + 1]), static_cast<std::uint8_t>(roh[i + 2]),
          static_cast<std::uint8_t>(roh[i + 3])};
}

TEST(X11Aufnahme, MonitorPictureEqualsTheScreenAndListsTheVisibleWindowsFrontToBack) {
  for (const char* p : {"Xvfb", "openbox", "convert", "import"})
    if (!platform::programm_suchen(p)) GTEST_FAIL() << fehlt_hinweis(p, std::string(p) == "Xvfb" ? "xvfb" : p[0] == 'o' ? "openbox" : "imagemagick");
  Anzeige anzeige;
  ASSERT_TRUE(anzeige.bereit());
  Testanzeige a;
  ASSERT_NE(a.d, nullptr);

  const Window rot = fenster_anlegen(a, {"Rot", 100, 120, 400, 300, 0xFF0000});
  const Window minimiert = fenster_anlegen(a, {"Minimiert", 700, 100, 200, 200, 0x0000FF});
  fenster_anlegen(a, {"Desktop", 0, 0, 1280, 800, 0x333333, "_NET_WM_WINDOW_TYPE_DESKTOP"});
  fenster_anlegen(a, {"Klein", 900, 500, 30, 200, 0xFFFF00});
  fenster_anlegen(a, {"", 900, 600, 200, 100, 0xFF00FF, "_NET_WM_WINDOW_TYPE_UTILITY"});
  fenster_anlegen(a, {"Eigen", 600, 500, 200, 150, 0x00FFFF, nullptr, true});
  fenster_anlegen(a, {"", 0, 770, 1280, 30, 0x808080, "_NET_WM_WINDOW_TYPE_DOCK"});
  const Window gruen = fenster_anlegen(a, {"Grün ✓", 300, 250, 300, 200, 0x00FF00});
  ASSERT_TRUE(warten_bis(a, [&] { return stapel(a).size() >= 8 && abgebildet(a, gruen) && abgebildet(a, minimiert); }));
  XIconifyWindow(a.d, minimiert, DefaultScreen(a.d));
  XRaiseWindow(a.d, gruen);
  XFlush(a.d);
  ASSERT_TRUE(warten_bis(a, [&] { return !abgebildet(a, minimiert) && stapel(a).back() != rot; }));
  std::this_thread::sleep_for(300ms);

  auto aufnahme = platform::bildschirm_aufnehmen();
  ASSERT_TRUE(aufnahme) << aufnahme.error();
  ASSERT_EQ(aufnahme->size(), 1u);
  const auto& m = aufnahme->front();
  EXPECT_EQ(m.bildschirme, 1u);
  EXPECT_EQ(m.breite, 1280u);
  EXPECT_EQ(m.hoehe, 800u);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);

  // The PNG holds exactly the screen's pixels, opaque.
  kv::testing::TempOrdner ordner;
  const fs::path png = ordner.pfad() / "monitor.png", schirm = ordner.pfad() / "schirm.png";
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(m.png.data()), static_cast<std::streamsize>(m.png.size()));
  auto import = platform::prozess_ausfuehren("import", {"-window", "root", schirm.string()});
  ASSERT_TRUE(import && import->exit_code == 0);
  const std::string bild = rgba(png), vergleich = rgba(schirm);
  ASSERT_EQ(bild.size(), 1280u * 800 * 4);
  EXPECT_TRUE(bild == vergleich) << "the capture differs from import -window root";
  EXPECT_EQ(pixel(bild, 1280, 150, 200), (Pixel{255, 0, 0, 255}));   // red, not covered
  EXPECT_EQ(pixel(bild, 1280, 450, 400), (Pixel{0, 255, 0, 255}));   // green in front of red
  EXPECT_EQ(pixel(bild, 1280, 640, 790), (Pixel{128, 128, 128, 255}));  // the dock

  // Listed front to back, with their frames (client area plus the window
  // manager's decoration): the dock above all, then green over red. Left out:
  // minimised, desktop, too narrow, untitled utility and own windows.
  std::vector<std::string> titel;
  for (const auto& f : m.fenster) titel.push_back(f.titel);
  EXPECT_EQ(titel, (std::vector<std::string>{"", "Grün ✓", "Rot"}));
  ASSERT_EQ(m.fenster.size(), 3u);
  EXPECT_EQ(m.fenster[0], (platform::FotoFenster{"", 0, 770, 1280, 30}));
  for (std::size_t i : {1u, 2u}) {
    const auto& f = m.fenster[i];
    const Window w = i == 1 ? gruen : rot;
    XWindowAttributes attr{};
    ASSERT_TRUE(XGetWindowAttributes(a.d, w, &attr));
    int x = 0, y = 0;
    Window kind;
    XTranslateCoordinates(a.d, w, a.wurzel(), 0, 0, &x, &y, &kind);
    // The frame holds the client area and lies on the monitor.
    EXPECT_LE(f.x, x) << f.titel;
    EXPECT_LE(f.y, y) << f.titel;
    EXPECT_GE(f.x + static_cast<int>(f.b), x + attr.width) << f.titel;
    EXPECT_GE(f.y + static_cast<int>(f.h), y + attr.height) << f.titel;
    EXPECT_GT(f.h, static_cast<unsigned>(attr.height)) << "the title bar belongs to the frame: " << f.titel;
    EXPECT_LE(f.x + f.b, 1280u);
  }
}

// A screen share's capture grabs the server for each frame on a connection
// of its own and takes libX11's process-wide lock meanwhile (its extension
// calls do). Captures made while it runs must never hold that lock while
// they wait for the server (opening a connection does), or both stop.
TEST(X11Aufnahme, CapturesMadeWhileAnotherClientGrabsTheServerFrameAfterFrameAllFinish) {
  for (const char* p : {"Xvfb", "openbox"})
    if (!platform::programm_suchen(p)) GTEST_FAIL() << fehlt_hinweis(p, p[0] == 'X' ? "xvfb" : "openbox");
  Anzeige anzeige;
  ASSERT_TRUE(anzeige.bereit());
  ASSERT_TRUE(platform::bildschirm_aufnahme_vorbereiten());  // as sharing the screen does before its capture starts
  Testanzeige greifer;
  ASSERT_NE(greifer.d, nullptr);
  std::atomic<bool> weiter{true};
  std::atomic<int> bilder{0};
  std::thread teilen([&] {
    while (weiter) {
      XGrabServer(greifer.d);
      XSync(greifer.d, False);
      (void)Xpermalloc(1);
      XUngrabServer(greifer.d);
      XSync(greifer.d, False);
      ++bilder;
    }
  });
  for (auto ende = std::chrono::steady_clock::now() + 30s; bilder == 0 && std::chrono::steady_clock::now() < ende;)
    std::this_thread::sleep_for(1ms);
  const int vorher = bilder;
  struct Fall {
    const char* name;
    std::function<bool()> aufnehmen;
  };
  const std::vector<Fall> faelle = {
      {"screenshot", [] {
         auto r = platform::bildschirm_aufnehmen();
         return r && r->size() == 1 && r->front().breite == 1280 && !r->front().png.empty();
       }},
      {"monitors", [] {
         auto m = platform::x11_monitore();
         return m && m->size() == 1 && m->front().lage.breite == 1280;
       }},
  };
  for (int i = 0; vorher > 0 && weiter && i < 20; ++i) {
    const Fall& f = faelle[i % faelle.size()];
    auto fertig = std::async(std::launch::async, f.aufnehmen);
    if (fertig.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << f.name << " " << i << " held libX11's lock while the server was grabbed";
      weiter = false;
      XUngrabServer(greifer.d);  // lets both go on
      XFlush(greifer.d);
    }
    EXPECT_TRUE(fertig.get()) << f.name << " " << i;
  }
  weiter = false;
  teilen.join();
  ASSERT_GT(vorher, 0) << "the other client never grabbed the server";
  EXPECT_GT(bilder.load(), vorher) << "the grabs went on while the captures ran";
}

TEST(X11Aufnahme, WithoutADisplayTheCaptureFailsWithABilingualText) {
  const char* vorher = std::getenv("DISPLAY");
  const std::string gemerkt = vorher ? vorher : "";
  ::setenv("DISPLAY", ":9876", 1);
  auto r = platform::bildschirm_aufnehmen();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(":9876"), std::string::npos) << r.error();
  auto m = platform::x11_monitore();
  EXPECT_FALSE(m);
  if (vorher) ::setenv("DISPLAY", gemerkt.c_str(), 1); else ::unsetenv("DISPLAY");
}

}  // namespace
