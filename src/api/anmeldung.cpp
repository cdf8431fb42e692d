// Sign-in, sign-out, the saved sign-in and the password change.
#include <cstdio>
#include <string>
#include <vector>

#include "api/befehle.hpp"
#include "api/geraet.hpp"
#include "api/zugangsdaten.hpp"
#include "app/app_state.hpp"
#include "basis/sprache.hpp"

namespace kv::api {

namespace {

void ausfuehren(const std::function<void()>& haken) {
  if (haken) haken();
}

void nach_anmeldung(ApiSitzung& s) {
  ausfuehren(s.haken.sync_anmelden);
  ausfuehren(s.haken.warteschlange_fortsetzen);
  ausfuehren(s.haken.medien_anmelden);
}

}  // namespace

std::expected<void, ApiFehler> anmeldung_pruefen(ApiSitzung& s, std::string_view benutzer, const Geheim& passwort) {
  KV_TRY_ASSIGN(Geheim token, token_holen(s.client, benutzer, passwort.text()));
  auto jetzt = Uhr::now();
  std::optional<Geheim> geraet = geraete_token_lesen(benutzer);
  std::unique_lock lock(s.daten_sperre);
  bool selber = s.daten && s.daten->benutzer == benutzer;
  // The device token is replaced together with the user: another user's token
  // is never sent with this user's bearer token.
  if (geraet || !selber) geraete_token_setzen(s, std::move(geraet));
  s.daten = SitzungsDaten{std::string(benutzer), passwort, std::move(token), jetzt, false};
  return {};
}

app::BefehlErgebnis login(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto benutzer, k.arg<std::string>("username"));
  KV_TRY_ASSIGN(auto passwort_text, k.arg<std::string>("password"));
  KV_TRY_ASSIGN(bool merken, k.arg<bool>("remember"));
  Geheim passwort(passwort_text);
  OPENSSL_cleanse(passwort_text.data(), passwort_text.size());
  ApiSitzung& s = *k.state.sitzung;
  KV_TRY(anmeldung_pruefen(s, benutzer, passwort));
  nach_anmeldung(s);
  if (merken) {
    if (auto r = zugangsdaten_speichern({benutzer, passwort}); !r)
      std::fprintf(stderr, "Zugangsdaten konnten nicht gespeichert werden: %s\n", api_fehler_text(r.error()).c_str());
    else
      zugangsdaten_veraltet_vergessen(k.app);
  } else if (zugangsdaten_loeschen()) {
    zugangsdaten_veraltet_vergessen(k.app);
  }
  return app::ok();
}

app::BefehlErgebnis auto_login(app::Befehlskontext& k) {
  auto gespeichert = zugangsdaten_lesen();
  if (!gespeichert) return app::ok();
  ApiSitzung& s = *k.state.sitzung;
  if (auto r = anmeldung_pruefen(s, gespeichert->username, gespeichert->password); !r) {
    if (r.error().art != ApiFehler::Art::InvalidCredentials) return std::unexpected(r.error());
    // A saved sign-in left behind by a failed rewrite after a password change
    // is the user's to replace; it is not deleted as a refused one.
    if (!zugangsdaten_veraltet(k.app, gespeichert->username)) (void)zugangsdaten_loeschen();
    return app::ok();
  }
  zugangsdaten_veraltet_vergessen(k.app);
  nach_anmeldung(s);
  return app::ok(gespeichert->username);
}

app::BefehlErgebnis current_user(app::Befehlskontext& k) {
  auto name = angemeldeter_benutzer(*k.state.sitzung);
  if (!name) return app::ok();
  return app::ok(*name);
}

app::BefehlErgebnis has_saved_login(app::Befehlskontext&) { return app::ok(zugangsdaten_lesen().has_value()); }

