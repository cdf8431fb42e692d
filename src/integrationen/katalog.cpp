#include "integrationen/katalog.hpp"

namespace kv::integrationen {

Ladeergebnis manifeste_laden(std::span<const std::string_view>) { return {}; }

const std::vector<Manifest>& manifest_katalog() {
  static const std::vector<Manifest> leer;
  return leer;
}

std::expected<const Manifest*, ApiFehler> manifest_finden(std::string_view id) {
  return std::unexpected(ApiFehler::not_found(std::string(id)));
}

std::expected<Ursprung, std::string> ursprung_pruefen(std::string_view text) {
  return std::unexpected("Ungültiger Ursprung: " + std::string(text));
}

std::string basis_einsetzen(std::string_view text, const std::optional<std::string>&) { return std::string(text); }

std::expected<void, std::string> auf_ursprung_pruefen(std::string_view, std::span<const Ursprung>, std::string_view feld) {
  return std::unexpected(std::string(feld) + ": ungültige Adresse");
}

std::expected<void, std::string> fill_pruefen(const Fill&) { return {}; }

std::optional<std::uint16_t> redirect_pruefen(std::string_view) { return std::nullopt; }

std::vector<Ursprung> erlaubte_urspruenge(std::span<const std::string>, const std::optional<std::string>&) { return {}; }

bool ursprung_erlaubt(const url::Url&, std::span<const Ursprung>) { return false; }

}  // namespace kv::integrationen
