/*
 * Checks the suggested name, the choice of output and the built bytes without a dialog or
 * clipboard. The picture tests start from one small generated pattern, encode it as PNG and send
 * that through ausgabe_bauen, then decode the result to compare pixels.
 */
#include "bilder/bild_speichern.hpp"

#include <cstdio>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "bilder/bild_codec.hpp"

namespace kv::bilder {
namespace {

TEST(BildSpeichern, SuggestedNameFromTheHeader) {
  // Pairs of header and expected name; the last one shows that the limit counts characters, not
  // bytes: 119 "a" leave room for "ä" with its two bytes, but not for "ö".
  const std::pair<std::optional<std::string>, std::string> faelle[] = {
      {"Urlaub%202024.png", "Urlaub 2024.png"},
      {"a%2Fb%3Ac.png", "abc.png"},
      {"%E4", "\xEF\xBF\xBD"},
      {"x&y", "x"},
      {"a+b.png", "a b.png"},
      {"a\\b%5C.png", "ab.png"},
      {std::nullopt, "Bild.png"},
      {"", "Bild.png"},
      {"B\xC3\xA4r.png", "Bild.png"},
      {"%2F%3A%2F", "Bild.png"},
      {"a\x01.png", "Bild.png"},
      {std::string(100, 'a') + "%2F" + std::string(100, 'b'), std::string(100, 'a') + std::string(20, 'b')},
      {std::string(119, 'a') + "%C3%A4%C3%B6", std::string(119, 'a') + "ä"},
  };
  for (const auto& [kopf, name] : faelle) EXPECT_EQ(bild_name_aus_kopf(kopf), name) << kopf.value_or("(none)");
}

TEST(BildSpeichern, OutputByTheChosenNamesExtension) {
  const std::pair<const char*, Ausgabe> faelle[] = {
      {"/h/a.jpg", Ausgabe::jpeg},        {"/h/a.JPEG", Ausgabe::jpeg},      {"/h/a.webp", Ausgabe::webp},
      {"/h/a.WebP", Ausgabe::webp},       {"/h/a.png", Ausgabe::unveraendert}, {"/h/a.gif", Ausgabe::unveraendert},
      {"/h/a", Ausgabe::unveraendert},    {"/h/.jpg", Ausgabe::unveraendert}, {"/h.jpg/a", Ausgabe::unveraendert},
      {"/h/a.jpg.png", Ausgabe::unveraendert}, {"/h/a.\xE4", Ausgabe::unveraendert},
  };
  for (auto [name, art] : faelle) EXPECT_EQ(ausgabe_nach_name(name), art) << name;
}

// Colours follow the position, so swapped rows or columns would show. Alpha is 0 in the first
// column and 128 to 132 elsewhere, which covers fully and partly transparent pixels.
Rgba muster() {
  Rgba b{7, 5, {}};
  for (std::uint32_t y = 0; y < b.hoehe; ++y)
    for (std::uint32_t x = 0; x < b.breite; ++x)
      for (std::uint8_t w : {std::uint8_t(x * 30), std::uint8_t(y * 50), std::uint8_t(200), std::uint8_t(x == 0 ? 0 : 128 + y)})
        b.pixel.push_back(w);
  return b;
}

// Reads the header only. The standard error handler of libjpeg ends the process on a fatal error,
// so this is for data that is known to be a JPEG.
int jpeg_kanaele(const std::vector<std::uint8_t>& d) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, d.data(), static_cast<unsigned long>(d.size()));
  jpeg_read_header(&c, TRUE);
  const int n = c.num_components;
  jpeg_destroy_decompress(&c);
  return n;
}

TEST(BildSpeichern, JpegDropsAlphaWebpKeepsEveryPixel) {
  const auto png = png_kodieren(muster()).value();
  const auto jpeg = ausgabe_bauen(Ausgabe::jpeg, png).value();
  EXPECT_EQ(jpeg_kanaele(jpeg), 3);
  auto gelesen = bild_dekodieren(jpeg).value();
  EXPECT_EQ(gelesen.breite, 7u);
  // Index 3 is the alpha of the first pixel, which is 0 in the pattern.
  EXPECT_EQ(gelesen.pixel[3], 255);  // no transparency survives
  const auto webp = ausgabe_bauen(Ausgabe::webp, png).value();
  // The first column matters here: its colours must survive although its alpha is 0.
  EXPECT_EQ(bild_dekodieren(webp).value().pixel, muster().pixel);
  EXPECT_EQ(bild_dekodieren(png).value().pixel, muster().pixel);
  EXPECT_EQ(ausgabe_bauen(Ausgabe::unveraendert, png).value(), png);
}

TEST(BildSpeichern, NonPictureIsWrittenAsItIsOrRefusedByTheDecoder) {
  const std::string text = "kein Bild";
  const std::span<const std::uint8_t> d(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(ausgabe_bauen(Ausgabe::unveraendert, d).value().size(), text.size());
  EXPECT_EQ(ausgabe_bauen(Ausgabe::jpeg, d).error(), "Unbekanntes Bildformat.");
  EXPECT_EQ(ausgabe_bauen(Ausgabe::webp, d).error(), "Unbekanntes Bildformat.");
  auto png = png_kodieren(muster()).value();
  // The PNG signature (8 bytes) and the IHDR chunk (25) take 33 bytes, so 40 keeps the format
  // recognisable but ends inside the next chunk.
  png.resize(40);
  EXPECT_FALSE(bild_dekodieren(png).has_value());
}

}  // namespace
}  // namespace kv::bilder
