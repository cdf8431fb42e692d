/*
 * Runs one browser sign-in from the authorization address to the refresh token and the mailbox
 * address. The listener has to be bound first, since the redirect in the address carries its port
 * and the browser may come back as soon as it is opened. The call then blocks until the redirect,
 * a refusal or the time limit, exchanges the code with the PKCE verifier kept here, and works out
 * who signed in from the id_token or, failing that, from Graph. The listener and the secrets are
 * locals, so each early return releases them.
 */
#include "mail/oauth_anmelden.hpp"

#include <openssl/crypto.h>

#include "basis/sprache.hpp"
#include "mail/http_client.hpp"
#include "mail/konto.hpp"
#include "mail/oauth.hpp"
#include "net/oauth_pkce.hpp"
#include "mail/oauth_rueckruf.hpp"
#include "util/dezimal.hpp"
#include "util/test_umgebung.hpp"

namespace kv::mail {

std::chrono::seconds oauth_anmelde_frist() {
  // A setting that is absent or that dezimal::lesen rejects falls through to the default.
  if (auto v = test_einstellung("KORVANE_OAUTH_FRIST"))
    if (auto n = dezimal::lesen(*v, 86400)) return std::chrono::seconds(static_cast<std::int64_t>(*n));
  return std::chrono::seconds(300);
}

std::expected<OAuthErgebnis, ApiFehler> mail_oauth_anmelden(std::string_view anbieter_id,
                                                            const std::optional<std::string>& erwartet,
                                                            const AdresseOeffnen& oeffnen) {
  const auto anbieter = oauth_anbieter(anbieter_id);
  if (!anbieter)
    return std::unexpected(ApiFehler::other("Für diesen Anbieter ist keine OAuth-Einrichtung hinterlegt.",
                                            "No OAuth setup for this provider."));
  // Holds for "gmail", and for the Microsoft ids in a build without KV_MICROSOFT_CLIENT_ID.
  if (anbieter->client_id.empty())
    return std::unexpected(ApiFehler::other("Für diesen Anbieter fehlt noch die App-Kennung (Client-ID).",
                                            "This provider is still missing its app ID (client ID)."));
  // 32 random bytes make 43 characters, the shortest verifier PKCE allows. Only its hash goes into
  // the address; the verifier itself follows in the token request, so the code alone cannot be
  // redeemed.
  const Geheim verifier(net::oauth_zufall(32));
  const std::string challenge = net::pkce_challenge(verifier.text());
  const std::string state = net::oauth_zufall(16);

  AnmeldeLauscher l;
  if (auto b = anmelde_lauscher_binden(l); !b) return std::unexpected(std::move(b).error());
  const std::string redirect = "http://localhost:" + std::to_string(l.port);
  // The challenge goes in unencoded, being URL-safe base64 already, while the scopes contain
  // spaces, colons and slashes. select_account shows the account choice even when the browser is
  // already signed in, so that a second mailbox can be picked.
  const std::string adresse = anbieter->authorize + "?client_id=" + prozent_kodieren(anbieter->client_id) +
                              "&response_type=code&redirect_uri=" + prozent_kodieren(redirect) +
                              "&response_mode=query&scope=" + prozent_kodieren(anbieter->scopes) +
                              "&code_challenge=" + challenge + "&code_challenge_method=S256&state=" +
                              prozent_kodieren(state) + "&prompt=select_account";
  if (auto o = oeffnen(adresse); !o)
    return std::unexpected(fehler_mit_ursache("Browser konnte nicht geöffnet werden:", "Browser couldn't be opened:", o.error()));

  auto code = anmelde_code_abwarten(l, state, oauth_anmelde_frist());
  // Closed whatever the outcome, so the port is not held during the token exchange.
  l.v4.schliessen();
  l.v6.schliessen();
  if (!code) return std::unexpected(std::move(code).error());
  const Geheim code_geheim(*code);
  OPENSSL_cleanse(code->data(), code->capacity());

  std::string form;
  formular_feld(form, "client_id", anbieter->client_id);
  formular_feld(form, "grant_type", "authorization_code");
  formular_feld(form, "code", code_geheim.text());
  formular_feld(form, "redirect_uri", redirect);
  formular_feld(form, "code_verifier", verifier.text());
  formular_feld(form, "scope", anbieter->scopes);
  Geheim formular(form);
  OPENSSL_cleanse(form.data(), form.capacity());
  auto antwort = token_formular_senden(anbieter->token, std::move(formular), "Token-Abruf fehlgeschlagen:",
                                       "Token request failed:");
  if (!antwort) return std::unexpected(std::move(antwort).error());
  nlohmann::json& j = *antwort;
  // Also covers the error returns below, where an access token may already have arrived.
  TokenJsonWischen wischen{j};
  // Without a refresh token there would be nothing to keep once the short-lived access token
  // expires, so the sign-in counts as failed.
  if (!j.is_object() || !j.contains("refresh_token") || !j["refresh_token"].is_string())
    return std::unexpected(ApiFehler::other("Kein Refresh-Token erhalten (fehlt 'offline_access'?).",
                                            "No refresh token received (missing 'offline_access'?)."));
  OAuthErgebnis out;
  out.refresh_token = Geheim(j["refresh_token"].get_ref<const std::string&>());
  // An id_token without a usable address leaves email empty, which is what triggers the question
  // to Graph below.
  if (j.contains("id_token") && j["id_token"].is_string())
    out.email = id_token_adresse(j["id_token"].get_ref<const std::string&>()).value_or("");
  // Without a claim Graph names the mailbox of a Microsoft account.
  if (out.email.empty() && nutzt_graph(anbieter_id) && j.contains("access_token") && j["access_token"].is_string())
    out.email = graph_adresse(j["access_token"].get_ref<const std::string&>()).value_or("");
  // Compares whichever source supplied the address. An address that stayed empty passes, as
  // adresse_passt counts it as a match; a different one discards the tokens just received.
  if (erwartet && !adresse_passt(out.email, *erwartet))
    return std::unexpected(ApiFehler::other(
        "Anmeldung gehört zu einem anderen Postfach – bitte mit der Adresse dieses Kontos anmelden.",
        "This sign-in belongs to a different mailbox – please sign in with this account's address."));
  return out;
}

}  // namespace kv::mail
