#pragma once
// Pictures as 8-bit RGBA pixels: decoding PNG, JPEG and WebP files (the
// format recognised from their first bytes) and encoding PNG, JPEG (alpha
// dropped, not blended) and lossless WebP. Errors are the codec's text.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kv::bilder {

struct Rgba {
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::vector<std::uint8_t> pixel;  // row by row, four bytes per pixel
};

std::expected<Rgba, std::string> bild_dekodieren(std::span<const std::uint8_t> datei);

std::expected<std::vector<std::uint8_t>, std::string> png_kodieren(const Rgba& bild);
std::expected<std::vector<std::uint8_t>, std::string> jpeg_kodieren(const Rgba& bild, int qualitaet);
std::expected<std::vector<std::uint8_t>, std::string> webp_verlustfrei(const Rgba& bild);

}  // namespace kv::bilder
