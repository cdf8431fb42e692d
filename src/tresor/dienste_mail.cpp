/*
 * Turns the entries of the mail group into account rows, reads the sign-in data of one account,
 * and writes an account back as fields. A server is stored as one text, the shared mailboxes as a
 * comma list and the sign-in kind as a keyword, so the reading helpers and the field list in
 * mail_konto_schreiben must agree on these forms. Each entry point asks for the open vault under
 * the holder's mutex; writing checks its input before that. Listing passes over an account with
 * unreadable server texts, while reading it by id reports an error.
 */
#include "tresor/dienste_mail.hpp"

#include <mutex>

#include "tresor/dienste.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::tresor {
namespace {

inline constexpr DienstText kMailListeGesperrt = kPasswortTresorGesperrt;
inline constexpr DienstText kMailLesenGesperrt = kTresorGesperrtEntsperren;
inline constexpr DienstText kMailSchreibenGesperrt = kPasswortTresorGesperrt;
inline constexpr DienstText kMailSchreibenOffline = kTresorOfflineGeoeffnet;

std::string text_oder_leer(const kdbx::Entry& e, std::string_view name) { return std::string(e.value(name)); }

// The keywords must match exactly. A missing field or any other text, such as "OAuth2", reads as
// password.
MailAuth mail_auth_lesen(const kdbx::Entry& e) {
  const auto t = feld(e, "Mail-Auth");
  if (t == "oauth2") return MailAuth::oauth2;
  if (t == "app-password") return MailAuth::app_password;
  return MailAuth::password;
}

// Splits at commas, trims each name and drops blank ones: " a, ,b," gives "a" and "b".
std::vector<std::string> shared_lesen(const kdbx::Entry& e) {
  std::vector<std::string> out;
  std::string_view rest = e.value("Mail-Shared");
  while (!rest.empty()) {
    const auto komma = rest.find(',');
    // Without a further comma the length is npos, and substr then takes the whole rest, which is
    // the last name.
    if (auto name = leerraum::unicode_trimmen(rest.substr(0, komma)); !name.empty()) out.emplace_back(name);
    // Must stop here: npos + 1 wraps to 0, so nothing would be removed and the loop would not end.
    if (komma == std::string_view::npos) break;
    rest.remove_prefix(komma + 1);
  }
  return out;
}

// Present and not blank: the value untrimmed.
std::optional<kdbx::SecretString> mail_geheimnis(const kdbx::Entry& e, std::string_view name) {
  auto v = feld(e, name);
  if (!v || leerraum::unicode_trimmen(*v).empty()) return std::nullopt;
  return kdbx::SecretString(*v);
}

// A missing field and an unreadable text both give nothing, so callers cannot tell them apart.
std::optional<ServerCfg> server_feld(const kdbx::Entry& e, std::string_view name) {
  auto t = feld(e, name);
  return t ? server_text_lesen(*t) : std::nullopt;
}

std::optional<MailKontoEintrag> listen_zeile(const kdbx::Entry& e) {
  auto imap = server_feld(e, "Mail-IMAP");
  auto smtp = server_feld(e, "Mail-SMTP");
  // Both servers are required for a row; one unreadable text leaves the whole account out of the
  // list without an error.
  if (!imap || !smtp) return std::nullopt;
  return MailKontoEintrag{
      .id = kdbx::uuid_to_text(e.uuid),
      .anbieterId = text_oder_leer(e, "Mail-Anbieter"),
      .anzeigename = text_oder_leer(e, "Title"),
      .adresse = text_oder_leer(e, "UserName"),
      .imap = std::move(*imap),
      .smtp = std::move(*smtp),
      .auth = mail_auth_lesen(e),
      .signatur = text_oder_leer(e, "Mail-Signatur"),
      .hatPasswort = !e.value("Password").empty(),
      .hatOauth = !e.value("Mail-OAuth-Refresh").empty(),
      .shared = shared_lesen(e),
  };
}

// The checks before the vault is looked at.
std::expected<void, ApiFehler> mail_pruefen(const MailSpeichern& k) {
  const std::string_view adresse = leerraum::unicode_trimmen(k.adresse);
  if (leerraum::unicode_trimmen(k.anzeigename).empty() || adresse.empty() || adresse.find('@') == std::string_view::npos ||
      enthaelt_leerraum(adresse))
    return std::unexpected(ApiFehler::other("Bitte Anzeigename und eine gültige E-Mail-Adresse angeben.",
                                            "Please enter a display name and a valid e-mail address."));
  // Port 0 is refused here because server_text_lesen does not read it back, and the saved account
  // would then be missing from the list.
  for (const ServerCfg* s : {&k.imap, &k.smtp})
    if (leerraum::unicode_trimmen(s->host).empty() || s->port == 0)
      return std::unexpected(ApiFehler::other("Bitte IMAP- und SMTP-Server samt Port angeben.",
                                              "Please enter IMAP and SMTP servers with port."));
  // The stored forms separate with these characters; a value holding one would come back changed.
  for (const ServerCfg* s : {&k.imap, &k.smtp})
    if (s->host.find('|') != std::string::npos)
      return std::unexpected(ApiFehler::other("Der Servername darf kein „|“ enthalten.",
                                              "The server name must not contain “|”."));
  // Stored as one comma list, a name "a,b" would be read back as two mailboxes, "a" and "b".
  if (k.shared)
    for (const auto& name : *k.shared)
      if (name.find(',') != std::string::npos)
        return std::unexpected(ApiFehler::other("Der Name eines geteilten Postfachs darf kein Komma enthalten.",
                                                "The name of a shared mailbox must not contain a comma."));
  return {};
}

// The comma is put in front of a name once out holds text, so "a" and "b" become "a,b". Empty
// names at the start add no comma; later ones do, and shared_lesen drops the gap.
std::string komma_liste(const std::vector<std::string>& namen) {
  std::string out;
  for (const auto& n : namen) out += (out.empty() ? "" : ",") + n;
  return out;
}

}  // namespace

