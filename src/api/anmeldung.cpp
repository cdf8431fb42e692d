// Sign-in, sign-out, the saved sign-in and the password change.
#include <cstdio>

#include "api/befehle.hpp"
#include "api/geraet.hpp"
#include "api/zugangsdaten.hpp"
#include "app/app_state.hpp"
#include "app/sprache.hpp"

namespace kv::api {

namespace {

void ausfuehren(const std::function<void()>& haken) {
  if (haken) haken();
}

void nach_anmeldung(ApiSitzung& s) {
  ausfuehren(s.haken.sync_anmelden);
  ausfuehren(s.haken.warteschlange_fortsetzen);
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
  } else {
    (void)zugangsdaten_loeschen();
  }
  return app::ok();
}

app::BefehlErgebnis auto_login(app::Befehlskontext& k) {
  auto gespeichert = zugangsdaten_lesen();
  if (!gespeichert) return app::ok();
  ApiSitzung& s = *k.state.sitzung;
  if (auto r = anmeldung_pruefen(s, gespeichert->username, gespeichert->password); !r) {
    if (r.error().art != ApiFehler::Art::InvalidCredentials) return std::unexpected(r.error());
    (void)zugangsdaten_loeschen();
    return app::ok();
  }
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
                              &h.medien_stoppen})
    ausfuehren(*schritt);
  std::optional<std::string> benutzer = angemeldeter_benutzer(s);
  {
    std::unique_lock lock(s.daten_sperre);
    s.daten.reset();  // password and token are wiped by their destructors
  }
  geraete_token_setzen(s, std::nullopt);
  if (vergessen) {
    KV_TRY(zugangsdaten_loeschen());
    if (benutzer) geraete_token_loeschen(*benutzer);
  }
  return app::ok();
}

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

  auto jetzt_benutzer = angemeldeter_benutzer(s);
  auto gespeichert = zugangsdaten_lesen();
  if (jetzt_benutzer && gespeichert && gespeichert->username == *jetzt_benutzer)
    (void)zugangsdaten_speichern({*jetzt_benutzer, neu});

  auto zugang = sitzung_zugangsdaten(s);
  if (!zugang) return app::ok();
  auto geraet = geraete_kopf_wert(s);
  if (!s.haken.laufwerk_gemountet || !s.haken.laufwerk_gemountet()) return app::ok();
  if (!s.haken.laufwerk_neu_einhaengen) return app::ok();
  // A failed remount is reported: the password is changed, the drive is not mounted.
  if (auto r = s.haken.laufwerk_neu_einhaengen(zugang->first, zugang->second.text(), geraet); !r)
    return std::unexpected(ApiFehler::other(
        text_nach_sprache("Das Passwort ist geändert, aber das Laufwerk konnte nicht neu eingebunden werden: ",
                          "The password is changed, but the drive could not be mounted again: ") +
        api_fehler_text(r.error())));
  return app::ok();
}

}  // namespace kv::api
