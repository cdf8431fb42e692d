#pragma once
// The manifest of a web integration: its name, the origins it may use, how
// the user signs in, where its window opens. The program carries a fixed
// catalogue of them (katalog.hpp); the records never change once read.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv::integrationen {

struct Fill {
  std::string user;
  std::string pass;
  std::optional<std::string> submit;
  bool operator==(const Fill&) const = default;
};

struct SessionKonfig {
  std::string login_url;
  std::optional<Fill> fill;
  std::optional<std::string> totp;  // present: the provider may ask for a code
  bool operator==(const SessionKonfig&) const = default;
};

struct ApikeyKonfig {
  std::string header;
  std::string prefix;
  std::string setup = "manual";
  bool operator==(const ApikeyKonfig&) const = default;
};

struct OauthKonfig {
  std::optional<std::string> issuer;
  std::optional<std::string> authorize;
  std::optional<std::string> token;
  std::optional<std::string> revoke;
  std::string client_id;
  bool pkce = true;
  std::vector<std::string> scopes;
  std::string redirect = "http://127.0.0.1:{port}/cb";
  std::map<std::string, std::string> extra_params;
  std::optional<std::string> session_bootstrap;
  bool operator==(const OauthKonfig&) const = default;
};

// Tagged by "driver" in the document: "oauth2", "session" or "apikey".
using Auth = std::variant<OauthKonfig, SessionKonfig, ApikeyKonfig>;

struct WebviewKonfig {
  std::string start_url;
  bool operator==(const WebviewKonfig&) const = default;
};

struct Manifest {
  std::string id;
  std::string name;
  std::vector<std::string> origins;
  Auth auth;
  WebviewKonfig webview;
  std::optional<Fill> fallback_fill;
  bool basis_waehlbar = false;
  std::optional<std::string> hinweis;
  std::optional<std::string> kategorie;
  bool folgt = false;
  bool operator==(const Manifest&) const = default;
};

// Reads one manifest document: a key a record does not know, a key given
// twice, a value of the wrong type, a missing required key or text after the
// value make it unreadable; the error describes the fault.
std::expected<Manifest, std::string> manifest_lesen(std::string_view text);

// "oauth2", "session" or "apikey".
std::string_view treiber_name(const Auth& auth);

// The selectors for filling the sign-in form: the session driver's own, else
// the manifest's fallback; none when neither is given.
const Fill* fill_fuer(const Manifest& m);

}  // namespace kv::integrationen
