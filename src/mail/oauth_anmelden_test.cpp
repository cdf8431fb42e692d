/*
 * Checks the parts of the sign-in that need neither browser nor network: the address claim of an
 * id_token, the PKCE texts and the address comparison, and also the JSON form of a mail server's
 * settings. Most tests walk a table of inputs and expected results and print the input when a case
 * fails.
 */
#include "mail/oauth_anmelden.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "mail/konto.hpp"
#include "net/oauth_pkce.hpp"

namespace kv::mail {
namespace {

// Builds token segments as a provider would, with OpenSSL's encoder and then the URL alphabet.
// With polster the "=" signs stay, which gives the reader a segment it has to refuse.
std::string b64url_ohne_polster(const std::string& text, bool polster = false) {
  // Four characters for each three bytes begun, plus the NUL that EVP_EncodeBlock appends: the 14
  // bytes of {"alg":"none"} need 4 * 5 + 1 = 21. The returned count leaves the NUL out, so the
  // resize drops it.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  if (!polster)
    while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// The address comes back with its blanks and capitals, since trimming is left to adresse_passt. A
// claim without "@" or of another type is passed over for the next name, and the payload may end
// at a dot or at the end of the text. Padding, an array as payload, broken base64 and a text
// without a dot give nothing.
TEST(OAuthAnmelden, ReadsTheAddressClaimOfAnIdToken) {
  // id_token_adresse skips everything up to the first dot, so the header's content has no
  // influence.
  const std::string kopf = b64url_ohne_polster(R"({"alg":"none"})") + ".";
  struct Fall {
    std::string token;
    std::optional<std::string> adresse;
  } faelle[] = {
      {kopf + b64url_ohne_polster(R"({"email":" A@B.org ","upn":"c@d"})") + ".sig", " A@B.org "},
      {kopf + b64url_ohne_polster(R"({"email":"kein-at","preferred_username":"p@q","upn":"c@d"})"), "p@q"},
      {kopf + b64url_ohne_polster(R"({"email":5,"upn":"c@d"})") + ".", "c@d"},
      {kopf + b64url_ohne_polster(R"({"sub":"x"})") + ".", std::nullopt},
      {kopf + b64url_ohne_polster(R"({"email":"a@b.c"})", true) + ".", std::nullopt},
      {kopf + b64url_ohne_polster("[\"a@b\"]") + ".", std::nullopt},
      {kopf + "%%%.", std::nullopt},
      {"ohne-punkt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(id_token_adresse(f.token), f.adresse) << f.token;
}

TEST(OAuthAnmelden, PkceChallengeAndRandomTextsAreUrlSafeBase64) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(net::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::string a = net::oauth_zufall(32), b = net::oauth_zufall(32);
  // 32 bytes are ten groups of three, making 40 characters, and two more bytes, making 3 without
  // padding.
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  // This alphabet is what lets the challenge stand in the sign-in address without
  // percent-encoding.
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
}

// The rule is one-sided: a blank claim matches, while a real claim against a blank expectation
// does not. The "Ä" case shows that lower-casing reaches beyond ASCII.
TEST(OAuthAnmelden, AClaimMatchesTheAddressTrimmedAndInAnyCase) {
  struct Fall {
    std::string claim, erwartet;
    bool passt;
  } faelle[] = {
      {"", "anna@example.org", true},        {"  ", "anna@example.org", true},
      {" ANNA@Example.org ", "anna@example.org\t", true}, {"ÄNNA@example.org", "änna@example.org", true},
      {"bob@example.org", "anna@example.org", false},      {"anna@example.org", "", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(adresse_passt(f.claim, f.erwartet), f.passt) << f.claim;
}

// An object may carry extra members, but an array needs exactly three elements. The port must be
// an integer from 0 to 65535, and the tls names count only in lower case.
TEST(MailKontoJson, ReadsAServerAsObjectOrArrayAndRefusesTheRest) {
  using J = nlohmann::json;
  struct Fall {
    J wert;
    std::optional<ServerCfg> erwartet;
  } faelle[] = {
      {J{{"host", "h"}, {"port", 993}, {"tls", "ssl"}, {"extra", 1}}, ServerCfg{"h", 993, MailTls::ssl}},
      {J::array({"h", 0, "starttls"}), ServerCfg{"h", 0, MailTls::starttls}},
      {J::array({"h", 65535, "ssl"}), ServerCfg{"h", 65535, MailTls::ssl}},
      {J::array({"h", 65536, "ssl"}), std::nullopt},
      {J::array({"h", -1, "ssl"}), std::nullopt},
      {J::array({"h", 1.5, "ssl"}), std::nullopt},
      {J::array({"h", 25, "SSL"}), std::nullopt},
      {J::array({"h", 25, "tls"}), std::nullopt},
      {J::array({"h", 25}), std::nullopt},
      {J::array({"h", 25, "ssl", "x"}), std::nullopt},
      {J{{"host", "h"}, {"port", 25}}, std::nullopt},
      {J{{"port", 25}, {"tls", "ssl"}}, std::nullopt},
      {J("h|25|ssl"), std::nullopt},
  };
  for (const auto& f : faelle) {
    auto r = server_json_lesen(f.wert);
    // The error is folded into nullopt, so the table checks that a value is refused, not with
    // which text.
    EXPECT_EQ(r ? std::optional(*r) : std::nullopt, f.erwartet) << f.wert.dump();
  }
  // Writing uses the object form; the JSON library sorts the keys, hence host, port, tls.
  EXPECT_EQ(server_json({"h", 587, MailTls::starttls}).dump(), R"({"host":"h","port":587,"tls":"starttls"})");
}

}  // namespace
}  // namespace kv::mail
