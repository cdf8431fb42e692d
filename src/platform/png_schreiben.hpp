#pragma once
// PNG encoding of an 8-bit RGBA picture with libpng's default settings. The
// rows are asked for one at a time, so a caller converting from another
// pixel form needs no second whole picture.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace kv::platform {

// Fills the row `y` (breite x 4 bytes, red, green, blue, alpha). Rows are
// asked for once each, top to bottom, and the last one before the file is put
// together, so a caller may let its source go once it has given that row.
using PngZeile = std::function<void(std::uint32_t y, std::uint8_t* zeile)>;

// The PNG file of the picture, or libpng's error text.
std::expected<std::vector<std::uint8_t>, std::string> png_rgba_schreiben(std::uint32_t breite, std::uint32_t hoehe,
                                                                        const PngZeile& zeile);

}  // namespace kv::platform
