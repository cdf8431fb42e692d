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
#include "app/befehl.hpp"

namespace kv::dokumente {

// Nanoseconds since 1970 in 128 bits, as save stamps are written.
__extension__ typedef unsigned __int128 Stempel;

inline constexpr std::uint64_t EDITOR_GRENZE = 104'857'600;
inline constexpr Stempel RESTE_ALTER = 3'600'000'000'000;

struct Stand {
  std::uint64_t groesse = 0;
  std::optional<std::string> geaendert;
  bool operator==(const Stand&) const = default;
};

std::string dateiendung_klein(std::string_view name);
bool dokument_art(std::string_view name);
std::expected<std::pair<std::string, std::string>, ApiFehler> dokument_pfad_pruefen(std::string_view pfad);
std::expected<void, ApiFehler> dokument_zu_gross(std::uint64_t n);
// A byte count in whole MiB, rounded to the nearest ("50" for 52,428,801).
std::string mib_gerundet(std::uint64_t n);

// Strict Base64 (standard alphabet, canonical padding); absent when invalid.
std::optional<std::vector<char>> base64_streng(std::string_view text);

// The stamp of a save's leftover name, when the name is one.
std::optional<Stempel> reste_stempel(std::string_view name);
// The leftovers in a listing that this program made and that are provably
// stale: older than an hour, carrying a full save stamp, and beside the
// document they belong to (so none of them is the only copy of anything).
std::vector<std::string> veraltete_reste(const std::vector<api::DirEntry>& zeilen, Stempel jetzt);

// The area check of a load: "perso" takes paths of the personal area only;
// "archiv" needs the page's archive flag (Forbidden without a request), a
// path of the archive, and then the service's word (archiv_recht, asked only
// when everything else holds); any other area is "Unbekannter Bereich.".
std::expected<void, ApiFehler> bereich_pruefen(std::string_view bereich, std::string_view pfad, bool archiv_flagge,
                                               const std::function<std::expected<bool, ApiFehler>()>& archiv_recht);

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
