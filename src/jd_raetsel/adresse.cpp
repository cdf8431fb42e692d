#include "jd_raetsel/adresse.hpp"

#include <array>

#include "app/sprache.hpp"

namespace kv::jd_raetsel {

bool raetsel_adresse_pruefen(const url::Url& u) {
  if (u.schema != "https" || u.host_art != url::HostArt::Domain) return false;
  if (u.host.empty() || u.host.find('.') == std::string::npos) return false;
  constexpr std::array<std::string_view, 3> LOKAL = {".local", ".lan", ".internal"};
  for (auto endung : LOKAL)
    if (u.host.ends_with(endung)) return false;
  return true;
}

app::BefehlErgebnis raetsel_oeffnen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto eingabe, k.arg<std::string>("url"));
  auto u = url::parsen(eingabe);
  if (!u || !raetsel_adresse_pruefen(*u))
    return std::unexpected(ApiFehler::other("Ungültige Rätsel-Adresse.", "Invalid captcha address."));
  if (auto r = k.app.url_oeffnen(u->text()); !r)
    return std::unexpected(ApiFehler::other(std::string(tr("Browser konnte nicht geöffnet werden: ",
                                                           "Browser couldn't be opened: ")) + r.error()));
  return app::ok();
}

}  // namespace kv::jd_raetsel
