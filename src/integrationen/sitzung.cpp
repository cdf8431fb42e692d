#include "integrationen/sitzung.hpp"

#include "integrationen/texte.hpp"

namespace kv::integrationen {

std::expected<std::size_t, ApiFehler> integ_sitzung_sichern(framework::App& app, IntegZustand&,
                                                                const std::string& label, std::stop_token) {
  if (!app.fenster_existiert(label)) return std::unexpected(texte::kFensterNichtOffen.fehler());
  return 0;
}

void integ_sitzung_verwerfen(framework::App&, const std::string&, std::span<const Ursprung>, std::stop_token) {}

bool domain_passt(const std::optional<std::string>&, std::span<const Ursprung>) { return false; }

bool https_ursprung_erlaubt(std::span<const Ursprung>, std::string_view) { return false; }

}  // namespace kv::integrationen
