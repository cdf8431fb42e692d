/*
 * Checks the window rules, the page arithmetic and the PNG writer without needing a display. The
 * window tests build FensterDaten records by hand, pass them to fenster_in_liste or
 * fenster_fuer_monitor and compare whole results, so order, clipping and titles are covered
 * together. The PNG tests feed generated pixels through the row callback and decode the file
 * again. Most tests are tables of cases, and the failure output carries the case's name or
 * numbers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bilder/bild_codec.hpp"
#include "platform/bildschirm_aufnahme.hpp"
#include "platform/png_schreiben.hpp"

namespace kv::platform {
namespace {

// Builds a window that passes the list rules, so that a test changes just the property it is
// about. The class is filled in because fenster_in_liste refuses an empty one.
FensterDaten fenster(std::string titel, Rechteck rahmen) {
  FensterDaten f;
  f.klasse = "Test";
  f.titel = std::move(titel);
  f.rahmen = rahmen;
  return f;
}

TEST(FensterListe, WhichWindowsEnterTheList) {
  struct Fall {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*aendern)(FensterDaten&);
    bool gelistet;
  };
  const Fall faelle[] = {
      {"normal", [](FensterDaten&) {}, true},
      {"unmapped", [](FensterDaten& f) { f.sichtbar = false; }, false},
      {"no class", [](FensterDaten& f) { f.klasse.clear(); }, false},
      {"own process", [](FensterDaten& f) { f.eigen = true; }, false},
      {"desktop", [](FensterDaten& f) { f.art = FensterArt::Desktop; }, false},
      {"utility with title", [](FensterDaten& f) { f.art = FensterArt::Werkzeug; }, true},
      {"utility without title", [](FensterDaten& f) { f.art = FensterArt::Werkzeug, f.titel.clear(); }, false},
      {"dock without title", [](FensterDaten& f) { f.art = FensterArt::Dock, f.titel.clear(); }, true},
      {"normal without title", [](FensterDaten& f) { f.titel.clear(); }, true},
      {"frame unreadable", [](FensterDaten& f) { f.rahmen.reset(); }, false},
      {"frame empty", [](FensterDaten& f) { f.rahmen->breite = 0; }, false},
      // Left out later, per monitor.
      {"minimised", [](FensterDaten& f) { f.minimiert = true; }, true},
  };
  for (const auto& fall : faelle) {
    // Each case starts from a fresh record, so one case's change cannot leak into the next.
    FensterDaten f = fenster("Titel", {10, 10, 300, 200});
    fall.aendern(f);
    EXPECT_EQ(fenster_in_liste(f), fall.gelistet) << fall.name;
  }
}

// The primary monitor at 0,0 and a second one left of it.
const Rechteck HAUPT{0, 0, 1920, 1080};
// Covers x from -1280 to -1 and y from 0 to 1023. It touches the primary monitor at x = 0 but is
// 56 pixels less high.
const Rechteck LINKS{-1280, 0, 1280, 1024};

TEST(FensterListe, EachWindowGoesToTheMonitorOfItsCentreClippedAndRelative) {
  struct Fall {
    const char* name;
    Rechteck rahmen;
    // An empty optional means that this monitor must not list the window.
    std::optional<FotoFenster> haupt, links;
  };
  // Two cases traced: x = -200 with width 600 has its centre at 100, so the primary lists it,
  // loses the 200 columns left of 0 and keeps 400. With y = 1050 and height 100 the centre is at
  // 1100, past the last row 1079, so no monitor lists it although its top is visible.
  const Fall faelle[] = {
      {"inside", {100, 100, 800, 600}, FotoFenster{"w", 100, 100, 800, 600}, {}},
      {"maximised, frame a little outside", {-4, -4, 1928, 1088}, FotoFenster{"w", 0, 0, 1920, 1080}, {}},
      {"straddling, centre on the primary", {-200, 100, 600, 400}, FotoFenster{"w", 0, 100, 400, 400}, {}},
      {"straddling, centre on the left one", {-500, 100, 600, 400}, {}, FotoFenster{"w", 780, 100, 500, 400}},
      {"on the left monitor", {-1000, 50, 400, 300}, {}, FotoFenster{"w", 280, 50, 400, 300}},
      // Integer halves: centre -41 + 40 = -1 on the left one, -41 + 41 = 0 on the primary.
      {"centre one left of the edge", {-41, 0, 81, 100}, {}, FotoFenster{"w", 1239, 0, 41, 100}},
      {"centre on the edge", {-41, 0, 83, 100}, FotoFenster{"w", 0, 0, 42, 100}, {}},
      {"centre below every monitor", {100, 1050, 400, 100}, {}, {}},
      {"39 wide", {100, 100, 39, 300}, {}, {}},
      {"29 high", {100, 100, 300, 29}, {}, {}},
      {"40 x 30", {100, 100, 40, 30}, FotoFenster{"w", 100, 100, 40, 30}, {}},
      {"far out, no overflow", {2147483000, 2147483000, 4000000000u, 4000000000u}, {}, {}},
  };
  for (const auto& fall : faelle) {
    const std::vector<FensterDaten> liste{fenster("w", fall.rahmen)};
    // Both monitors are asked for each window, which also shows that a straddling one is not
    // listed twice.
    const auto haupt = fenster_fuer_monitor(HAUPT, liste);
    const auto links = fenster_fuer_monitor(LINKS, liste);
    EXPECT_EQ(haupt, fall.haupt ? std::vector{*fall.haupt} : std::vector<FotoFenster>{}) << fall.name;
    EXPECT_EQ(links, fall.links ? std::vector{*fall.links} : std::vector<FotoFenster>{}) << fall.name;
  }
}

TEST(FensterListe, FrontToBackOrderWithoutMinimisedOwnAndTinyParts) {
  FensterDaten vorne = fenster("vorne", {10, 10, 400, 300});
  FensterDaten minimiert = fenster("minimiert", {20, 20, 400, 300});
  minimiert.minimiert = true;
  FensterDaten eigen = fenster("eigen", {30, 30, 400, 300});
  eigen.eigen = true;
  // The byte C3 opens a two-byte UTF-8 sequence, but the bracket is no continuation byte. The
  // window must stay in the list with an empty title rather than vanish.
  FensterDaten kaputt = fenster("\xC3(", {40, 40, 400, 300});
  FensterDaten hinten = fenster("hinten", {0, 0, 1920, 1080});
  const std::vector<FensterDaten> liste{vorne, minimiert, eigen, kaputt, hinten};
  EXPECT_EQ(fenster_fuer_monitor(HAUPT, liste),
            (std::vector<FotoFenster>{{"vorne", 10, 10, 400, 300}, {"", 40, 40, 400, 300}, {"hinten", 0, 0, 1920, 1080}}));
  // A monitor 3 pixels wide leaves only 3 pixels of any window: none listed.
  EXPECT_TRUE(fenster_fuer_monitor({0, 0, 3, 1080}, {fenster("w", {-20, 0, 43, 300})}).empty());
  // The centre is -20 + 21 = 1, so it lies on the narrow monitor in both checks. The frame's right
  // edge is at 23 and is cut to the monitor's width; 4 is the smallest part that is still listed.
  EXPECT_EQ(fenster_fuer_monitor({0, 0, 4, 1080}, {fenster("w", {-20, 0, 43, 300})}),
            (std::vector<FotoFenster>{{"w", 0, 0, 4, 300}}));
}

// Only pages that hold nothing still to be read are given back: a row that
// ends one byte short of a page boundary keeps that page, and nothing before
// what was given back already is named again.
TEST(GeleseneSeiten, OnlyWholePagesOfRowsAlreadyReadFromWhereTheLastReleaseEnded) {
  struct Fall {
    std::size_t frei, gelesen;
    Seitenbereich erwartet;
  };
  // The cases with frei at or past the rounded end expect an empty range at frei, not one that
  // runs backwards. 7680 * 1080 is exactly 2025 pages, so there the whole buffer is given back.
  for (const Fall f : {Fall{0, 0, {0, 0}}, Fall{0, 4095, {0, 0}}, Fall{0, 4096, {0, 4096}}, Fall{0, 4097, {0, 4096}},
                       Fall{4096, 8191, {4096, 4096}}, Fall{4096, 3 * 4096 + 5, {4096, 3 * 4096}},
                       Fall{8192, 4096, {8192, 8192}}, Fall{0, 7680 * 1080, {0, 7680 * 1080}},
                       Fall{0, 7680 * 3 + 1, {0, 5 * 4096}}}) {
    SCOPED_TRACE(std::to_string(f.frei) + " " + std::to_string(f.gelesen));
    EXPECT_EQ(gelesene_seiten(f.frei, f.gelesen, 4096), f.erwartet);
  }
}

// Pictures whose files end inside the first piece, exactly around piece
// sizes and far past several: noise does not compress, so the file grows with
// the picture. The source is dropped once the last row is given; the file
// must still decode to the same pixels.
TEST(PngSchreiben, RowsAreAskedOnceTopToBottomAndTheFileDecodesToThem) {
  struct Fall {
    std::uint32_t breite, hoehe;
  };
  for (const Fall f : {Fall{1, 1}, Fall{3, 2}, Fall{256, 256}, Fall{257, 255}, Fall{600, 500}, Fall{1024, 3}}) {
    SCOPED_TRACE(std::to_string(f.breite) + "x" + std::to_string(f.hoehe));
    // The cast comes first so that the product is computed in size_t and not in 32 bits.
    std::vector<std::uint8_t> pixel(static_cast<std::size_t>(f.breite) * f.hoehe * 4);
    std::uint32_t x = 2463534242u;
    // A xorshift generator with a fixed start value: the noise is the same in each run. The state
    // must not start at zero, as it would then stay zero and the picture would compress well.
    for (auto& b : pixel) x ^= x << 13, x ^= x >> 17, x ^= x << 5, b = static_cast<std::uint8_t>(x);
    // A copy is needed because the callback frees the source before the comparison.
    const std::vector<std::uint8_t> erwartet = pixel;
    std::vector<std::uint32_t> gefragt;
    auto png = png_rgba_schreiben(f.breite, f.hoehe, [&](std::uint32_t y, std::uint8_t* zeile) {
      gefragt.push_back(y);
      std::memcpy(zeile, pixel.data() + static_cast<std::size_t>(y) * f.breite * 4, f.breite * 4);
      // Swapping with an empty temporary gives the memory back, while clear() would keep the
      // capacity. A writer that asked for a row again after the last one would then read freed
      // pixels.
      if (y + 1 == f.hoehe) std::vector<std::uint8_t>().swap(pixel);
    });
    ASSERT_TRUE(png) << png.error();
    // Must end the test on a mismatch, because the loop below indexes gefragt up to the height.
    ASSERT_EQ(gefragt.size(), f.hoehe);
    for (std::uint32_t y = 0; y < f.hoehe; ++y) EXPECT_EQ(gefragt[y], y);
    auto bild = bilder::bild_dekodieren(*png);
    ASSERT_TRUE(bild) << bild.error();
    EXPECT_EQ(bild->breite, f.breite);
    EXPECT_EQ(bild->hoehe, f.hoehe);
    EXPECT_TRUE(bild->pixel == erwartet);
  }
}

// One side of zero is enough for the refusal, whichever side it is.
TEST(PngSchreiben, AnEmptyPictureIsRefused) {
  for (auto [b, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 5}, {5, 0}})
    EXPECT_FALSE(png_rgba_schreiben(b, h, [](std::uint32_t, std::uint8_t*) {}));
}

}  // namespace
}  // namespace kv::platform
