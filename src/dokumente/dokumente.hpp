#pragma once
// Documents on the service for the office window's editors: loading (personal
// area or archive, editor formats only, at most 100 MiB), the server state of
// a document, and the save that never overwrites in place: upload under a
// temporary name, move the old file aside, move the new one into place, and
// answer "veraltet" when the server state is not the one the editor started
// from.
#include <cstdint>
#include <functional>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/dateien.hpp"
#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "basis/befehl.hpp"
#include "dokumente/bereich.hpp"
#include "dokumente/format.hpp"
#include "dokumente/reste.hpp"

namespace kv::dokumente {

struct Stand {
  std::uint64_t groesse = 0;
  std::optional<std::string> geaendert;
  bool operator==(const Stand&) const = default;
};

// Strict Base64 (standard alphabet, canonical padding); absent when invalid.
std::optional<std::vector<char>> base64_streng(std::string_view text);

std::expected<std::vector<std::uint8_t>, ApiFehler> laden(api::ApiSitzung& s, std::string_view pfad);
std::expected<std::optional<Stand>, ApiFehler> stand(api::ApiSitzung& s, std::string_view pfad);
// "gespeichert" or "veraltet".
std::expected<std::string, ApiFehler> speichern(api::ApiSitzung& s, std::string_view pfad, std::string_view daten_b64,
                                                const std::optional<Stand>& erwartet, bool ueberschreiben);
std::expected<std::string, ApiFehler> speichern(api::ApiSitzung& s, std::string_view pfad, std::span<const std::uint8_t> daten,
                                                const std::optional<Stand>& erwartet, bool ueberschreiben);

app::BefehlErgebnis dokument_laden(app::Befehlskontext& k);
app::BefehlErgebnis dokument_stand(app::Befehlskontext& k);
app::BefehlErgebnis dokument_speichern(app::Befehlskontext& k);

}  // namespace kv::dokumente
