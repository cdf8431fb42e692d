/*
 * Lists and saves mail accounts, sets their shared mailboxes and runs the browser sign-in. Account
 * data lives in the vault: the commands read it from there and write it back through the vault
 * services. Where this code touches the vault state itself it holds the vault's mutex, and it lets
 * go of it before the browser sign-in. After a change of credentials the calendar pause or the
 * cached access of that account is cleared too.
 */
#include "app/mail_konto_befehle.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "kalender/abgleich.hpp"
#include "mail/http_client.hpp"
#include "mail/konto_eingabe.hpp"
#include "mail/konto_finden.hpp"
#include "mail/oauth_anmelden.hpp"
#include "tresor/dienste.hpp"
#include "tresor/dienste_mail.hpp"
#include "util/ascii.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::app {

namespace {

// One row of the account list. For the credentials it carries just the flags `hatPasswort` and
// `hatOauth`, which tell the page whether something is stored.
framework::AntwortJson mail_konto_json(const tresor::MailKontoEintrag& k) {
  framework::AntwortJson j;
  j["id"] = k.id;
  j["anbieterId"] = k.anbieterId;
  j["anzeigename"] = k.anzeigename;
  j["adresse"] = k.adresse;
  j["imap"] = mail::server_json(k.imap);
  j["smtp"] = mail::server_json(k.smtp);
  j["auth"] = mail::mail_auth_text(k.auth);
  j["signatur"] = k.signatur;
  j["hatPasswort"] = k.hatPasswort;
  j["hatOauth"] = k.hatOauth;
  j["shared"] = k.shared;
  return j;
}

// A shared mailbox address after cleaning, nothing for a blank one.
std::expected<std::optional<std::string>, ApiFehler> shared_adresse_pruefen(std::string_view roh) {
  // Trimmed and lower-cased before the checks, so two spellings of one mailbox compare equal later
  // on.
  std::string a = utf8::klein(leerraum::unicode_trimmen(roh));
  if (a.empty()) return std::optional<std::string>{};
  // The comma must be refused because `mail_shared_setzen` joins the addresses with commas into
  // one field, where such an address would read as two.
  if (a.find('@') == std::string::npos || tresor::enthaelt_leerraum(a) || a.find_first_of("|,") != std::string::npos)
    return std::unexpected(fehler_mit_ursache("Keine gültige Postfach-Adresse:", "Not a valid mailbox address:", a));
  return std::optional<std::string>(std::move(a));
}

}  // namespace

BefehlErgebnis mail_konten(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto zeilen, tresor::mail_eintraege_auflisten(*k.state.tresor));
  framework::AntwortJson liste = framework::AntwortJson::array();
  for (const auto& z : zeilen) liste.push_back(mail_konto_json(z));
  return ok(std::move(liste));
}

BefehlErgebnis mail_speichern(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto konto, k.arg<tresor::MailSpeichern>("konto"));
  KV_TRY_ASSIGN(auto id, tresor::mail_konto_schreiben(*k.state.tresor, konto));
  // A new password may be the one the calendar server wanted: its sync resumes.
  if (konto.passwort && !konto.passwort->view().empty() && k.state.kalender)
    kalender::kalender_pause_aufheben(*k.state.kalender, id);
  // The page needs the id for an account saved for the first time, which had none before.
  return ok(id);
}

// Replaces the whole list of shared mailboxes of one account. One invalid address refuses the call
// before anything is written, while blanks, duplicates and the account's own address are just left
// out.
BefehlErgebnis mail_shared_setzen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto liste, k.arg<std::vector<std::string>>("liste"));
  KV_TRY_ASSIGN(auto konto, tresor::mail_konto_lesen(*k.state.tresor, id));
  if (!mail::nutzt_graph(konto.anbieterId))
    return std::unexpected(ApiFehler::other("Freigegebene Postfächer gibt es nur bei Outlook/Microsoft 365.",
                                            "Shared mailboxes are only available with Outlook/Microsoft 365."));
  // A view into `konto.adresse`, so `konto` has to stay unchanged while the loop uses it.
  const std::string_view eigene = leerraum::unicode_trimmen(konto.adresse);
  std::vector<std::string> neu;
  for (const auto& roh : liste) {
    KV_TRY_ASSIGN(auto adresse, shared_adresse_pruefen(roh));
    if (!adresse || ascii::gleich_ohne_fall(*adresse, eigene)) continue;
    // The first occurrence stays and the order is kept. With own address A, the input B, blank, b,
    // a leaves only b.
    if (std::find(neu.begin(), neu.end(), *adresse) == neu.end()) neu.push_back(std::move(*adresse));
  }
  std::string text;
  // The comma goes before each address but the first, so a and b give "a,b". An empty list gives
  // an empty text, which is still handed on to be written.
  for (const auto& a : neu) text += (text.empty() ? "" : ",") + a;
  const std::array<tresor::FeldWert, 1> felder{{{"Mail-Shared", text}}};
  tresor::TresorHalter& h = *k.state.tresor;
  // Held until the function returns, because `z` points into the vault holder. The account was
  // read before this lock, so `zum_schreiben` has to check afresh that the vault is open and
  // writable.
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen* z,
                tresor::zum_schreiben(h, tresor::kPasswortTresorGesperrt, tresor::kTresorOfflineGeoeffnet));
  KV_TRY(tresor::in_gruppe_schreiben(h, *z, tresor::kMailGruppe, id, felder));
  return ok();
}

