// The endpoints of an oauth2 integration against the OAuth stand-in on
// https://idp.localhost:<port>: the manifest's own addresses without any
// request, discovery fetched once per issuer (redirects not followed), the
// refusals with their texts, and the cache that keeps a document even when
// its endpoints fail the origin checks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "basis/sprache.hpp"
#include "fake_dienst.hpp"
#include "fake_oauth.hpp"
#include "integrationen/endpunkte.hpp"
#include "integrationen/manifest.hpp"
#include "integrationen/zustand.hpp"
#include "testing/hilfen.hpp"

namespace kvtest::integ_oauth_endpunkte {
namespace {

using kv::integrationen::IntegZustand;
using kv::integrationen::Manifest;
using kv::integrationen::OauthEndpunkte;
using kv::integrationen::OauthKonfig;
using kv::integrationen::oauth_endpunkte_finden;

constexpr std::string_view kDoc = "/.well-known/openid-configuration";
const std::string kUnlesbar = "Antwort des Anbieters unlesbar:";
const std::string kUnerreichbar = "Anbieter nicht erreichbar:";
const std::string kKeine = "Der Anbieter liefert keine OAuth-Endpunkte.";
const std::string kUngueltig = "OAuth-Endpunkt ungültig.";
const std::string kNichtErlaubt = "OAuth-Endpunkt liegt nicht auf einem erlaubten Ursprung.";

struct EndpunktUmfeld {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate zert = kvfake::test_ca_erzeugen(ordner.pfad() / "ca", "Korvane Test CA", {"idp.localhost"});
  kvfake::FakeOAuth oauth{zert};
  std::string host = "https://idp.localhost:" + oauth.basis().substr(oauth.basis().rfind(':') + 1);
  IntegZustand integ;

  EndpunktUmfeld() {
    kv::sprache_einstellen("de");
    ::setenv("KORVANE_MAIL_CA", zert.ca.c_str(), 1);
    ::setenv("KORVANE_OAUTH_HTTP_FRIST", "2", 1);
  }
  ~EndpunktUmfeld() {
    ::unsetenv("KORVANE_MAIL_CA");
    ::unsetenv("KORVANE_OAUTH_HTTP_FRIST");
  }

