#include "jd_raetsel/fenster.hpp"

#include <algorithm>

#include "api/konto.hpp"
#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "jd_raetsel/details.hpp"
#include "jd_raetsel/navigation.hpp"
#include "jd_raetsel/seite.hpp"

namespace kv::jd_raetsel {

bool raetsel_id_pruefen(std::string_view id) {
  return !id.empty() && id.size() <= 19 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

app::BefehlErgebnis jd_raetsel_oeffnen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  if (!raetsel_id_pruefen(id))
    return std::unexpected(ApiFehler::other("Ungültige Rätsel-Kennung.", "Invalid captcha id."));
  KV_TRY_ASSIGN(auto text, api::mod_anfrage_text(*k.state.sitzung, "GET", "hoster/captcha/" + id, std::nullopt));
  auto details = details_lesen(text);
  if (!details) return std::unexpected(ApiFehler::other(details.error()));
  auto seite = details_pruefen(*details);
  if (!seite)
    return std::unexpected(
        ApiFehler::other("Die Angaben zum Rätsel sind unvollständig.", "The captcha details are incomplete."));

  framework::FensterKonfig f;
  f.label = std::string(FENSTER);
  f.titel = std::string(tr("Rätsel lösen – ", "Solve captcha – ")) + seite->host;
  f.url = seite->text();
  f.lokal = false;
  f.breite = 520;
  f.hoehe = 700;
  f.min_breite = 360;
  f.min_hoehe = 480;
  f.privat = true;
  f.startskript = raetsel_seite(*details, seite->host);
  f.navigation = RaetselNavigation(k.app, k.state.sitzung, id);
  if (k.app.fenster_existiert(FENSTER)) k.app.fenster_zerstoeren(FENSTER);
  if (auto r = k.app.fenster_oeffnen(f); !r)
    return std::unexpected(ApiFehler::other(std::string(tr("Rätsel-Fenster konnte nicht geöffnet werden: ",
                                                           "Captcha window couldn't be opened: ")) + r.error()));
  return app::ok();
}

}  // namespace kv::jd_raetsel