// Signs in through the browser, either again for an existing account (`kontoId`) or for a new one
// (`neu`). When both are given, `kontoId` wins and `neu` is ignored. Nothing is written to the
// vault before the provider has answered with an address.
BefehlErgebnis mail_oauth_login(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto anbieter_id, k.arg<std::string>("anbieterId"));
  KV_TRY_ASSIGN(auto konto_id, k.arg_optional<std::string>("kontoId"));
  KV_TRY_ASSIGN(auto neu, k.arg_optional<mail::OAuthNeu>("neu"));
  AppState& st = k.state;
  {
    // A locked vault is reported before the browser opens. The lock ends with this block, so the
    // vault isn't held while the user signs in.
    std::lock_guard lock(st.tresor->mutex);
    if (std::holds_alternative<tresor::TresorGesperrt>(st.tresor->zustand))
      return std::unexpected(tresor::kPasswortTresorGesperrt.fehler());
  }
  // Stays empty for a new account, where there is no address yet that the sign-in could be
  // expected to match.
  std::optional<std::string> erwartet;
  if (konto_id) {
    KV_TRY_ASSIGN(auto zeile, mail::mail_konto_finden(st, *konto_id));
    erwartet = zeile.adresse;
  } else if (!neu) {
    return std::unexpected(ApiFehler::other("Angaben für das neue Konto fehlen.", "Details for the new account are missing."));
  }
  framework::App& app = k.app;
  KV_TRY_ASSIGN(auto ergebnis, mail::mail_oauth_anmelden(anbieter_id, erwartet,
                                                         [&app](const std::string& url) { return app.url_oeffnen(url); }));
  // An existing account changes only for a mailbox the provider named and
  // that still matches it when the vault is written.
  if (ergebnis.email.empty())
    return std::unexpected(ApiFehler::other("Die Anmeldung lieferte keine E-Mail-Adresse.",
                                            "The sign-in didn't return an e-mail address."));
  framework::AntwortJson antwort;
  if (konto_id) {
    KV_TRY_ASSIGN(auto adresse,
                  mail::anmeldung_schreiben(*st.tresor, *konto_id, ergebnis.email, ergebnis.refresh_token.text()));
    // Follows the successful write, so that access obtained with the earlier sign-in isn't used
    // any longer. If the write fails, the cached access stays as it was.
    mail::zugangs_konto_vergessen(st.mail->zugang, *konto_id);
    antwort["id"] = *konto_id;
    antwort["adresse"] = adresse;
    return ok(std::move(antwort));
  }
  // `neu` is set here: without `konto_id` the function has already returned if it was missing.
  tresor::MailSpeichern s;
  s.anbieterId = anbieter_id;
  const std::string_view name = leerraum::unicode_trimmen(neu->anzeigename);
  // A blank display name falls back to the address the provider named.
  s.anzeigename = name.empty() ? ergebnis.email : std::string(name);
  // Taken from the sign-in and not from the page, so the stored address belongs to the token.
  s.adresse = ergebnis.email;
  s.imap = neu->imap;
  s.smtp = neu->smtp;
  s.signatur = neu->signatur;
  s.auth = mail::MailAuth::oauth2;
  s.oauthRefresh = tresor::kdbx::SecretString(ergebnis.refresh_token.text());
  KV_TRY_ASSIGN(auto id, tresor::mail_konto_schreiben(*st.tresor, s));
  antwort["id"] = id;
  antwort["adresse"] = ergebnis.email;
  return ok(std::move(antwort));
}

}  // namespace kv::app
