#include "rtc/ice_server.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::rtc {
namespace {

using Json = nlohmann::json;

struct Fall {
  const char* name;
  const char* servers;  // JSON
  const char* stun;
  std::vector<std::string> turn;
};

TEST(IceKonfiguration, MapsServersOntoStunAndTurnUris) {
  const Fall faelle[] = {
      {"leer", "[]", "", {}},
      {"stun als text", R"([{"urls":"stun:stun.example.org"}])", "stun://stun.example.org:3478", {}},
      {"nur die erste stun", R"([{"urls":["stun:a.example:19302","stun:b.example"]}])", "stun://a.example:19302", {}},
      {"turn mit rest-benutzer",
       R"([{"urls":"turn:127.0.0.1:3478?transport=udp","username":"1700000000:anna","credential":"p/w+=?@"}])",
       "",
       {"turn://1700000000%3Aanna:p%2Fw%2B%3D%3F%40@127.0.0.1:3478?transport=udp"}},
      {"turns mit standardport", R"([{"urls":["turns:relay.example"],"username":"u","credential":"c"}])", "",
       {"turns://u:c@relay.example:5349"}},
      {"gemischt, ipv6, tcp",
       R"([{"urls":["stun:[::1]:3479","turn:[::1]?transport=tcp"],"username":"ü ser","credential":"x"}])",
       "stun://[::1]:3479",
       {"turn://%C3%BC%20ser:x@[::1]:3478?transport=tcp"}},
      {"zwei turn-eintraege",
       R"([{"urls":"turn:a.example:1","username":"u1","credential":"c1"},{"urls":"turn:b.example:65535","username":"u2","credential":"c2"}])",
       "",
       {"turn://u1:c1@a.example:1", "turn://u2:c2@b.example:65535"}},
  };
  for (const auto& f : faelle) {
    auto k = ice_konfiguration(Json::parse(f.servers));
    ASSERT_TRUE(k.has_value()) << f.name << ": " << k.error().text;
    EXPECT_EQ(k->stun_server, f.stun) << f.name;
    EXPECT_EQ(k->turn_server, f.turn) << f.name;
    EXPECT_FALSE(k->nur_relay) << f.name;
  }
}

TEST(IceKonfiguration, HonoursTheRelayPolicy) {
  auto k = ice_konfiguration(Json::parse(R"([{"urls":"turn:h:3478","username":"u","credential":"c"}])"), "relay");
  ASSERT_TRUE(k.has_value());
  EXPECT_TRUE(k->nur_relay);
  EXPECT_FALSE(ice_konfiguration(Json::array(), "irgendwas").has_value());
}

TEST(IceKonfiguration, RefusesBadEntriesWithoutNamingTheCredential) {
  const char* faelle[] = {
      R"({"urls":"stun:h"})",
      R"([{"username":"u"}])",
      R"([{"urls":5}])",
      R"([{"urls":[]}])",
      R"([{"urls":["stun:h",7]}])",
      R"(["stun:h"])",
      R"([{"urls":"http://h"}])",
      R"([{"urls":"stuns:h"}])",
      R"([{"urls":"h:3478"}])",
      R"([{"urls":"turn:h:3478"}])",
      R"([{"urls":"turn:h:3478","username":"geheimnutzer"}])",
      R"([{"urls":"turn:h:3478","username":"geheimnutzer","credential":""}])",
      R"([{"urls":"stun:h:0"}])",
      R"([{"urls":"stun:h:70000"}])",
      R"([{"urls":"stun:h:"}])",
      R"([{"urls":"stun:h:34x"}])",
      R"([{"urls":"stun:"}])",
      R"([{"urls":"stun:h?transport=udp"}])",
      R"([{"urls":"turn:h?transport=sctp","username":"geheimnutzer","credential":"geheimwort"}])",
      R"([{"urls":"turn:geheimnutzer:geheimwort@h","username":"geheimnutzer","credential":"geheimwort"}])",
      R"([{"urls":"turn:h o st","username":"geheimnutzer","credential":"geheimwort"}])",
      R"([{"urls":"stun:[zz::1]"}])",
  };
  for (const char* sprache : {"de", "en"}) {
    sprache_einstellen(sprache);
    for (const char* f : faelle) {
      auto k = ice_konfiguration(Json::parse(f));
      ASSERT_FALSE(k.has_value()) << f;
      EXPECT_FALSE(k.error().text.empty()) << f;
      EXPECT_EQ(k.error().text.find("geheim"), std::string::npos) << f;
    }
  }
  sprache_einstellen("de");
  EXPECT_NE(ice_konfiguration(Json::parse(R"([{"urls":"stun:h:0"}])")).error().text.find("Port"), std::string::npos);
}

TEST(IceKandidat, TakesWellFormedCandidatesAndSkipsMdnsHosts) {
  struct K {
    const char* zeile;
    bool annehmen;
  };
  const K faelle[] = {
      {"candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host", true},
      {"a=candidate:2 1 udp 1686052607 203.0.113.5 50000 typ srflx raddr 10.0.0.2 rport 50000", true},
      {"candidate:3 1 tcp 1518280447 ::1 9 typ host tcptype active", true},
      {"candidate:4 1 udp 41885439 127.0.0.1 49152 typ relay raddr 0.0.0.0 rport 0", true},
      {"candidate:5 1 udp 2122252543 0b1c2d3e-aaaa-bbbb-cccc-123456789abc.local 40000 typ host", false},
      {"candidate:6 1 udp 2122252543 127.0.0.1 40000 typ unbekannt", false},
      {"candidate:7 1 udp 2122252543 127.0.0.1 0 typ host", false},
      {"candidate:8 1 udp 2122252543 127.0.0.1 70000 typ host", false},
      {"candidate:9 1 udp 2122252543 127.0.0.1", false},
      {"kandidat:1 1 udp 2122252543 127.0.0.1 40000 typ host", false},
      {"candidate:1 1 udp 2122252543 127.0.0.1 40000 type host", false},
      {"candidate:1 1 udp 2122252543 127.0.0.1 40000 typ host\r\na=evil", false},
      {"", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(kandidat_annehmen(f.zeile), f.annehmen) << f.zeile;
}

}  // namespace
}  // namespace kv::rtc
