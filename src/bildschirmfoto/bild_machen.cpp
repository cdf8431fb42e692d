/*
 * Turns stored monitor PNGs into the bytes of a finished screenshot. foto_bild_machen picks the
 * path: stored bytes pass through untouched, while a crop or a joined capture is decoded, worked
 * on as raw RGBA with 4 bytes a pixel, and encoded again. Codec errors are wrapped as ApiFehler,
 * and the first error ends the request. No state is kept here between calls.
 */
#include "bildschirmfoto/bild_machen.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/ergebnis.hpp"

namespace kv::bildschirmfoto {

namespace {

std::expected<bilder::Rgba, ApiFehler> dekodieren(const std::vector<std::uint8_t>& png) {
  auto bild = bilder::bild_dekodieren(png);
  if (!bild) return std::unexpected(ApiFehler::other(bild.error()));
  return std::move(*bild);
}

std::expected<std::vector<std::uint8_t>, ApiFehler> kodieren(const bilder::Rgba& bild) {
  auto png = bilder::png_kodieren(bild);
  if (!png) return std::unexpected(ApiFehler::other(png.error()));
  return std::move(*png);
}

std::uint8_t mischen(std::uint8_t oben, std::uint8_t unten, std::uint8_t alpha) {
  // The 127 makes the integer division round to nearest: 0 over 200 at alpha 128 gives (200 * 127
  // + 127) / 255 = 100, where plain truncation would give 99.
  return static_cast<std::uint8_t>((oben * alpha + unten * (255 - alpha) + 127) / 255);
}

}  // namespace

ApiFehler bereich_zu_klein() {
  return ApiFehler::other("Der gewählte Bereich ist zu klein.", "The selected area is too small.");
}

std::expected<bilder::Rgba, ApiFehler> rahmen_ausschneiden(const bilder::Rgba& bild, const Rahmen& r) {
  const std::int64_t x0 = std::max<std::int64_t>(r.x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(r.y, 0);
  // The right edge counts from r.x, not from x0, so a negative start shortens the result: x -10
  // with width 20 leaves 10 columns. The sum needs 64 bits because r.b alone can exceed the int32
  // range.
  const std::int64_t cw = std::min<std::int64_t>(bild.breite, std::int64_t{r.x} + r.b) - x0;
  const std::int64_t ch = std::min<std::int64_t>(bild.hoehe, std::int64_t{r.y} + r.h) - y0;
  // A rectangle outside the picture makes these negative (x 5000 on 1920 columns gives -3080), so
  // the test must come before the casts to unsigned.
  if (cw < 4 || ch < 4) return std::unexpected(bereich_zu_klein());
  bilder::Rgba aus;
  aus.breite = static_cast<std::uint32_t>(cw);
  aus.hoehe = static_cast<std::uint32_t>(ch);
  aus.pixel.resize(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch) * 4);
  const std::size_t zeile = static_cast<std::size_t>(cw) * 4;
  for (std::int64_t y = 0; y < ch; ++y) {
    // Rows are copied one at a time because a source row is bild.breite pixels long and a target
    // row only cw.
    const std::size_t von = (static_cast<std::size_t>(y0 + y) * bild.breite + static_cast<std::size_t>(x0)) * 4;
    std::memcpy(aus.pixel.data() + static_cast<std::size_t>(y) * zeile, bild.pixel.data() + von, zeile);
  }
  return aus;
}

bilder::Rgba monitore_zusammenfuegen(const std::vector<Teilbild>& teile) {
  std::int64_t links = std::numeric_limits<std::int64_t>::max(), oben = links;
  std::int64_t rechts = std::numeric_limits<std::int64_t>::min(), unten = rechts;
  for (const auto& t : teile) {
    links = std::min<std::int64_t>(links, t.x);
    oben = std::min<std::int64_t>(oben, t.y);
    rechts = std::max<std::int64_t>(rechts, std::int64_t{t.x} + t.bild.breite);
    unten = std::max<std::int64_t>(unten, std::int64_t{t.y} + t.bild.hoehe);
  }
  bilder::Rgba aus;
  // Without this reset an empty list would subtract the two extreme start values and overflow;
  // with it the canvas becomes 1 x 1.
  if (teile.empty()) links = oben = rechts = unten = 0;
  aus.breite = static_cast<std::uint32_t>(std::max<std::int64_t>(rechts - links, 1));
  aus.hoehe = static_cast<std::uint32_t>(std::max<std::int64_t>(unten - oben, 1));
  aus.pixel.assign(static_cast<std::size_t>(aus.breite) * aus.hoehe * 4, 0);
  for (std::size_t i = 3; i < aus.pixel.size(); i += 4) aus.pixel[i] = 255;
  for (const auto& t : teile) {
    // links and oben are the minima, so neither offset is negative. With a second monitor at y
    // -200, one at y 0 starts in canvas row 200.
    const std::size_t dx = static_cast<std::size_t>(t.x - links), dy = static_cast<std::size_t>(t.y - oben);
    for (std::uint32_t y = 0; y < t.bild.hoehe; ++y) {
      const std::uint8_t* q = t.bild.pixel.data() + static_cast<std::size_t>(y) * t.bild.breite * 4;
      std::uint8_t* z = aus.pixel.data() + ((dy + y) * aus.breite + dx) * 4;
      for (std::uint32_t x = 0; x < t.bild.breite; ++x, q += 4, z += 4) {
        const std::uint8_t a = q[3];
        if (a == 255) {
          std::memcpy(z, q, 4);
        } else if (a != 0) {
          for (int k = 0; k < 3; ++k) z[k] = mischen(q[k], z[k], a);
          z[3] = 255;  // the canvas is opaque, so it stays so
        }
      }
    }
  }
  return aus;
}

std::expected<std::vector<std::uint8_t>, ApiFehler> foto_bild_machen(const FotoAblage& ablage, const std::string& id,
                                                                      const std::optional<Rahmen>& rahmen, bool alle) {
  if (alle) {
    const auto gruppe = ablage.gruppe_mit(id);
    // A group of one takes this way too, which spares it the decoding and encoding.
    if (!gruppe || gruppe->size() < 2) return ablage.holen(id);
    std::vector<Teilbild> teile;
    // The group's order is the drawing order, and one picture that cannot be fetched or decoded
    // fails the whole join.
    for (const auto& glied : *gruppe) {
      KV_TRY_ASSIGN(auto png, ablage.holen(glied.id));
      KV_TRY_ASSIGN(auto bild, dekodieren(png));
      teile.push_back({std::move(bild), glied.x, glied.y});
    }
    return kodieren(monitore_zusammenfuegen(teile));
  }
  KV_TRY_ASSIGN(auto png, ablage.holen(id));
  if (!rahmen) return png;
  KV_TRY_ASSIGN(auto bild, dekodieren(png));
  KV_TRY_ASSIGN(auto teil, rahmen_ausschneiden(bild, *rahmen));
  return kodieren(teil);
}

}  // namespace kv::bildschirmfoto
