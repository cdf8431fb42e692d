#pragma once
// The image editor's two ways out: the picture onto the system clipboard,
// and into a file on the computer chosen in the save dialog, written as PNG,
// JPEG (quality 92, no alpha) or lossless WebP by the chosen name's
// extension. The picture arrives as a file in the raw request body.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basis/befehl.hpp"

namespace kv::bilder {

// The suggested file name from the raw "name" header: cut at the first "&",
// decoded as a query value, "/", "\", ":" and NUL dropped, at most 120
// characters; "Bild.png" when nothing usable remains.
std::string bild_name_aus_kopf(const std::optional<std::string>& kopf);

enum class Ausgabe { unveraendert, jpeg, webp };

// By the extension of the file name (after its last dot, not a leading one),
// ASCII letters lowered.
Ausgabe ausgabe_nach_name(std::string_view dateiname);

// The bytes to write for that output.
std::expected<std::vector<std::uint8_t>, std::string> ausgabe_bauen(Ausgabe art, std::span<const std::uint8_t> koerper);

app::BefehlErgebnis bild_zwischenablage(app::Befehlskontext& k);
app::BefehlErgebnis bild_lokal_speichern(app::Befehlskontext& k);

}  // namespace kv::bilder