app::BefehlErgebnis logout(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(bool vergessen, k.arg<bool>("forget"));
  ApiSitzung& s = *k.state.sitzung;
  const SitzungsHaken& h = s.haken;
  for (const auto* schritt : {&h.downloads_anhalten, &h.uploads_abbrechen, &h.sync_abmelden, &h.laufwerk_stoppen,
                              &h.integrationen_beenden, &h.tresor_sperren, &h.kalender_leeren, &h.ssh_beenden,
                              &h.medien_stoppen, &h.rtc_beenden})
    ausfuehren(*schritt);
  std::optional<std::string> benutzer = angemeldeter_benutzer(s);
  {
    std::unique_lock lock(s.daten_sperre);
    s.daten.reset();  // password and token are wiped by their destructors
  }
  geraete_token_setzen(s, std::nullopt);
  if (vergessen) {
    KV_TRY(zugangsdaten_loeschen());
    zugangsdaten_veraltet_vergessen(k.app);
    if (benutzer) geraete_token_loeschen(*benutzer);
  }
  return app::ok();
}

namespace {

// Rewrites the saved sign-in when it belongs to the signed-in user. A store
// that cannot be read or written gives the warning for the page, and the
// saved sign-in is noted as left on the old password.
std::optional<std::string> gespeicherte_anmeldung_umstellen(framework::App& app, ApiSitzung& s, const Geheim& neu) {
  auto benutzer = angemeldeter_benutzer(s);
  if (!benutzer) return std::nullopt;
  auto gespeichert = zugangsdaten_abfragen();
  std::expected<void, ApiFehler> r;
  if (!gespeichert)
    r = std::unexpected(gespeichert.error());
  else if (*gespeichert && (*gespeichert)->username == *benutzer)
    r = zugangsdaten_speichern({*benutzer, neu});
  if (r && *gespeichert && (*gespeichert)->username == *benutzer) zugangsdaten_veraltet_vergessen(app);
  if (r) return std::nullopt;
  zugangsdaten_veraltet_merken(app, *benutzer);
  return text_nach_sprache("Die gespeicherte Anmeldung konnte nicht auf das neue Passwort umgestellt werden (",
                           "The saved sign-in could not be switched to the new password (") +
         api_fehler_text(r.error()) +
         text_nach_sprache("). Bitte beim nächsten Start mit dem neuen Passwort anmelden.",
                           "). Please sign in with the new password at the next start.");
}

}  // namespace

app::BefehlErgebnis kennwort_geaendert(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto neu_text, k.arg<std::string>("neu"));
  Geheim neu(neu_text);
  OPENSSL_cleanse(neu_text.data(), neu_text.size());
  ApiSitzung& s = *k.state.sitzung;

  auto benutzer = angemeldeter_benutzer(s);
  if (!benutzer) return std::unexpected(ApiFehler::not_logged_in());
  KV_TRY(token_holen(s.client, *benutzer, neu.text()));  // proves the password; the token is discarded

  {
    std::unique_lock lock(s.daten_sperre);
    if (s.daten) {
      s.daten->passwort = neu;
      s.daten->abgewiesen = false;
    }
  }

  // The password is changed from here on; what fails below is answered as a
  // warning beside the success.
  std::vector<std::string> warnungen;
  if (auto w = gespeicherte_anmeldung_umstellen(k.app, s, neu)) warnungen.push_back(std::move(*w));
  auto antwort = [&] { return warnungen.empty() ? app::ok() : app::ok({{"warnungen", warnungen}}); };

  auto zugang = sitzung_zugangsdaten(s);
  if (!zugang) return antwort();
  auto geraet = geraete_kopf_wert(s);
  if (!s.haken.laufwerk_gemountet || !s.haken.laufwerk_gemountet()) return antwort();
  if (!s.haken.laufwerk_neu_einhaengen) return antwort();
  if (auto r = s.haken.laufwerk_neu_einhaengen(zugang->first, zugang->second.text(), geraet); !r)
    warnungen.push_back(text_nach_sprache("Das Passwort ist geändert, aber das Laufwerk konnte nicht neu eingebunden werden: ",
                                          "The password is changed, but the drive could not be mounted again: ") +
                        api_fehler_text(r.error()));
  return antwort();
}

}  // namespace kv::api
