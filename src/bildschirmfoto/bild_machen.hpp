#pragma once
// The finished screenshot's picture: a monitor's stored picture as it is, a
// rectangle cut out of it, or every monitor of the capture joined on one
// black canvas.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "api/fehler.hpp"
#include "bilder/bild_codec.hpp"
#include "bildschirmfoto/ablage.hpp"

namespace kv::bildschirmfoto {

// The rectangle to keep, in pixels of the monitor's picture.
struct Rahmen {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t b = 0;
  std::uint32_t h = 0;
};

// "Der gewählte Bereich ist zu klein." / "The selected area is too small."
ApiFehler bereich_zu_klein();

// The part of the picture the rectangle covers; narrower or lower than 4
// pixels (also empty or wholly outside) is too small.
std::expected<bilder::Rgba, ApiFehler> rahmen_ausschneiden(const bilder::Rgba& bild, const Rahmen& r);

// A monitor's picture with its top left on the whole screen.
struct Teilbild {
  bilder::Rgba bild;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// One canvas from the smallest to the largest corner, opaque black, the
// pictures drawn over it in order (source over: a later one covers an
// earlier one).
bilder::Rgba monitore_zusammenfuegen(const std::vector<Teilbild>& teile);

// The PNG of the choice: `alle` joins the capture of the id (a single monitor,
// or an id no capture holds any more, gives its own picture); otherwise the
// stored picture byte for byte, or the rectangle cut out of it.
std::expected<std::vector<std::uint8_t>, ApiFehler> foto_bild_machen(const FotoAblage& ablage, const std::string& id,
                                                                      const std::optional<Rahmen>& rahmen, bool alle);

}  // namespace kv::bildschirmfoto
