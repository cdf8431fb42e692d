/*
 * Finds the authorize, token and optional revoke addresses of an OAuth integration. They come from
 * the manifest when it names both authorize and token, otherwise from a cache in IntegZustand or,
 * failing that, from the issuer's discovery document. Both ways meet in one check for https and an
 * allowed origin, so cached addresses are checked again on each call, against the origins of the
 * manifest at hand. The HTTP client and the time limit for such requests are set up here as well.
 */
#include "integrationen/endpunkte.hpp"

#include <mutex>

#include "integrationen/katalog.hpp"
#include "integrationen/manifest.hpp"
#include "integrationen/texte.hpp"
#include "integrationen/zustand.hpp"
#include "mail/http_client.hpp"
#include "util/dezimal.hpp"
#include "util/test_umgebung.hpp"
#include "util/url.hpp"

namespace kv::integrationen {

namespace {

constexpr std::string_view kEntdeckungPfad = "/.well-known/openid-configuration";
// A discovery document is a few kilobytes; more is not one.
constexpr std::size_t kEntdeckungHoechstens = 1u << 20;

ApiFehler fehler(const tresor::DienstText& t) { return ApiFehler::other(t.de, t.en); }

std::string text_oder_leer(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Fetches and reads the issuer's discovery document (nothing cached here).
std::expected<OauthEndpunkte, ApiFehler> entdecken(std::string_view issuer) {
  // The path appended below starts with a slash, so those at the end of the issuer go first to
  // avoid a double one.
  std::string adresse(issuer);
  while (adresse.ends_with('/')) adresse.pop_back();
  adresse += kEntdeckungPfad;
  auto client = oauth_http_client_bauen();
  if (!client) return std::unexpected(mail::http_fehler_mit_ursache(texte::kNetzFehler.de, texte::kNetzFehler.en, client.error()));
  http::Anfrage anfrage;
  anfrage.url = std::move(adresse);
  anfrage.zeitlimit = oauth_http_frist();
  anfrage.max_koerper = kEntdeckungHoechstens;
  auto antwort = client->senden(anfrage);
  if (!antwort)
    return std::unexpected(mail::http_fehler_mit_ursache(texte::kAnbieterUnerreichbar.de, texte::kAnbieterUnerreichbar.en,
                                                         antwort.error()));
  // The status is not looked at: a redirect or an error page is judged by its body.
  if (antwort->koerper_fehler)
    return std::unexpected(mail::http_fehler_mit_ursache(texte::kAnbieterUnlesbar.de, texte::kAnbieterUnlesbar.en,
                                                         *antwort->koerper_fehler));
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(antwort->koerper);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fehler_mit_ursache(texte::kAnbieterUnlesbar.de, texte::kAnbieterUnlesbar.en, e.what()));
  }
  OauthEndpunkte e;
  // Valid JSON that is no object, or an address that is no string, leaves the fields empty and
  // ends in the missing-endpoints error. A missing revocation address is no error and stays unset.
  if (doc.is_object()) {
    e.authorize = text_oder_leer(doc, "authorization_endpoint");
    e.token = text_oder_leer(doc, "token_endpoint");
    if (auto it = doc.find("revocation_endpoint"); it != doc.end() && it->is_string()) e.revoke = it->get<std::string>();
  }
  if (e.authorize.empty() || e.token.empty()) return std::unexpected(fehler(texte::kKeineEndpunkte));
  return e;
}

std::expected<void, ApiFehler> endpunkt_pruefen(std::string_view adresse, std::span<const Ursprung> erlaubt) {
  const auto u = url::parsen(adresse);
  if (!u) return std::unexpected(fehler(texte::kEndpunktUngueltig));
  // The scheme is tested apart from the origin list, so an http origin on that list would still
  // not do for an endpoint.
  if (u->schema != "https" || !ursprung_erlaubt(*u, erlaubt)) return std::unexpected(fehler(texte::kEndpunktNichtErlaubt));
  return {};
}

}  // namespace

std::expected<http::Client, std::string> oauth_http_client_bauen() {
  http::ClientKonfig k;
  k.user_agent.clear();
  k.lesen.reset();  // the request's whole limit governs
  k.ca_datei = mail::mail_ca_datei();
  // With 0 a redirect comes back as the answer itself, so what a request carries does not go on to
  // an address that endpunkt_pruefen has not seen.
  k.max_weiterleitungen = 0;
  return http::Client::bauen(std::move(k));
}

std::chrono::milliseconds oauth_http_frist() {
  if (auto v = test_einstellung("KORVANE_OAUTH_HTTP_FRIST"))
    if (auto n = dezimal::lesen(*v, 3600)) return std::chrono::seconds(static_cast<std::int64_t>(*n));
  return std::chrono::seconds(30);
}

std::expected<OauthEndpunkte, ApiFehler> oauth_endpunkte_finden(IntegZustand& integ, const Manifest& m,
                                                                const std::optional<std::string>& basis) {
  const auto* o = std::get_if<OauthKonfig>(&m.auth);
  if (!o) return std::unexpected(fehler(texte::kEndpunktUngueltig));
  OauthEndpunkte e;
  // A manifest that names only one of the two is treated like one that names neither: all the
  // addresses then come from discovery.
  if (o->authorize && o->token) {
    e.authorize = basis_einsetzen(*o->authorize, basis);
    e.token = basis_einsetzen(*o->token, basis);
    if (o->revoke) e.revoke = basis_einsetzen(*o->revoke, basis);
  } else {
    // The instance address is filled in before the lookup, so two instances of one integration get
    // cache entries of their own.
    const std::string issuer = basis_einsetzen(o->issuer.value_or(""), basis);
    std::optional<OauthEndpunkte> gefunden;
    {
      // Held only to copy the entry out; the request below runs without the lock, so a slow
      // provider does not block other callers. Two callers that both miss may both fetch, and the
      // later result stays. Failures are not stored, so the next call tries again.
      std::lock_guard lock(integ.entdeckung_mutex);
      if (auto it = integ.entdeckung.find(issuer); it != integ.entdeckung.end()) gefunden = it->second;
    }
    if (!gefunden) {
      auto neu = entdecken(issuer);
      if (!neu) return std::unexpected(std::move(neu).error());
      std::lock_guard lock(integ.entdeckung_mutex);
      integ.entdeckung.insert_or_assign(issuer, *neu);
      gefunden = std::move(*neu);
    }
    e = std::move(*gefunden);
  }
  const auto erlaubt = erlaubte_urspruenge(m.origins, basis);
  if (auto p = endpunkt_pruefen(e.authorize, erlaubt); !p) return std::unexpected(std::move(p).error());
  if (auto p = endpunkt_pruefen(e.token, erlaubt); !p) return std::unexpected(std::move(p).error());
  // Revocation is optional, but an address that is present and fails the check fails the whole
  // call.
  if (e.revoke)
    if (auto p = endpunkt_pruefen(*e.revoke, erlaubt); !p) return std::unexpected(std::move(p).error());
  return e;
}

}  // namespace kv::integrationen