std::expected<std::vector<MailKontoEintrag>, ApiFehler> mail_eintraege_auflisten(TresorHalter& h) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(const TresorOffen* z, zum_lesen(h, kMailListeGesperrt));
  std::vector<MailKontoEintrag> out;
  // A vault without the group gives an empty list, not an error. Only entries directly in the
  // group are listed.
  if (const kdbx::Group* g = feste_gruppe(z->db.root, kMailGruppe))
    for (const auto& e : g->entries)
      if (auto zeile = listen_zeile(e)) out.push_back(std::move(*zeile));
  // The written return type makes the lambda hand out a reference; with a deduced one each call
  // would copy the name.
  nach_titel_sortieren(out, [](const MailKontoEintrag& k) -> const std::string& { return k.anzeigename; });
  return out;
}

std::expected<MailKonto, ApiFehler> mail_konto_lesen(TresorHalter& h, std::string_view id) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(const TresorOffen* z, zum_lesen(h, kMailLesenGesperrt));
  // The id is parsed after the vault check, so a vault that cannot be read is reported first, even
  // when the id is malformed too.
  KV_TRY_ASSIGN(const kdbx::Uuid uuid, kennung_lesen(id));
  const kdbx::Entry* e = kdbx::find_entry(z->db.root, uuid);
  if (!e) return std::unexpected(ApiFehler::not_found(std::string(id)));
  // The servers are checked one after the other so that the error can name the one at fault; if
  // both are unreadable, IMAP is reported.
  auto imap = server_feld(*e, "Mail-IMAP");
  if (!imap)
    return std::unexpected(
        ApiFehler::other("Das Konto hat keine gültigen IMAP-Daten.", "The account has no valid IMAP settings."));
  auto smtp = server_feld(*e, "Mail-SMTP");
  if (!smtp)
    return std::unexpected(
        ApiFehler::other("Das Konto hat keine gültigen SMTP-Daten.", "The account has no valid SMTP settings."));
  return MailKonto{
      .adresse = text_oder_leer(*e, "UserName"),
      .anbieterId = text_oder_leer(*e, "Mail-Anbieter"),
      .imap = std::move(*imap),
      .smtp = std::move(*smtp),
      .auth = mail_auth_lesen(*e),
      .passwort = mail_geheimnis(*e, "Password"),
      .oauthRefresh = mail_geheimnis(*e, "Mail-OAuth-Refresh"),
      .shared = shared_lesen(*e),
  };
}

std::expected<std::string, ApiFehler> mail_konto_schreiben(TresorHalter& h, const MailSpeichern& k) {
  KV_TRY(mail_pruefen(k));
  const std::string imap = server_text(k.imap), smtp = server_text(k.smtp);
  // An empty list that was given is written as an empty text, which reads back as no mailboxes; a
  // list left out does not touch the field.
  const std::string shared = k.shared ? komma_liste(*k.shared) : "";
  // These seven fields are passed on with every save, so an empty signature or provider is handed
  // over as well. Only the optional values below can be left out.
  std::vector<FeldWert> felder = {
      {"Title", leerraum::unicode_trimmen(k.anzeigename)},
      {"UserName", leerraum::unicode_trimmen(k.adresse)},
      {"Mail-Anbieter", leerraum::unicode_trimmen(k.anbieterId)},
      {"Mail-IMAP", imap},
      {"Mail-SMTP", smtp},
      {"Mail-Auth", mail::mail_auth_text(k.auth)},
      {"Mail-Signatur", k.signatur},
  };
  if (k.passwort) felder.push_back({"Password", k.passwort->view(), true});
  if (k.oauthRefresh) felder.push_back({"Mail-OAuth-Refresh", k.oauthRefresh->view(), true});
  if (k.shared) felder.push_back({"Mail-Shared", shared});

  // The checks and the texts above need no vault, so the lock is taken only now. It is held until
  // in_gruppe_schreiben has returned.
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(TresorOffen* z, zum_schreiben(h, kMailSchreibenGesperrt, kMailSchreibenOffline));
  return in_gruppe_schreiben(h, *z, kMailGruppe, k.id, felder);
}

}  // namespace kv::tresor
