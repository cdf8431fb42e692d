/*
 * Signs the user in to an integration, taking the path that fits the kind of auth settings its
 * manifest holds. The command looks up the manifest and hands it to the core, which first stores a
 * typed instance address and then reads the vault entry back, so everything after that works from
 * the stored address. API key manifests end with a hint, OAuth ones run the sign-in, and session
 * ones open a window with the cookies and page storage saved earlier. Secrets copied out of the
 * entry are wiped once the sign-in call returns, before its result is looked at.
 */
#include "integrationen/verbinden.hpp"

#include "app/app_state.hpp"
#include "integrationen/befehle.hpp"
#include "integrationen/fenster.hpp"
#include "integrationen/fuellen.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/oauth_anmelden.hpp"
#include "integrationen/texte.hpp"
#include "tresor/dienste_integ.hpp"
#include "util/leerraum.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {

std::expected<std::string, ApiFehler> instanz_adresse_pruefen(std::string_view text) {
  std::string_view rest = leerraum::unicode_trimmen(text);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  std::string adresse(rest);
  if (adresse.find("://") == std::string::npos) adresse.insert(0, "https://");
  auto u = ursprung_pruefen(adresse);
  if (!u) return std::unexpected(texte::kInstanzAdresseUngueltig.fehler());
  return ursprung_text(*u);
}

bool integration_folgt(const Manifest& m) {
  if (m.folgt) return true;
  const auto* o = std::get_if<OauthKonfig>(&m.auth);
  // The placeholder prefix is compared with the untrimmed id, so a blank in front of it would hide
  // it.
  return o && (leerraum::unicode_trimmen(o->client_id).empty() || o->client_id.starts_with("PLATZHALTER"));
}

app::BefehlErgebnis integ_verbinden_mit(app::Befehlskontext& k, const Manifest& m,
                                        const std::optional<std::string>& basis) {
  if (integration_folgt(m)) return std::unexpected(texte::kFolgt.fehler());
  tresor::TresorHalter& tresor = *k.state.tresor;
  const std::string treiber(treiber_name(m.auth));
  // A blank address counts as none given, so the stored one stays in use.
  if (basis && !leerraum::unicode_trimmen(*basis).empty()) {
    if (!m.basis_waehlbar) return std::unexpected(texte::kFesteAdresse.fehler());
    auto normal = instanz_adresse_pruefen(*basis);
    if (!normal) return std::unexpected(std::move(normal).error());
    // Written before the driver is looked at: an API key integration keeps the address even though
    // the call then ends with the hint to enter a key.
    auto w = tresor::integ_eintrag_schreiben(tresor, {.id = m.id, .treiber = treiber, .titel = m.name, .basis = *normal});
    if (!w) return std::unexpected(std::move(w).error());
  }
  auto gelesen = tresor::integ_eintrag_lesen(tresor, m.id);
  if (!gelesen) return std::unexpected(std::move(gelesen).error());
  std::optional<std::string> instanz;
  if (m.basis_waehlbar) {
    if (!*gelesen || !(*gelesen)->basis) return std::unexpected(texte::kBasisFehlt.fehler());
    instanz = (*gelesen)->basis;
  }

  if (std::holds_alternative<ApikeyKonfig>(m.auth)) return std::unexpected(texte::kApikeyEintragen.fehler());
  if (const auto* oauth = std::get_if<OauthKonfig>(&m.auth)) {
    OauthAnmeldung a{.manifest = m, .oauth = *oauth, .instanz = instanz, .geheimnis = std::nullopt};
    if (*gelesen && (*gelesen)->geheimnis) a.geheimnis = std::string((*gelesen)->geheimnis->view());
    // The entry is dropped before the sign-in starts; from here on only the copy in the request
    // holds the secret.
    gelesen->reset();
    auto r = oauth_anmelden(k.app, *k.state.integ, tresor, a, k.stop);
    if (a.geheimnis) text_wischen(*a.geheimnis);
    if (!r) return std::unexpected(std::move(r).error());
    return app::ok();
  }

  // Window sign-in, on the provider's sign-in page.
  const auto& session = std::get<SessionKonfig>(m.auth);
  FensterAnfrage anfrage{.manifest = &m, .adresse = basis_einsetzen(session.login_url, instanz), .basis = instanz};
  if (!*gelesen) {
    auto w = tresor::integ_eintrag_schreiben(tresor, {.id = m.id, .treiber = "session", .titel = m.name, .basis = instanz});
    if (!w) return std::unexpected(std::move(w).error());
  } else if ((*gelesen)->geheimnis) {
    // One stored secret text yields both the cookies and the page storage, so it is wiped only
    // after the second read.
    std::optional<std::string> text(std::string((*gelesen)->geheimnis->view()));
    anfrage.cookies = gespeicherte_cookies(treiber, text);
    anfrage.speicher = gespeicherter_speicher(treiber, text);
    text_wischen(*text);
  }
  gelesen->reset();
  auto r = integ_fenster_bauen(k.app, k.state.integ, anfrage);
  for (auto& c : anfrage.cookies) text_wischen(c.value);
  for (auto& e : anfrage.speicher)
    for (auto* teil : {&e.local, &e.session})
      for (auto& [_, wert] : *teil) text_wischen(wert);
  if (!r) return std::unexpected(std::move(r).error());
  return app::ok();
}

app::BefehlErgebnis integ_verbinden(app::Befehlskontext& k) {
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto basis = k.arg_optional<std::string>("basis");
  if (!basis) return std::unexpected(std::move(basis).error());
  auto m = manifest_finden(*id);
  if (!m) return std::unexpected(std::move(m).error());
  return integ_verbinden_mit(k, **m, *basis);
}

}  // namespace kv::integrationen
