/*
 * Checks cropping, joining and the choice between them, first on raw pixels and then through a
 * FotoAblage with real PNG encoding. The helpers paint pictures whose pixels are known in advance,
 * so a wrong offset or row length shows up as a wrong colour. Tests that compare error texts set
 * the global language themselves.
 */
#include "bildschirmfoto/bild_machen.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::bildschirmfoto {
namespace {

// Every pixel tells where it lies: red = x mod 256, green = y mod 256, blue = (x / 256) * 16 + y / 256.
bilder::Rgba muster(std::uint32_t b, std::uint32_t h) {
  bilder::Rgba bild{b, h, std::vector<std::uint8_t>(static_cast<std::size_t>(b) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < b; ++x) {
      auto* p = &bild.pixel[(static_cast<std::size_t>(y) * b + x) * 4];
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y);
      // Blue carries the high parts of both coordinates, so positions 256 apart still differ: x
      // 1900, y 1070 gives red 108, green 46 and blue 7 * 16 + 4 = 116.
      p[2] = static_cast<std::uint8_t>((x / 256) * 16 + y / 256), p[3] = 255;
    }
  return bild;
}

bilder::Rgba farbe(std::uint32_t b, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  bilder::Rgba bild{b, h, {}};
  for (std::size_t i = 0; i < static_cast<std::size_t>(b) * h; ++i) bild.pixel.insert(bild.pixel.end(), rgba.begin(), rgba.end());
  return bild;
}

std::array<std::uint8_t, 4> pixel(const bilder::Rgba& b, std::uint32_t x, std::uint32_t y) {
  // at() throws when the offset lies past the buffer, so a picture that came out too small fails
  // the test instead of reading foreign memory.
  const auto* p = &b.pixel.at((static_cast<std::size_t>(y) * b.breite + x) * 4);
  return {p[0], p[1], p[2], p[3]};
}

// value() throws if encoding fails, which ends the test at the preparation step.
std::vector<std::uint8_t> png(const bilder::Rgba& b) { return bilder::png_kodieren(b).value(); }

TEST(FotoRahmen, CutsTheIntersectionWithThePictureAndRefusesWhatIsTooSmall) {
  const auto bild = muster(1920, 1080);
  struct Fall {
    Rahmen r;
    std::uint32_t b, h, x0, y0;  // b 0: too small
  };
  // The rows cover a start before the origin (20 wide from -10 leaves 10), the smallest accepted
  // size of 4 x 4, a cut at the right and bottom edges (1920 - 1900 = 20, 1080 - 1070 = 10), and
  // rectangles that are empty or wholly outside.
  const Fall faelle[] = {
      {{-10, -10, 20, 20}, 10, 10, 0, 0},
      {{0, 0, 4, 4}, 4, 4, 0, 0},
      {{100, 200, 300, 50}, 300, 50, 100, 200},
      {{1900, 1070, 100, 100}, 20, 10, 1900, 1070},
      {{INT32_MIN, 5, UINT32_MAX, 10}, 1920, 10, 0, 5},  // 64-bit: the right edge lies at 2^31 - 1
      {{1918, 0, 100, 100}, 0, 0, 0, 0},                 // 2 pixels wide
      {{0, 1077, 100, 100}, 0, 0, 0, 0},                 // 3 pixels high
      {{10, 10, 0, 20}, 0, 0, 0, 0},
      {{5000, 0, 20, 20}, 0, 0, 0, 0},
      {{-50, -50, 20, 20}, 0, 0, 0, 0},
      {{INT32_MAX, 0, UINT32_MAX, 10}, 0, 0, 0, 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::to_string(f.r.x) + "," + std::to_string(f.r.y) + " " + std::to_string(f.r.b) + "x" + std::to_string(f.r.h));
    sprache_einstellen("en");
    auto teil = rahmen_ausschneiden(bild, f.r);
    // German is back before the comparison, so the English text expected below must have been
    // fixed when the error was made, not when it is read.
    sprache_einstellen("de");
    if (f.b == 0) {
      ASSERT_FALSE(teil);
      EXPECT_EQ(teil.error(), ApiFehler::other("The selected area is too small."));
      EXPECT_EQ(rahmen_ausschneiden(bild, f.r).error(), ApiFehler::other("Der gewählte Bereich ist zu klein."));
      continue;
    }
    ASSERT_TRUE(teil);
    EXPECT_EQ(teil->breite, f.b);
    EXPECT_EQ(teil->hoehe, f.h);
    // The four corners and the middle are compared with the source shifted by x0 and y0; the far
    // corners would reveal a wrong row length.
    for (auto [x, y] : {std::pair{0u, 0u}, {f.b - 1, 0u}, {0u, f.h - 1}, {f.b - 1, f.h - 1}, {f.b / 2, f.h / 2}})
      EXPECT_EQ(pixel(*teil, x, y), pixel(bild, f.x0 + x, f.y0 + y)) << x << "," << y;
  }
}

TEST(FotoZusammenfuegen, TwoMonitorsOnOneBlackCanvasTheLaterOneOnTop) {
  FotoAblage a;
  const std::string links = a.ablegen(png(farbe(1920, 1080, {255, 0, 0, 255})));
  const std::string rechts = a.ablegen(png(farbe(1280, 1024, {0, 0, 255, 255})));
  // The canvas spans x 0 to 3200 and y -200 to 1080, hence 3200 x 1280. The left picture starts in
  // canvas row 200, and the right one ends after row 1023.
  a.gruppe_anhaengen({{links, 0, 0}, {rechts, 1920, -200}});
  // Either member's id must lead to the same joined picture.
  for (const auto& id : {links, rechts}) {
    auto ganz = foto_bild_machen(a, id, Rahmen{0, 0, 10, 10}, true);  // the frame is not used for all monitors
    ASSERT_TRUE(ganz) << ganz.error().text;
    auto bild = bilder::bild_dekodieren(*ganz).value();
    ASSERT_EQ(bild.breite, 3200u);
    ASSERT_EQ(bild.hoehe, 1280u);
    using P = std::array<std::uint8_t, 4>;
    const std::tuple<std::uint32_t, std::uint32_t, P> proben[] = {
        {0, 0, {0, 0, 0, 255}},        {0, 199, {0, 0, 0, 255}},       {0, 200, {255, 0, 0, 255}},
        {1919, 1279, {255, 0, 0, 255}}, {1919, 199, {0, 0, 0, 255}},    {1920, 0, {0, 0, 255, 255}},
        {3199, 1023, {0, 0, 255, 255}}, {3199, 1024, {0, 0, 0, 255}},   {1920, 1279, {0, 0, 0, 255}},
    };
    for (const auto& [x, y, p] : proben) EXPECT_EQ(pixel(bild, x, y), p) << x << "," << y;
  }
}

TEST(FotoZusammenfuegen, OverlapsBlendSourceOverAndUncoveredStaysOpaqueBlack) {
  // The corners reach x 6 + 2 = 8 and y 2 + 4 = 6. The third picture is fully transparent, yet it
  // still widens the canvas.
  const auto bild = monitore_zusammenfuegen({{farbe(4, 4, {200, 100, 50, 255}), 0, 0},
                                            {farbe(4, 4, {0, 0, 255, 128}), 2, 2},
                                            {farbe(2, 2, {9, 9, 9, 0}), 6, 0}});
  ASSERT_EQ(bild.breite, 8u);
  ASSERT_EQ(bild.hoehe, 6u);
  EXPECT_EQ(pixel(bild, 0, 0), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));
  // Alpha 128 leaves 127 parts of the lower colour: red (200 * 127 + 127) / 255 = 100, blue (255 *
  // 128 + 50 * 127 + 127) / 255 = 153.
  EXPECT_EQ(pixel(bild, 3, 3), (std::array<std::uint8_t, 4>{100, 50, 153, 255}));  // half over the first
  EXPECT_EQ(pixel(bild, 5, 5), (std::array<std::uint8_t, 4>{0, 0, 128, 255}));     // half over black
  EXPECT_EQ(pixel(bild, 6, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));       // transparent leaves black
  EXPECT_EQ(pixel(bild, 0, 5), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(FotoBild, WholeMonitorIsTheStoredBytesAndMissingPicturesAreNamed) {
  FotoAblage a;
  auto gespeichert = png(muster(64, 48));
  gespeichert.push_back(0);  // trailing byte: a decoded and re-encoded picture would lose it
  const std::string allein = a.ablegen(gespeichert);
  a.gruppe_anhaengen({{allein, 0, 0}});
  EXPECT_EQ(foto_bild_machen(a, allein, std::nullopt, false), gespeichert);
  EXPECT_EQ(foto_bild_machen(a, allein, std::nullopt, true), gespeichert);  // one monitor
  EXPECT_EQ(foto_bild_machen(a, allein, Rahmen{0, 0, 10, 10}, true), gespeichert);
  // Only 64 - 60 = 4 columns and 48 - 40 = 8 rows are left, so this crop is exactly as wide as the
  // minimum.
  auto teil = foto_bild_machen(a, allein, Rahmen{60, 40, 10, 10}, false);
  ASSERT_TRUE(teil);
  auto bild = bilder::bild_dekodieren(*teil).value();
  EXPECT_EQ(bild.breite, 4u);
  EXPECT_EQ(bild.hoehe, 8u);
  EXPECT_EQ(pixel(bild, 0, 0), (std::array<std::uint8_t, 4>{60, 40, 0, 255}));

  // An id outside every group: its own picture; a group member gone from the store: no picture.
  const std::string einzeln = a.ablegen(png(muster(8, 8)));
  EXPECT_TRUE(foto_bild_machen(a, einzeln, std::nullopt, true));
  const std::string weg = "00000000000000ff";
  // The second id was never stored, so the join must fail although its first member can be
  // fetched.
  a.gruppe_anhaengen({{einzeln, 0, 0}, {weg, 8, 0}});
  sprache_einstellen("de");
  for (auto r : {foto_bild_machen(a, einzeln, std::nullopt, true), foto_bild_machen(a, weg, std::nullopt, false),
                 foto_bild_machen(a, weg, Rahmen{0, 0, 4, 4}, false)})
    EXPECT_EQ(r.error(), ApiFehler::other("Bildschirmfoto nicht mehr vorhanden."));
  // These bytes are no picture. The rectangle forces a decode, and the wording of the error
  // belongs to the codec, so only its presence is checked.
  const std::string kaputt = a.ablegen({1, 2, 3});
  auto k = foto_bild_machen(a, kaputt, Rahmen{0, 0, 4, 4}, false);
  ASSERT_FALSE(k);
  EXPECT_FALSE(k.error().text.empty());
}

}  // namespace
}  // namespace kv::bildschirmfoto
