/*
 * Turns a provider id into OAuth endpoints, scopes and client id, and trades a refresh token for a
 * new access token. The refresh collects its form field by field, hands it to
 * token_formular_senden, which posts it and parses the reply, and then reads the tokens from the
 * JSON. The browser sign-in uses the same form and post functions for its code exchange. Plain
 * strings that carried the form or the reply are overwritten once their content sits in a Geheim,
 * and TokenJsonWischen does the same for the parsed JSON.
 */
#include "mail/oauth.hpp"

#include <openssl/crypto.h>

#include "basis/sprache.hpp"
#include "mail/http_client.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

const std::string_view kMicrosoftScopesVoll =
    "https://graph.microsoft.com/Mail.ReadWrite https://graph.microsoft.com/Mail.Send "
    "https://graph.microsoft.com/Mail.ReadWrite.Shared https://graph.microsoft.com/Mail.Send.Shared "
    "offline_access openid email https://graph.microsoft.com/Calendars.ReadWrite";
const std::string_view kMicrosoftScopesKurz =
    "https://graph.microsoft.com/Mail.ReadWrite https://graph.microsoft.com/Mail.Send offline_access openid email";
// The build's setting KV_MICROSOFT_CLIENT_ID: this program's registration as
// a public client, empty when the build has none.
const std::string_view kMicrosoftClientId = KV_MICROSOFT_CLIENT_ID;

namespace {

constexpr std::string_view kGmailScopes = "https://mail.google.com/ openid email";

}  // namespace

std::optional<OAuthAnbieter> oauth_anbieter(std::string_view id) {
  if (id == "outlook" || id == "m365") {
    // Both ids share the "common" tenant, which takes work or school accounts as well as personal
    // ones.
    const std::string ms = origin_oder("KORVANE_OAUTH_MICROSOFT", "https://login.microsoftonline.com");
    return OAuthAnbieter{ms + "/common/oauth2/v2.0/authorize", ms + "/common/oauth2/v2.0/token",
                         std::string(kMicrosoftScopesVoll), std::string(kMicrosoftClientId)};
  }
  if (id == "gmail") {
    // Google's sign-in and token endpoints have different hosts by default, yet both lookups use
    // the same setting name.
    const std::string konten = origin_oder("KORVANE_OAUTH_GOOGLE", "https://accounts.google.com");
    const std::string token = origin_oder("KORVANE_OAUTH_GOOGLE", "https://oauth2.googleapis.com");
    // With the empty client id mail_oauth_anmelden stops with its missing-app-ID error before a
    // socket or browser is opened.
    return OAuthAnbieter{konten + "/o/oauth2/v2/auth", token + "/token", std::string(kGmailScopes), ""};
  }
  return std::nullopt;
}

// The struct holds only a reference, so it must be declared after the JSON it wipes: locals are
// destroyed in reverse order, and the JSON then still exists here. A reply that is not an object
// has no token members and is left as it is.
TokenJsonWischen::~TokenJsonWischen() {
  if (!j.is_object()) return;
  for (const char* k : {"access_token", "refresh_token", "id_token"})
    if (auto it = j.find(k); it != j.end() && it->is_string()) {
      // get_ref yields the string stored inside the JSON; wiping a copy from get would leave the
      // token in place.
      auto& s = it->get_ref<std::string&>();
      OPENSSL_cleanse(s.data(), s.capacity());
    }
}

void formular_feld(std::string& out, std::string_view name, std::string_view wert) {
  if (!out.empty()) out.push_back('&');
  url::formular_kodieren(out, name);
  out.push_back('=');
  url::formular_kodieren(out, wert);
}

