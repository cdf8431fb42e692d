#pragma once
// The user's notes: one Markdown file /Persoenlich/Notizen/Notizen.md, read
// and written whole, at most 1 MiB.
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "basis/befehl.hpp"

namespace kv::api {

inline constexpr std::string_view NOTIZ_ORDNER = "/Persoenlich/Notizen";
inline constexpr std::string_view NOTIZ_NAME = "Notizen.md";
inline constexpr std::size_t NOTIZ_GRENZE = 1'048'576;

std::expected<std::string, ApiFehler> notizen_lesen(ApiSitzung& s);
std::expected<void, ApiFehler> notizen_speichern(ApiSitzung& s, std::string_view text);

app::BefehlErgebnis notiz_lesen(app::Befehlskontext& k);
app::BefehlErgebnis notiz_speichern(app::Befehlskontext& k);

}  // namespace kv::api
