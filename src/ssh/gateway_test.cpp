/*
 * Tests address parsing, the header check and the failures of gateway_oeffnen without needing a
 * running gateway. The expected texts are compared in both languages.
 */
#include "ssh/gateway.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::ssh {
namespace {

TEST(GatewayAdresse, OnlyWssAddressesAreRead) {
  struct Fall {
    std::string url;
    // Empty when the address must be refused; the error text then only has to be non-empty.
    std::optional<GatewayAdresse> erwartet;
  };
  // The accepted rows also fix what the parser normalises: user and password vanish, the host
  // becomes lower case, and an explicit 443 is left out of the authority, while 8443 and 9 stay in
  // it.
  const std::vector<Fall> faelle = {
      {"wss://korvane.ch/api/v2/user/ct/ssh", GatewayAdresse{"korvane.ch", 443, "korvane.ch", "/api/v2/user/ct/ssh"}},
      {"wss://nutzer:pw@127.0.0.1:8443/a?b=1", GatewayAdresse{"127.0.0.1", 8443, "127.0.0.1:8443", "/a?b=1"}},
      {"wss://[::1]:9/", GatewayAdresse{"::1", 9, "[::1]:9", "/"}},
      {"wss://Host.Example:443", GatewayAdresse{"host.example", 443, "host.example", "/"}},
      {"https://korvane.ch/api", std::nullopt},
      {"ws://korvane.ch/api", std::nullopt},
      {"wss://", std::nullopt},
      {"wss://h:65536/", std::nullopt},
      {"wss://h:1x/", std::nullopt},
      {"korvane.ch/api", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& f : faelle) {
    auto a = gateway_adresse_lesen(f.url);
    if (f.erwartet) {
      ASSERT_TRUE(a) << f.url << ": " << a.error();
      EXPECT_EQ(*a, *f.erwartet) << f.url;
    } else {
      EXPECT_FALSE(a) << f.url;
      if (!a) {
        EXPECT_FALSE(a.error().empty()) << f.url;
      }
    }
  }
}

TEST(GatewayAdresse, HeaderValuesRefuseControlCharactersButTab) {
  EXPECT_TRUE(kopf_wert_erlaubt(""));
  EXPECT_TRUE(kopf_wert_erlaubt("Bearer abc.def\tü"));
  // The NUL case is built with a count, because the literal "\0" would convert to an empty string,
  // which is allowed.
  for (std::string schlecht : {std::string("a\nb"), std::string("a\rb"), std::string("a\x7f"), std::string(1, '\0'),
                               std::string("\x1f")})
    EXPECT_FALSE(kopf_wert_erlaubt(schlecht)) << static_cast<int>(schlecht.back());
}

// Refused before any network work: the address is a closed port, so a
// connection attempt would give another text.
TEST(GatewayOeffnen, BadAddressesAndHeadersFailFirst) {
  // Resets the language on every way out of the test, so that later tests don't inherit English.
  struct Deutsch {
    ~Deutsch() { sprache_einstellen("de"); }
  } deutsch;
  for (bool englisch : {false, true}) {
    sprache_einstellen(englisch ? "en" : "de");
    ContainerZugang z{"wss://127.0.0.1:1/api/v2/user/ct/ssh", Geheim("tok"), "", "box1"};
    // Takes error() without checking first, so it may only be used with input that fails.
    auto ungueltig = [&](ContainerZugang zz) { return gateway_oeffnen(zz, std::chrono::seconds(5)).error().text; };
    const std::string kopf = englisch ? "Invalid header." : "Ungültige Kopfzeile.";
    auto t = z;
    t.token = Geheim("to\nken");
    EXPECT_EQ(ungueltig(t), kopf);
    t = z;
    t.geraet = "g\x7f";
    EXPECT_EQ(ungueltig(t), kopf);
    t = z;
    t.container = "box\r1";
    EXPECT_EQ(ungueltig(t), kopf);
    t = z;
    t.url = "https://127.0.0.1/api";
    EXPECT_TRUE(ungueltig(t).starts_with("Gateway-Adresse: ")) << ungueltig(t);
    // The closed port: a failure of the connection, the token nowhere.
    t = z;
    t.token = Geheim("geheimes-token");
    // This token passes the header check, so the call gets as far as connecting. That makes the
    // search for the token in the message meaningful.
    const std::string text = ungueltig(t);
    EXPECT_TRUE(text.starts_with(englisch ? "Gateway not reachable: " : "Gateway nicht erreichbar: ")) << text;
    EXPECT_EQ(text.find("geheimes-token"), std::string::npos);
  }
}

}  // namespace
}  // namespace kv::ssh
