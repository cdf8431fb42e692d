#pragma once
// Image previews: `bild_laden` hands the bytes of a picture of the personal
// area or the archive to the page unchanged, as a raw result. The area check
// is the one documents have; only previewable picture types are fetched, and
// at most 50 MiB of them.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "basis/befehl.hpp"

namespace kv::media {

inline constexpr std::uint64_t BILD_GRENZE = 52'428'800;

// The file name (after the last "/") has an extension, compared without
// ASCII case, among jpg, jpeg, png, gif, bmp, svg, ico, webp and avif.
std::expected<void, ApiFehler> vorschau_art_pruefen(std::string_view pfad);
// The too-large text for n bytes (code "other").
ApiFehler bild_zu_gross(std::uint64_t n);

app::BefehlErgebnis bild_laden(app::Befehlskontext& k);

}  // namespace kv::media