  Manifest manifest(std::optional<std::string> issuer, std::optional<std::string> authorize = {},
                    std::optional<std::string> token = {}, std::optional<std::string> revoke = {}) const {
    Manifest m;
    m.id = "probe";
    m.name = "Probe";
    m.origins = {host};
    OauthKonfig o;
    o.issuer = std::move(issuer);
    o.authorize = std::move(authorize);
    o.token = std::move(token);
    o.revoke = std::move(revoke);
    o.client_id = "kv-probe";
    o.scopes = {"openid"};
    m.auth = std::move(o);
    return m;
  }
  // The discovery requests the stand-in received for an issuer path.
  std::size_t abrufe(const std::string& pfad) const {
    std::size_t n = 0;
    for (const auto& a : oauth.anfragen()) n += a.ziel == pfad + std::string(kDoc);
    return n;
  }
  void dokument(const std::string& pfad, kvfake::GraphAntwort a) { oauth.antworten(pfad + std::string(kDoc), std::move(a)); }
  std::string json(const std::string& authorize, const std::string& token, const std::string& rest = "") const {
    return R"({"authorization_endpoint":")" + authorize + R"(","token_endpoint":")" + token + "\"" + rest + "}";
  }
};

TEST(IntegOauthEndpunkte, ManifestAddressesNeedNoDiscovery) {
  EndpunktUmfeld u;
  Manifest m = u.manifest(u.host + "/nie", "{basis}/auth?x=1", "{basis}/token", "{basis}/revoke");
  m.origins = {"{basis}"};
  auto e = oauth_endpunkte_finden(u.integ, m, u.host);
  ASSERT_TRUE(e) << e.error().text;
  EXPECT_EQ(*e, (OauthEndpunkte{u.host + "/auth?x=1", u.host + "/token", u.host + "/revoke"}));
  // Without an instance address "{basis}" stays, and such an address is no https address.
  auto ohne = oauth_endpunkte_finden(u.integ, m, std::nullopt);
  ASSERT_FALSE(ohne);
  EXPECT_EQ(ohne.error().text, kUngueltig);
  EXPECT_TRUE(u.oauth.anfragen().empty());
  EXPECT_TRUE(u.integ.entdeckung.empty());
}

TEST(IntegOauthEndpunkte, DiscoveryIsFetchedOncePerIssuerWithoutTrailingSlashes) {
  EndpunktUmfeld u;
  const Manifest m = u.manifest(u.host + "/realm//");
  const OauthEndpunkte erwartet{u.host + "/o/oauth2/v2/auth", u.host + "/token", u.host + "/revoke"};
  for (int i = 0; i < 2; ++i) {
    auto e = oauth_endpunkte_finden(u.integ, m, std::nullopt);
    ASSERT_TRUE(e) << e.error().text;
    EXPECT_EQ(*e, erwartet);
  }
  EXPECT_EQ(u.abrufe("/realm"), 1u);
  ASSERT_EQ(u.integ.entdeckung.size(), 1u);
  EXPECT_EQ(u.integ.entdeckung.begin()->first, u.host + "/realm//");
  // The status is not looked at; a revocation address that is no text is left out.
  u.dokument("/status", {500, u.json(u.host + "/a", u.host + "/t", R"(,"revocation_endpoint":7)")});
  auto e = oauth_endpunkte_finden(u.integ, u.manifest(u.host + "/status"), std::nullopt);
  ASSERT_TRUE(e) << e.error().text;
  EXPECT_EQ(*e, (OauthEndpunkte{u.host + "/a", u.host + "/t", std::nullopt}));
}

TEST(IntegOauthEndpunkte, RefusalsAndWhatStaysCached) {
  EndpunktUmfeld u;
  const std::string& h = u.host;
  struct Fall {
    std::string pfad;
    kvfake::GraphAntwort antwort;
    std::string text;  // the whole message, or the prefix before the cause
    bool zwischengespeichert;
  } faelle[] = {
      // A redirect to a valid document is answered as it is.
      {"/umzug", {302, "<html>moved</html>", {{"Location", h + "/ziel" + std::string(kDoc)}}, "text/html"}, kUnlesbar, false},
      {"/kein-json", {200, "kein JSON", {}, "text/plain"}, kUnlesbar, false},
      {"/leer", {200, "", {}, "application/json"}, kUnlesbar, false},
      // More than a discovery document can be: the body is not read to its end.
      {"/riesig", {200, "[" + std::string(2u << 20, ' ') + "]"}, kUnlesbar, false},
      {"/leere-adresse", {200, u.json("", h + "/t")}, kKeine, false},
      {"/ohne-token", {200, R"({"authorization_endpoint":")" + h + R"(/a"})"}, kKeine, false},
      {"/token-zahl", {200, R"({"authorization_endpoint":")" + h + R"(/a","token_endpoint":5})"}, kKeine, false},
      {"/liste", {200, "[1,2]"}, kKeine, false},
      {"/fremd", {200, u.json(h + "/a", "https://anders.example.org/token")}, kNichtErlaubt, true},
      {"/http", {200, u.json(h + "/a", "http://idp.localhost:" + h.substr(h.rfind(':') + 1) + "/token")}, kNichtErlaubt, true},
      {"/widerruf-fremd", {200, u.json(h + "/a", h + "/t", R"(,"revocation_endpoint":"https://x.example.org/r")")},
       kNichtErlaubt, true},
      // The first failing endpoint decides.
      {"/reihenfolge", {200, u.json("keine adresse", "https://anders.example.org/token")}, kUngueltig, true},
      {"/schweigen", {200, "{}", {}, "application/json", kvfake::GraphAbbruch::schweigen}, kUnerreichbar, false},
  };
  // Each attempt that fetches gets the scripted answer.
  for (auto& f : faelle)
    for (int i = f.zwischengespeichert || f.pfad == "/schweigen" ? 1 : 2; i > 0; --i) u.dokument(f.pfad, f.antwort);
  for (const auto& f : faelle) {
    const Manifest m = u.manifest(h + f.pfad);
    for (int versuch = 0; versuch < 2; ++versuch) {
      auto e = oauth_endpunkte_finden(u.integ, m, std::nullopt);
      ASSERT_FALSE(e) << f.pfad;
      EXPECT_TRUE(e.error().text == f.text || e.error().text.starts_with(f.text + " ")) << f.pfad << ": " << e.error().text;
      // No request address in a message.
      EXPECT_EQ(e.error().text.find("https://"), std::string::npos) << e.error().text;
      EXPECT_EQ(e.error().text.find("openid-configuration"), std::string::npos) << e.error().text;
      if (f.pfad == "/schweigen") break;  // one silent wait is enough
    }
    EXPECT_EQ(u.integ.entdeckung.contains(h + f.pfad), f.zwischengespeichert) << f.pfad;
    // A cached document is checked again without a request; the others are fetched again.
    if (f.pfad != "/schweigen") {
      EXPECT_EQ(u.abrufe(f.pfad), f.zwischengespeichert ? 1u : 2u) << f.pfad;
    }
  }
  EXPECT_EQ(u.abrufe("/ziel"), 0u);
}

TEST(IntegOauthEndpunkte, TlsIsVerifiedAndAClosedPortIsUnreachable) {
  EndpunktUmfeld u;
  ::unsetenv("KORVANE_MAIL_CA");
  auto e = oauth_endpunkte_finden(u.integ, u.manifest(u.host + "/fremde-ca"), std::nullopt);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().text.starts_with(kUnerreichbar + " ")) << e.error().text;
  EXPECT_EQ(u.abrufe("/fremde-ca"), 0u);
  ::setenv("KORVANE_MAIL_CA", u.zert.ca.c_str(), 1);
  e = oauth_endpunkte_finden(u.integ, u.manifest("https://idp.localhost:1"), std::nullopt);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().text.starts_with(kUnerreichbar + " ")) << e.error().text;
  EXPECT_TRUE(u.integ.entdeckung.empty());
}

}  // namespace
}  // namespace kvtest::integ_oauth_endpunkte
