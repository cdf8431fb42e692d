#pragma once
// The catalogue of the integrations the program offers, built once from the
// embedded manifests, and the origin rules: which origins a manifest may
// name, which addresses lie on an integration's origins.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "integrationen/manifest.hpp"
#include "util/url.hpp"

namespace kv::integrationen {

// One checked https origin: the host in ASCII lower case and the port (443
// when none is written).
struct Ursprung {
  std::string host;
  std::uint16_t port = 443;
  bool operator==(const Ursprung&) const = default;
};

// Stands for "{basis}" while a manifest with a user-chosen instance is checked.
inline constexpr std::string_view PRUEF_PLATZHALTER = "https://basis.invalid";

// The embedded documents in table order.
std::span<const std::string_view> eingebettete_manifeste();

struct Ladeergebnis {
  std::vector<Manifest> katalog;
  std::vector<std::string> probleme;  // in the order they arose
};
// Reads and checks the documents; writes nothing.
Ladeergebnis manifeste_laden(std::span<const std::string_view> dokumente);

// The catalogue; the first call builds it and writes each problem to standard
// error ("Integrationen: " + text).
const std::vector<Manifest>& manifest_katalog();
// The manifest of an id; not_found carrying the id for a miss or a malformed id.
std::expected<const Manifest*, ApiFehler> manifest_finden(std::string_view id);

// The origin of a text, or the problem text naming it.
std::expected<Ursprung, std::string> ursprung_pruefen(std::string_view text);
// Every occurrence of `alt` (not empty) replaced by `neu`.
std::string text_ersetzen(std::string_view text, std::string_view alt, std::string_view neu);
// Every "{basis}" replaced by the replacement; without one, an unchanged copy.
std::string basis_einsetzen(std::string_view text, const std::optional<std::string>& ersatz);
// Whether the address lies on one of the origins; the problem names the field.
std::expected<void, std::string> auf_ursprung_pruefen(std::string_view adresse, std::span<const Ursprung> erlaubt,
                                                     std::string_view feld);
std::expected<void, std::string> fill_pruefen(const Fill& fill);
// The listener port of an accepted redirect (0: any free port); none: refused.
std::optional<std::uint16_t> redirect_pruefen(std::string_view redirect);
// The integration's allowed origins with the instance address in place of
// "{basis}"; texts that fail the origin rule are skipped.
std::vector<Ursprung> erlaubte_urspruenge(std::span<const std::string> origins, const std::optional<std::string>& basis);
// Whether an address lies on the allowed origins: about: always, blob: by its
// inner https address, https by host and port, anything else never.
bool ursprung_erlaubt(const url::Url& adresse, std::span<const Ursprung> erlaubt);

}  // namespace kv::integrationen
