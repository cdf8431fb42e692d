#pragma once
// A stand-in for the OAuth providers of mail accounts in tests: HTTPS on
// loopback with a test CA, serving Microsoft's and Google's paths alike.
// - authorize ("/common/oauth2/v2.0/authorize", "/o/oauth2/v2/auth"): answers
//   302 to the redirect_uri with a code and the state (or, for a refused
//   sign-in, error and error_description with the state);
// - token ("/common/oauth2/v2.0/token", "/token"): the authorization_code
//   grant checks redirect_uri, client_id and the PKCE verifier (S256) and
//   answers refresh token, access token and an id_token with the e-mail
//   claim; the refresh_token grant answers a new access token for a known
//   refresh token (rotating it when asked);
// - introspection ("/introspect", RFC 7662 form POST of `token`): active and
//   the user's e-mail for an access token it issued, for an IMAP server's
//   OAuth check.
// - revocation ("/revoke", RFC 7009 form POST of `token`): forgets the
//   refresh or access token it names and answers 200.
// Every request is recorded; a scripted answer replaces the next one of a path
// (one with an `abbruch` gets its headers and no body: silence until the
// stand-in stops, or the connection closed).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_graph.hpp"

namespace kvfake {

// What the next sign-in through the authorize address gives.
struct OAuthAnmeldung {
  std::string email;  // the id_token's claim; empty: no e-mail claim at all
  std::string claim_name = "email";
  std::string refresh_token = "rt-neu";
  std::optional<std::string> fehler;  // the provider refuses: error=<this>
  std::string fehler_text = "The user refused.";
  // The token answer of this sign-in: "expires_in" as raw JSON (empty: left
  // out), the id_token's nonce (none: the one the authorize request carried,
  // left out when it carried none; "": no nonce member), and without a
  // refresh token when asked.
  std::string expires_in = "3599";
  std::optional<std::string> nonce;
  bool ohne_refresh = false;
};

class FakeOAuth {
 public:
  explicit FakeOAuth(const Zertifikate& zert);
  ~FakeOAuth();
  FakeOAuth(const FakeOAuth&) = delete;
  FakeOAuth& operator=(const FakeOAuth&) = delete;

  std::string basis() const;
  int port() const { return port_; }
  void anmeldung(OAuthAnmeldung a);

  // A refresh token the refresh grant accepts, for that user; expires_in of
  // the answers (absent: left out); rotieren: every answer carries a new
  // refresh token.
  void refresh_token_anlegen(const std::string& token, const std::string& email);
  std::optional<std::int64_t> expires_in = 3599;
  bool rotieren = false;

  // The next request of this path gets this answer instead.
  void antworten(const std::string& pfad, GraphAntwort a);
  std::vector<GraphAnfrage> anfragen() const;
  // The form fields of the recorded POSTs to a path, in order.
  std::vector<std::map<std::string, std::string>> formulare(const std::string& pfad) const;

 private:
  struct Innen;
  std::unique_ptr<Innen> innen_;
  int port_ = 0;
  std::thread thread_;
};

// base64url without padding.
std::string base64url(const std::string& bytes);

}  // namespace kvfake
