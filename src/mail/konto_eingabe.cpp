/*
 * Turns JSON records into typed account data, stopping at the first field that fails and passing
 * on its error with the record's name appended. Small helpers cover required fields, fields that
 * may be absent and the sign-in kind. Both readers open the record against its list of keys and
 * then read the fields in a fixed order, which decides the fault that is reported when there are
 * several. Secrets pass through plain strings, which are overwritten after the SecretString copies
 * are made.
 */
#include "mail/konto_eingabe.hpp"

#include <openssl/crypto.h>

namespace kv::json {

namespace {

std::string mail_feld_fehlt(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

template <class T>
std::expected<T, std::string> mail_pflicht(const Datensatz& d, std::string_view name) {
  const Json* v = d.feld(name);
  if (!v) return std::unexpected(mail_feld_fehlt(name));
  return lesen<T>(*v);
}

template <class T>
std::expected<std::optional<T>, std::string> mail_kann_null(const Datensatz& d, std::string_view name) {
  // An absent key is a success with an empty optional; only a value that is there can fail.
  const Json* v = d.feld(name);
  if (!v) return std::optional<T>{};
  return optional_lesen<T>(*v);
}

// Matches exactly the names that mail_auth_text gives out, so a new kind has to be added in both
// places.
std::expected<mail::MailAuth, std::string> mail_auth_json(const Json& v) {
  auto t = lesen<std::string>(v);
  if (!t) return std::unexpected(t.error());
  if (*t == "password") return mail::MailAuth::password;
  if (*t == "app-password") return mail::MailAuth::app_password;
  if (*t == "oauth2") return mail::MailAuth::oauth2;
  return std::unexpected("unknown variant `" + *t + "`, expected one of `password`, `app-password`, `oauth2`");
}

}  // namespace

template <>
std::expected<tresor::MailSpeichern, std::string> lesen<tresor::MailSpeichern>(const Json& v) {
  auto fehler = [](std::string grund) { return std::unexpected(grund + " (struct MailSpeichern)"); };
  auto d = Datensatz::oeffnen(v, {"id", "anbieterId", "anzeigename", "adresse", "imap", "smtp", "auth", "passwort",
                                  "signatur", "oauthRefresh", "shared"},
                              true);
  if (!d) return fehler(d.error());
  tresor::MailSpeichern k;
// Moves the value into the target or leaves the whole function with the error, so it needs
// `fehler` in scope. A comma outside round brackets, as in a template with two arguments, would
// split the macro's argument.
#define KV_MAIL_FELD(ziel, ausdruck)         \
  if (auto r = (ausdruck); !r)               \
    return fehler(r.error());                \
  else                                       \
    ziel = std::move(*r)
  KV_MAIL_FELD(k.id, mail_kann_null<std::string>(*d, "id"));
  KV_MAIL_FELD(k.anbieterId, d->lesen_oder<std::string>("anbieterId", ""));
  KV_MAIL_FELD(k.anzeigename, mail_pflicht<std::string>(*d, "anzeigename"));
  KV_MAIL_FELD(k.adresse, mail_pflicht<std::string>(*d, "adresse"));
  KV_MAIL_FELD(k.imap, mail_pflicht<mail::ServerCfg>(*d, "imap"));
  KV_MAIL_FELD(k.smtp, mail_pflicht<mail::ServerCfg>(*d, "smtp"));
  // auth is read by mail_auth_json and not through lesen<T>, so mail_pflicht doesn't fit and the
  // presence check stands here.
  if (!d->feld("auth")) return fehler(mail_feld_fehlt("auth"));
  KV_MAIL_FELD(k.auth, mail_auth_json(*d->feld("auth")));
  std::optional<std::string> passwort, refresh;
  KV_MAIL_FELD(passwort, mail_kann_null<std::string>(*d, "passwort"));
  KV_MAIL_FELD(k.signatur, d->lesen_oder<std::string>("signatur", ""));
  KV_MAIL_FELD(refresh, mail_kann_null<std::string>(*d, "oauthRefresh"));
  // An absent key and null are both accepted and leave the list untouched.
  if (const Json* s = d->feld("shared"); s && !s->is_null()) {
    auto liste = liste_lesen<std::string>(*s);
    if (!liste) return fehler(liste.error());
    k.shared = std::move(*liste);
  }
#undef KV_MAIL_FELD
  if (passwort) k.passwort = tresor::kdbx::SecretString(*passwort);
  if (refresh) k.oauthRefresh = tresor::kdbx::SecretString(*refresh);
  // Has to come after the copies above, as it zeroes the bytes they are made from. OPENSSL_cleanse
  // is used because a compiler may drop a plain memset on memory that is about to be freed, and
  // capacity() also covers bytes behind the end of the text.
  for (auto* s : {&passwort, &refresh})
    if (*s) OPENSSL_cleanse((*s)->data(), (*s)->capacity());
  return k;
}

template <>
std::expected<mail::OAuthNeu, std::string> lesen<mail::OAuthNeu>(const Json& v) {
  auto fehler = [](std::string grund) { return std::unexpected(grund + " (struct OAuthNeu)"); };
  auto d = Datensatz::oeffnen(v, {"anzeigename", "imap", "smtp", "signatur"}, true);
  if (!d) return fehler(d.error());
  auto anzeigename = mail_pflicht<std::string>(*d, "anzeigename");
  if (!anzeigename) return fehler(anzeigename.error());
  auto imap = mail_pflicht<mail::ServerCfg>(*d, "imap");
  if (!imap) return fehler(imap.error());
  auto smtp = mail_pflicht<mail::ServerCfg>(*d, "smtp");
  if (!smtp) return fehler(smtp.error());
  // Required here, while MailSpeichern takes an absent signature as an empty text.
  auto signatur = mail_pflicht<std::string>(*d, "signatur");
  if (!signatur) return fehler(signatur.error());
  return mail::OAuthNeu{std::move(*anzeigename), std::move(*imap), std::move(*smtp), std::move(*signatur)};
}

}  // namespace kv::json
