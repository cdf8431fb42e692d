// What an integration's OAuth sign-in sends and reads: the authorization
// address in its order and encoding, the nonce of ID tokens, and the token
// endpoint's answers with their messages.
#include "integrationen/oauth_anfrage.hpp"

#include <gtest/gtest.h>

#include "api/fehler.hpp"
#include "basis/sprache.hpp"
#include "util/base64.hpp"

namespace kv::integrationen {
namespace {

// Encodes test payloads the way nonce_aus_id_token expects them, so the tables below can show the
// JSON in clear.
std::string b64(std::string_view s) {
  return base64::url_kodieren({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

TEST(IntegOauthAdresse, OrderSeparatorAndEncoding) {
  OauthKonfig o;
  o.client_id = "kv client/1";
  o.scopes = {"openid", "email"};
  // Written with prompt first, yet access_type comes first in the expected address, because the
  // map sorts its keys. The "&" and "=" inside the value must be encoded, or they would start a
  // parameter of their own.
  o.extra_params = {{"prompt", "select account"}, {"access_type", "offline&x=ä"}};
  const std::string redirect = "http://127.0.0.1:48417/cb";
  // The nonce consists of a letter and the four unreserved marks and so stays unchanged, while
  // "+", "/" and "=" in the state are all encoded.
  EXPECT_EQ(anmelde_url_bauen(o, "https://idp.example/auth", redirect, "CH-_a", "st+/=", std::string("n~.-_")),
            "https://idp.example/auth?client_id=kv%20client%2F1&response_type=code"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A48417%2Fcb&scope=openid%20email&code_challenge=CH-_a"
            "&code_challenge_method=S256&state=st%2B%2F%3D&nonce=n~.-_"
            "&access_type=offline%26x%3D%C3%A4&prompt=select%20account");
  // An address with a query already gets "&"; without a nonce none is sent.
  o.extra_params.clear();
  o.scopes = {"profile"};
  // The blank in "tenant=a b" survives, which shows that the endpoint is taken over without
  // encoding.
  EXPECT_EQ(anmelde_url_bauen(o, "https://idp.example/auth?tenant=a b", redirect, "C", "S", std::nullopt),
            "https://idp.example/auth?tenant=a b&client_id=kv%20client%2F1&response_type=code"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A48417%2Fcb&scope=profile&code_challenge=C"
            "&code_challenge_method=S256&state=S");
}

TEST(IntegOauthAdresse, NonceOnlyWithTheScopeOpenidItself) {
  // The scope has to match as a whole and in its case, at any position in the list; longer words
  // that contain openid do not count.
  struct Fall {
    std::vector<std::string> scopes;
    bool nonce;
  } faelle[] = {
      {{"openid", "email"}, true}, {{"email", "openid"}, true}, {{"openid_connect"}, false},
      {{"OpenID"}, false},         {{"xopenid"}, false},         {{"email"}, false},
  };
  for (const auto& f : faelle) {
    OauthKonfig o;
    o.scopes = f.scopes;
    EXPECT_EQ(nonce_noetig(o), f.nonce) << f.scopes[0];
  }
}

TEST(IntegOauthNonce, ReadFromThePayloadOnly) {
  // The payload shared by several rows, so that only the token's framing differs between them.
  const std::string mit = b64(R"({"nonce":"abc","sub":"x"})");
  struct Fall {
    std::string token;
    std::optional<std::string> nonce;
  } faelle[] = {
      {b64(R"({"alg":"none"})") + "." + mit + ".sig", "abc"},
      {"kopf." + mit, "abc"},                                  // one "." only: the rest is the payload
      {"." + mit + "..", "abc"},
      {"kopf." + b64(R"({"sub":"x"})") + ".s", std::nullopt},  // no nonce member
      {"kopf." + b64(R"({"nonce":7})") + ".s", std::nullopt},  // not a string
      {"kopf." + b64(R"({"nonce":"abc"})") + "=.s", std::nullopt},  // padding
      {"kopf." + mit.substr(0, mit.size() - 1) + "*.s", std::nullopt},  // outside the alphabet
      {"kopf." + b64("[1,") + ".s", std::nullopt},             // not JSON
      {mit, std::nullopt},                                      // no "." at all
      {"", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(nonce_aus_id_token(f.token), f.nonce) << f.token;
  // A stray bit in the last character gives no nonce.
  EXPECT_EQ(nonce_aus_id_token("k." + b64(R"({"nonce":"A"})")), "A");
  // The 13 bytes of this JSON encode to 18 characters, the last of which carries two data bits and
  // four unused zero bits. That character is "Q"; adding one makes it "R", still in the alphabet
  // but with an unused bit set.
  std::string krumm = b64(R"({"nonce":"A"})");
  // With a length divisible by four the last character would have no unused bits, and the change
  // below would alter the payload instead.
  ASSERT_NE(krumm.size() % 4, 0u);
  krumm.back() = static_cast<char>(krumm.back() + 1);
  EXPECT_EQ(nonce_aus_id_token("k." + krumm), std::nullopt);
}

TEST(IntegOauthToken, AnswersAndTheirMessages) {
  // The messages follow the language setting, which outlives a test, so it is set here and put
  // back to German at the end.
  sprache_einstellen("de");
  // Forty characters more than the refusal message keeps.
  const std::string lang(200, 'd');
  struct Fall {
    const char* name;
    long status;
    std::string koerper;
    std::string fehler;  // "" : accepted
  } faelle[] = {
      {"refused with a long description", 400, R"({"error":"invalid_grant","error_description":")" + lang + "\"}",
       "Anmeldung abgelehnt: invalid_grant " + std::string(160, 'd')},
      {"error null beside a token counts", 200, R"({"access_token":"a","error":null})", "Anmeldung abgelehnt:"},
      {"an error without a string", 200, R"({"access_token":"a","error":5,"error_description":" x "})",
       "Anmeldung abgelehnt:   x"},
      {"a status outside 2xx without error", 302, R"({"access_token":"a"})", "Anmeldung abgelehnt:"},
      {"a description counted in characters", 401, R"({"error":"e","error_description":")" + std::string(159, 'a') + "\\u00f6\\u00f6\"}",
       "Anmeldung abgelehnt: e " + std::string(159, 'a') + "\xc3\xb6"},
      {"no access token", 200, R"({"refresh_token":"r"})", "Kein Zugriffstoken erhalten."},
      {"an access token that is no string", 200, R"({"access_token":5})", "Kein Zugriffstoken erhalten."},
      {"not an object", 200, R"([1])", "Kein Zugriffstoken erhalten."},
      {"the empty access token counts", 200, R"({"access_token":""})", ""},
  };
  // The row with two escaped "ö" has 161 characters after JSON decoding. The cut at 160 keeps one
  // of them whole, although the result is 161 bytes long; a cut by bytes would split it.
  for (const auto& f : faelle) {
    auto r = token_antwort_lesen(f.status, f.koerper);
    EXPECT_EQ(r ? "" : api_fehler_text(r.error()), f.fehler) << f.name;
  }
  sprache_einstellen("en");
  // The same kind of refusal in English shows that the text is picked when the answer is read, not
  // once at start.
  auto r = token_antwort_lesen(400, R"({"error":"x"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(api_fehler_text(r.error()), "Sign-in rejected: x");
  sprache_einstellen("de");
}

TEST(IntegOauthToken, UnreadableBodyGivesTheParserTextWithoutTheBody) {
  sprache_einstellen("de");
  // Three ways to be unreadable: form text instead of JSON, an empty body, and an object that
  // breaks off after its token.
  for (const std::string koerper : {"access_token=geheim123&x=1", "", "{\"access_token\":\"geheim123\""}) {
    auto r = token_antwort_lesen(200, koerper);
    ASSERT_FALSE(r) << koerper;
    const std::string text = api_fehler_text(r.error());
    EXPECT_TRUE(text.starts_with("Token-Antwort unlesbar: ")) << text;
    // Something of the parser's description must be left after the prefix; cutting it away
    // entirely would also pass the checks below.
    EXPECT_GT(text.size(), std::string("Token-Antwort unlesbar: ").size()) << text;
    EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
    EXPECT_EQ(text.find("last read"), std::string::npos) << text;
  }
}

TEST(IntegOauthToken, MembersReadAndLifetime) {
  // expires_in is raw JSON text pasted into the body, so the row with inner quotes tests a string
  // and not a number.
  struct Fall {
    std::string expires_in;
    std::uint64_t lebensdauer;
  } faelle[] = {{"7200", 7200}, {"0", 0}, {"\"7200\"", 3600}, {"-5", 3600}, {"7200.5", 3600}, {"7200.0", 3600},
                {"null", 3600}, {"18446744073709551615", 18446744073709551615u}};
  for (const auto& f : faelle) {
    auto r = token_antwort_lesen(200, R"({"access_token":"a","expires_in":)" + f.expires_in + "}");
    ASSERT_TRUE(r) << f.expires_in;
    EXPECT_EQ(r->lebensdauer, f.lebensdauer) << f.expires_in;
  }
  // 201 is accepted like 200, since the whole range 200-299 counts as success.
  auto r = token_antwort_lesen(201, R"({"access_token":"a","refresh_token":"r","id_token":"i.j.k"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->access, "a");
  EXPECT_EQ(r->refresh, "r");
  EXPECT_EQ(r->id_token, "i.j.k");
  EXPECT_EQ(r->lebensdauer, 3600u);
  // Optional tokens of the wrong type are treated as absent and do not spoil an answer that has
  // its access token.
  r = token_antwort_lesen(200, R"({"access_token":"a","refresh_token":7,"id_token":null})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->refresh, std::nullopt);
  EXPECT_EQ(r->id_token, std::nullopt);
}

}  // namespace
}  // namespace kv::integrationen
