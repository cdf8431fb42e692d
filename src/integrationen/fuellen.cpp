/*
 * Enters stored credentials into an open integration window: user name and password into the login
 * form, or a freshly computed one-time code into the page. Both commands find the manifest by id,
 * read the vault entry and check the origin of the window's current page before a script with
 * secrets runs there. Filling needs the exact origin of the login address, while a code may go to
 * any allowed origin. Plain script text is wiped after use.
 */
#include "integrationen/fuellen.hpp"

#include <chrono>

#include "api/sitzung.hpp"
#include "integrationen/befehle.hpp"
#include "integrationen/skripte.hpp"
#include "integrationen/texte.hpp"
#include "integrationen/zustand.hpp"
#include "totp/totp_schluessel.hpp"
#include "tresor/dienste_integ.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {

std::string ursprung_text(const Ursprung& u) {
  std::string out = "https://" + u.host;
  if (u.port != 443) out += ":" + std::to_string(u.port);
  return out;
}

// Corrects the local clock by the measured deviation once that is 3 seconds or more either way:
// 1000 with 2 stays 1000, with 3 becomes 1003. Negative results end at 0, so 3 with -5 gives 0 and
// the cast to unsigned can't wrap.
std::uint64_t totp_zeit(std::int64_t lokal, std::optional<std::int64_t> abweichung) {
  std::int64_t t = lokal < 0 ? 0 : lokal;
  if (abweichung && (*abweichung >= 3 || *abweichung <= -3)) t += *abweichung;
  return t < 1 ? 0 : static_cast<std::uint64_t>(t);
}

// The cheap refusals come first: no session login, no form description, incomplete credentials, no
// window. From the vault check on, user name and password are both known to be present.
app::BefehlErgebnis integ_fuellen_mit(framework::App& app, app::AppState& state, const Manifest& m) {
  const auto* session = std::get_if<SessionKonfig>(&m.auth);
  if (!session) return std::unexpected(texte::kNurFensterFuellen.fehler());
  const Fill* fill = fill_fuer(m);
  if (!fill) return std::unexpected(texte::kKeinFormular.fehler());
  auto gelesen = tresor::integ_eintrag_lesen(*state.tresor, m.id);
  if (!gelesen) return std::unexpected(std::move(gelesen).error());
  if (!*gelesen || !(*gelesen)->benutzer || !(*gelesen)->passwort)
    return std::unexpected(texte::kKeineZugangsdaten.fehler());
  const tresor::IntegZugang& zugang = **gelesen;

  const std::string label = integ_label(m.id);
  if (!app.fenster_existiert(label)) return std::unexpected(texte::kFensterNichtOffen.fehler());
  auto anmeldung = url::parsen(basis_einsetzen(session->login_url, zugang.basis));
  if (!anmeldung) return std::unexpected(ApiFehler::other("login_url"));
  auto adresse = app.fenster_adresse(label);
  if (!adresse)
    return std::unexpected(
        fehler_mit_ursache(texte::kAdresseNichtLesbar.de, texte::kAdresseNichtLesbar.en, adresse.error()));
  // An address without an origin of its own (about:blank) never matches.
  const std::string soll = url::ursprung(*anmeldung);
  const auto seite = url::parsen(*adresse);
  if (soll == "null" || !seite || url::ursprung(*seite) != soll) return std::unexpected(texte::kNurAnmeldeseite.fehler());

  // The expected origin also goes into the script, besides the check just made on the window's
  // address.
  std::string skript = autofill_skript(*fill, *zugang.benutzer, zugang.passwort->view(), soll);
  auto r = app.seitenskript(label, skript);
  // Wiped before the result is looked at, so a failed call doesn't leave the password in this
  // string.
  text_wischen(skript);
  if (!r) return std::unexpected(fehler_mit_ursache(texte::kFuellenFehler.de, texte::kFuellenFehler.en, r.error()));
  return app::ok();
}

// The code is returned even when no window is open or its page isn't allowed; "eingefuegt" then is
// false and the caller can still show the code.
std::expected<framework::AntwortJson, ApiFehler> integ_totp_einfuegen_mit(framework::App& app, app::AppState& state,
                                                                          const Manifest& m) {
  auto gelesen = tresor::integ_eintrag_lesen(*state.tresor, m.id);
  if (!gelesen) return std::unexpected(std::move(gelesen).error());
  if (!*gelesen || !(*gelesen)->otp) return std::unexpected(texte::kKeinTotp.fehler());
  // Copied out now, because the entry is reset before the allowed origins are worked out.
  const std::optional<std::string> basis = (*gelesen)->basis;
  totp::TotpCode code;
  {
    auto schluessel = totp::totp_schluessel_lesen((*gelesen)->otp->view());
    gelesen->reset();  // the stored secrets go now
    if (!schluessel) return std::unexpected(std::move(schluessel).error());
    const auto lokal =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Stays empty until a deviation has been measured; totp_zeit then uses the local clock as it
    // is.
    std::optional<std::int64_t> abweichung;
    if (api::uhr_abweichung.gemessen.load()) abweichung = api::uhr_abweichung.sekunden.load();
    code = totp::totp_code_berechnen(*schluessel, totp_zeit(lokal, abweichung));
  }  // the parsed key's bytes are wiped here

  bool eingefuegt = false;
  const std::string label = integ_label(m.id);
  if (app.fenster_existiert(label)) {
    const auto erlaubt = erlaubte_urspruenge(m.origins, basis);
    auto adresse = app.fenster_adresse(label);
    // An address that can't be read counts like a page that isn't allowed: no insertion, but no
    // error either.
    const auto seite = adresse ? url::parsen(*adresse) : std::nullopt;
    // A code goes only to a page on an allowed https origin: the empty
    // first page (about:blank) gets none.
    if (seite && seite->schema != "about" && ursprung_erlaubt(*seite, erlaubt)) {
      std::vector<std::string> urspruenge;
      for (const auto& u : erlaubt) urspruenge.push_back(ursprung_text(u));
      std::string skript = totp_skript(code.code, urspruenge);
      // A failed script call is reported just as false, without its cause.
      eingefuegt = app.seitenskript(label, skript).has_value();
      text_wischen(skript);
    }
  }
  framework::AntwortJson out;
  out["code"] = code.code;
  out["rest"] = code.rest;
  out["eingefuegt"] = eingefuegt;
  // The answer holds its own copy by now, so the local one can be wiped.
  text_wischen(code.code);
  return out;
}

app::BefehlErgebnis integ_fuellen(app::Befehlskontext& k) {
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto m = manifest_finden(*id);
  if (!m) return std::unexpected(std::move(m).error());
  return integ_fuellen_mit(k.app, k.state, **m);
}

app::BefehlErgebnis integ_totp_einfuegen(app::Befehlskontext& k) {
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto m = manifest_finden(*id);
  if (!m) return std::unexpected(std::move(m).error());
  auto r = integ_totp_einfuegen_mit(k.app, k.state, **m);
  if (!r) return std::unexpected(std::move(r).error());
  return app::ok(std::move(*r));
}

}  // namespace kv::integrationen