// The HTTP status is not examined, because an OAuth error reply is JSON as well: the caller sees
// that the token is missing and can read error_description.
std::expected<nlohmann::json, ApiFehler> token_formular_senden(const std::string& url, Geheim formular,
                                                               std::string_view de, std::string_view en) {
  http::Anfrage a;
  a.methode = "POST";
  a.url = url;
  a.zeitlimit = kMailHttpZeitlimit;
  a.kopf.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  a.koerper = formular.text();
  auto r = mail_http_client().senden(a);
  // Comes before the check of r, so the request body is overwritten after a failed send too.
  OPENSSL_cleanse(a.koerper->data(), a.koerper->capacity());
  if (!r) return std::unexpected(http_fehler_mit_ursache(de, en, r.error()));
  // The reply's text goes into a Geheim and the plain string is overwritten before koerper_fehler
  // is looked at, which covers the error return as well.
  Geheim koerper(r->koerper);
  OPENSSL_cleanse(r->koerper.data(), r->koerper.capacity());
  if (r->koerper_fehler)
    return std::unexpected(http_fehler_mit_ursache("Token-Antwort unlesbar:", "Token response unreadable:", *r->koerper_fehler));
  // An empty body or an HTML error page makes the parser throw; the catch turns that into an
  // ApiFehler, so callers need no handler.
  try {
    return nlohmann::json::parse(koerper.text());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(http_fehler_mit_ursache("Token-Antwort unlesbar:", "Token response unreadable:", e.what()));
  }
}

std::expected<TokenErneuerung, ApiFehler> oauth_token_erneuern(const OAuthAnbieter& anbieter, std::string_view refresh_token,
                                                               std::string_view scope) {
  std::string form;
  formular_feld(form, "client_id", anbieter.client_id);
  formular_feld(form, "grant_type", "refresh_token");
  formular_feld(form, "refresh_token", refresh_token);
  formular_feld(form, "scope", scope);
  Geheim formular(form);
  OPENSSL_cleanse(form.data(), form.capacity());
  auto antwort = token_formular_senden(anbieter.token, std::move(formular), "Token-Erneuerung fehlgeschlagen:",
                                       "Token refresh failed:");
  if (!antwort) return std::unexpected(std::move(antwort).error());
  nlohmann::json& j = *antwort;
  // Runs at each return below, after the result has been built from the tokens.
  TokenJsonWischen wischen{j};

  // The is_object test comes first because operator[] with a key throws on an array or a number;
  // such a reply counts as one without a token.
  const auto* at = j.is_object() && j.contains("access_token") ? &j["access_token"] : nullptr;
  if (!at || !at->is_string()) {
    std::string beschreibung;
    if (j.is_object() && j.contains("error_description") && j["error_description"].is_string())
      beschreibung = utf8::kuerzen(j["error_description"].get_ref<const std::string&>(), 200);
    // AADSTS65001 is Microsoft's code for missing consent; the word "consent" catches descriptions
    // without the code. Both are searched in the shortened text, so a match beyond the cut goes
    // unseen and ends in the general message below.
    if (beschreibung.find("AADSTS65001") != std::string::npos ||
        utf8::klein(beschreibung).find("consent") != std::string::npos)
      return std::unexpected(ApiFehler::other(
          "Für diesen Zugriff fehlt die Zustimmung – bitte das Konto einmal neu anmelden (🔄 Neu anmelden).",
          "Consent is missing for this access – please sign in to the account again (🔄 Sign in again)."));
    return std::unexpected(ApiFehler::other(
        text_nach_sprache("Zugriffstoken konnte nicht erneuert werden – bitte neu anmelden.",
                          "Access token couldn't be refreshed – please sign in again.") +
        " " + beschreibung));
  }
  TokenErneuerung out;
  out.access_token = Geheim(at->get_ref<const std::string&>());
  if (auto it = j.find("refresh_token"); it != j.end() && it->is_string()) {
    const auto& neu = it->get_ref<const std::string&>();
    // A provider may send the old token back. Leaving the member unset then tells the caller that
    // nothing new has to be stored.
    if (!neu.empty() && neu != refresh_token) out.refresh_token = Geheim(neu);
  }
  // A missing, fractional or text value keeps the default of 3600. The JSON library stores
  // non-negative integers as unsigned, so 3599 takes the first branch, where a number above
  // INT64_MAX is ignored because it would not fit; a negative one passes through unchanged.
  if (auto it = j.find("expires_in"); it != j.end() && it->is_number_integer()) {
    if (it->is_number_unsigned()) {
      const auto n = it->get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(INT64_MAX)) out.expires_in = static_cast<std::int64_t>(n);
    } else {
      out.expires_in = it->get<std::int64_t>();
    }
  }
  return out;
}

}  // namespace kv::mail
