/*
 * Opens an integration by its id, either in its own window or in the system's browser. Both
 * command bodies read the vault entry and derive the start address from manifest and entry before
 * anything opens. The window body also decodes the stored session and passes it on, so it stops
 * when the vault can't be read. The browser body uses the entry just for the instance address.
 */
#include "app/app_state.hpp"
#include "integrationen/befehle.hpp"
#include "integrationen/fenster.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/texte.hpp"
#include "tresor/dienste_integ.hpp"
#include "util/ergebnis.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {
namespace {

// The start address, with the instance address in place of "{basis}" for an
// integration on the user's own instance; none when that address is missing.
std::expected<std::string, ApiFehler> startadresse(const Manifest& m, const std::optional<tresor::IntegZugang>& zugang) {
  // A fixed start address is returned before the entry is looked at, so it needs no vault entry.
  if (!m.basis_waehlbar) return m.webview.start_url;
  if (!zugang || !zugang->basis) return std::unexpected(texte::kBasisFehlt.fehler());
  return basis_einsetzen(m.webview.start_url, zugang->basis);
}

}  // namespace

std::expected<void, ApiFehler> integ_oeffnen_mit(framework::App& app, std::shared_ptr<IntegZustand> integ,
                                                     const Manifest& m) {
  if (!integ->tresor) return std::unexpected(tresor::kPasswortTresorGesperrt.fehler());
  KV_TRY_ASSIGN(auto zugang, tresor::integ_eintrag_lesen(*integ->tresor, m.id));
  KV_TRY_ASSIGN(std::string adresse, startadresse(m, zugang));
  std::optional<std::string> geheimnis;
  if (zugang && zugang->geheimnis) geheimnis = std::string(zugang->geheimnis->view());
  const std::string_view treiber = treiber_name(m.auth);
  // From here zugang holds an instance address whenever basis_waehlbar is set, since startadresse
  // has already refused the other case.
  FensterAnfrage anfrage{.cookies = gespeicherte_cookies(treiber, geheimnis),
                         .speicher = gespeicherter_speicher(treiber, geheimnis),
                         .manifest = &m,
                         .adresse = std::move(adresse),
                         .basis = m.basis_waehlbar ? zugang->basis : std::nullopt};
  if (geheimnis) text_wischen(*geheimnis);
  // The result is kept rather than returned at once, so the cookie and storage values below are
  // wiped after a failure too.
  auto r = integ_fenster_bauen(app, std::move(integ), anfrage);
  for (auto& c : anfrage.cookies) text_wischen(c.value);
  for (auto& e : anfrage.speicher) {
    for (auto& [_, v] : e.local) text_wischen(v);
    for (auto& [_, v] : e.session) text_wischen(v);
  }
  return r;
}

std::expected<void, ApiFehler> integ_im_browser_mit(framework::App& app, IntegZustand& integ, const Manifest& m) {
  std::optional<tresor::IntegZugang> zugang;
  // A missing vault or a failed read leaves zugang empty instead of ending the command;
  // startadresse then fails just for a manifest with basis_waehlbar.
  if (integ.tresor)
    if (auto z = tresor::integ_eintrag_lesen(*integ.tresor, m.id)) zugang = std::move(*z);
  KV_TRY_ASSIGN(std::string adresse, startadresse(m, zugang));
  if (!adresse.starts_with("https://")) return std::unexpected(ApiFehler::forbidden());
  if (auto r = app.url_oeffnen(adresse); !r)
    return std::unexpected(fehler_mit_ursache(texte::kBrowserFehler.de, texte::kBrowserFehler.en, r.error()));
  return {};
}

app::BefehlErgebnis integ_oeffnen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const Manifest* m, manifest_finden(id));
  KV_TRY(integ_oeffnen_mit(k.app, k.state.integ, *m));
  return app::ok();
}

app::BefehlErgebnis integ_im_browser(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const Manifest* m, manifest_finden(id));
  KV_TRY(integ_im_browser_mit(k.app, *k.state.integ, *m));
  return app::ok();
}

}  // namespace kv::integrationen
