#include "jd_raetsel/adresse.hpp"

#include <array>

#include "basis/sprache.hpp"

namespace kv::jd_raetsel {

std::optional<url::Url> raetsel_adresse(url::Url u) {
  if (u.schema != "https" || u.host_art != url::HostArt::Domain) return std::nullopt;
  // "nas.local." names the same host as "nas.local": the check sees the name without it.
  if (u.host.ends_with('.')) u.host.pop_back();
  if (u.host.empty() || u.host.find('.') == std::string::npos || u.host.ends_with('.')) return std::nullopt;
  constexpr std::array<std::string_view, 4> LOKAL = {".local", ".lan", ".internal", ".localhost"};
  for (auto endung : LOKAL)
    if (u.host.ends_with(endung)) return std::nullopt;
  return u;
}

app::BefehlErgebnis raetsel_oeffnen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto eingabe, k.arg<std::string>("url"));
  auto gelesen = url::parsen(eingabe);
  auto u = gelesen ? raetsel_adresse(std::move(*gelesen)) : std::nullopt;
  if (!u)
    return std::unexpected(ApiFehler::other("Ungültige Rätsel-Adresse.", "Invalid captcha address."));
  if (auto r = k.app.url_oeffnen(u->text()); !r)
    return std::unexpected(ApiFehler::other(std::string(tr("Browser konnte nicht geöffnet werden: ",
                                                           "Browser couldn't be opened: ")) + r.error()));
  return app::ok();
}

}  // namespace kv::jd_raetsel
