#pragma once
// The endpoints of an oauth2 integration: written in its manifest, or read
// from its issuer's OpenID discovery document (cached per issuer for the
// life of the process in IntegZustand::entdeckung); every one of them must be
// an https address on the integration's allowed origins.
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "api/fehler.hpp"
#include "http/http.hpp"

namespace kv::integrationen {

struct IntegZustand;
struct Manifest;

struct OauthEndpunkte {
  std::string authorize;
  std::string token;
  std::optional<std::string> revoke;
  bool operator==(const OauthEndpunkte&) const = default;
};

// The manifest's endpoints or the discovered (or cached) ones, "{basis}"
// replaced by the instance address, each checked; else the first failure.
std::expected<OauthEndpunkte, ApiFehler> oauth_endpunkte_finden(IntegZustand& integ, const Manifest& m,
                                                                const std::optional<std::string>& basis);

// A new client for the requests to an OAuth provider (discovery, token,
// revocation): the mail client's settings and extra CA (KORVANE_MAIL_CA),
// TLS verified, redirects not followed. The error is the HTTP layer's text.
std::expected<http::Client, std::string> oauth_http_client_bauen();

// The limit of one whole request to an OAuth provider: 30 seconds; test
// builds take KORVANE_OAUTH_HTTP_FRIST (seconds) instead.
std::chrono::milliseconds oauth_http_frist();

}  // namespace kv::integrationen
