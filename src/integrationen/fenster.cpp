#include "integrationen/fenster.hpp"

#include "integrationen/texte.hpp"

namespace kv::integrationen {

std::expected<void, ApiFehler> integ_fenster_bauen(framework::App&, std::shared_ptr<IntegZustand>,
                                                       const FensterAnfrage&) {
  return std::unexpected(ApiFehler::other("nicht gebaut"));
}

void extern_oeffnen(framework::App&, const std::string&, const std::string&) {}

std::string wiederherstell_skript(std::span<const SpeicherEintrag>) { return {}; }

framework::WebCookie cookie_fuer_fenster(const CookieEintrag& c, std::string_view) {
  framework::WebCookie w;
  w.name = c.name;
  w.value = c.value;
  return w;
}

}  // namespace kv::integrationen
