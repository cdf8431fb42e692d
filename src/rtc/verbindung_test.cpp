#include "rtc/verbindung.hpp"

#include <dirent.h>

#include <gtest/gtest.h>

#include "platform/prozess.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace kv::rtc {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

int threads_des_prozesses() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Two connections wired to each other through their reports, as the
// service's signals would carry them.
struct Paar {
  std::unique_ptr<Verbindung> a, b;
  std::vector<Json> von_a, von_b;

  void verbinden() {
    auto ea = Verbindung::erstellen({}, [this](const Json& j) { bericht(j, von_a, b.get()); });
    auto eb = Verbindung::erstellen({}, [this](const Json& j) { bericht(j, von_b, a.get()); });
    ASSERT_TRUE(ea.has_value()) << ea.error().text;
    ASSERT_TRUE(eb.has_value()) << eb.error().text;
    a = std::move(*ea);
    b = std::move(*eb);
  }
  static void bericht(const Json& j, std::vector<Json>& log, Verbindung* gegenueber) {
    log.push_back(j);
    if (!gegenueber) return;
    if (j["typ"] == "beschreibung") (void)gegenueber->beschreibung_setzen(j["art"].get<std::string>(), j["sdp"].get<std::string>());
    if (j["typ"] == "kandidat") gegenueber->kandidat_hinzufuegen(j["mline"].get<unsigned>(), j["kandidat"].get<std::string>());
  }
  static bool hat(const std::vector<Json>& log, const Json& teil) {
    for (const auto& j : log) {
      bool alle = true;
      for (auto& [k, v] : teil.items())
        if (!j.contains(k) || j[k] != v) alle = false;
      if (alle) return true;
    }
    return false;
  }
};

TEST(RtcVerbindung, TwoPeersCarryBothChannelsBothWays) {
  Paar p;
  p.verbinden();
  ASSERT_TRUE(p.a && p.b);
  p.a->anbieten();
  auto offen = [&](const std::vector<Json>& log) {
    return Paar::hat(log, {{"typ", "kanal_offen"}, {"kanal", "chat"}}) &&
           Paar::hat(log, {{"typ", "kanal_offen"}, {"kanal", "steuerung"}});
  };
  ASSERT_TRUE(schleife_bis([&] { return offen(p.von_a) && offen(p.von_b); }, 20s));
  EXPECT_TRUE(Paar::hat(p.von_a, {{"typ", "beschreibung"}, {"art", "offer"}}));
  EXPECT_TRUE(Paar::hat(p.von_b, {{"typ", "beschreibung"}, {"art", "answer"}}));
  for (const char* kanal : {"chat", "steuerung"}) {
    ASSERT_TRUE(p.a->senden(kanal, std::string("von a auf ") + kanal).has_value());
    ASSERT_TRUE(p.b->senden(kanal, std::string("von b auf ") + kanal).has_value());
  }
  ASSERT_TRUE(schleife_bis(
      [&] {
        return Paar::hat(p.von_b, {{"typ", "nachricht"}, {"kanal", "chat"}, {"text", "von a auf chat"}}) &&
               Paar::hat(p.von_b, {{"typ", "nachricht"}, {"kanal", "steuerung"}, {"text", "von a auf steuerung"}}) &&
               Paar::hat(p.von_a, {{"typ", "nachricht"}, {"kanal", "chat"}, {"text", "von b auf chat"}}) &&
               Paar::hat(p.von_a, {{"typ", "nachricht"}, {"kanal", "steuerung"}, {"text", "von b auf steuerung"}});
      },
      10s));
  EXPECT_FALSE(p.a->senden("anderer", "x").has_value());
}

// The same pair in a network namespace with loopback only, where the agent
// finds an address only when the loopback setting names it.
TEST(RtcVerbindung, TwoPeersConnectOnLoopbackOnly) {
  const std::string selbst = std::filesystem::read_symlink("/proc/self/exe");
  const std::vector<std::string> args = {
      "-n", "sh", "-c", "ip link set lo up && exec \"$0\" --gtest_filter=RtcVerbindung.TwoPeersCarryBothChannelsBothWays",
      selbst};
  for (const char* schalter : {"1", "0"}) {
    // The child runs the one test whatever shard of the unit tests this is.
    auto r = platform::prozess_ausfuehren(
        "unshare", args,
        {.umgebung = {{"KORVANE_ICE_LOOPBACK", schalter}, {"GTEST_TOTAL_SHARDS", "1"}, {"GTEST_SHARD_INDEX", "0"}}});
    ASSERT_TRUE(r.has_value()) << r.error();
    if (r->exit_code != 0 && r->fehler_ausgabe.find("unshare") != std::string::npos && std::string(schalter) == "1") {
      FAIL() << "unshare -n is needed (run as root): " << r->fehler_ausgabe;
    }
    if (std::string(schalter) == "1") {
      EXPECT_NE(r->ausgabe.find("[  PASSED  ] 1 test"), std::string::npos);
    }
    EXPECT_EQ(r->exit_code == 0, std::string(schalter) == "1") << schalter << "\n" << r->ausgabe.substr(0, 2000);
  }
}

TEST(RtcVerbindung, RefusesGarbledDescriptionsAndKeepsRunning) {
  auto v = Verbindung::erstellen({}, [](const Json&) {});
  ASSERT_TRUE(v.has_value());
  for (const char* sdp : {"", "kein sdp", "v=0\r\n", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"})
    EXPECT_FALSE((*v)->beschreibung_setzen("offer", sdp).has_value()) << sdp;
  EXPECT_FALSE((*v)->beschreibung_setzen("pranswer", "v=0\r\n").has_value());
  (*v)->kandidat_hinzufuegen(0, "candidate:kaputt");
  EXPECT_FALSE((*v)->senden("chat", "x").has_value());
}

// A browser's offer of one VP8 video track, with or without the
// transport-wide sequence number (its extmap line as given).
std::string video_angebot(const std::string& extmap) {
  std::string fp = "a=fingerprint:sha-256 ";
  for (int i = 0; i < 32; ++i) fp += std::string(i ? ":" : "") + "AB";
  return "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
         "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
         "a=ice-ufrag:Abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=ice-options:trickle\r\n" +
         fp + "\r\na=setup:actpass\r\na=mid:0\r\na=extmap:1 urn:ietf:params:rtp-hdrext:toffset\r\n" + extmap +
         "a=sendonly\r\na=rtcp-mux\r\na=rtcp-rsize\r\na=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 goog-remb\r\n"
         "a=rtcp-fb:96 transport-cc\r\na=rtcp-fb:96 ccm fir\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n"
         "a=ssrc:1111 cname:kamera\r\n";
}

std::string beschreibung_von(const std::vector<Json>& log, const char* art) {
  std::string sdp;
  schleife_bis(
      [&] {
        for (const auto& j : log)
          if (j["typ"] == "beschreibung" && j["art"] == art) sdp = j["sdp"].get<std::string>();
        return !sdp.empty();
      },
      10s);
  return sdp;
}

// Receiving video, the layer gives the sender congestion feedback for every
// packet: the answer keeps the offer's id of the transport-wide sequence
// number with transport-cc, and names neither when the offer lacks the id.
TEST(RtcVerbindung, ReceivedVideoNegotiatesTransportWideFeedback) {
  const std::string uri = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
  struct Fall {
    std::string extmap;     // the offer's line
    std::string erwartet;   // the answer's line; empty: none
  };
  for (const Fall& f : std::vector<Fall>{{"a=extmap:4 " + uri + "\r\n", "a=extmap:4 " + uri},
                                         {"a=extmap:11/sendrecv " + uri + "\r\n", "a=extmap:11 " + uri},
                                         {"", ""}}) {
    std::vector<Json> log;
    auto v = Verbindung::erstellen({}, [&](const Json& j) { log.push_back(j); }, {.bild = [](Bild) {}});
    ASSERT_TRUE(v.has_value()) << v.error().text;
    ASSERT_TRUE((*v)->beschreibung_setzen("offer", video_angebot(f.extmap)).has_value());
    const std::string antwort = beschreibung_von(log, "answer");
    ASSERT_FALSE(antwort.empty()) << f.extmap;
    EXPECT_NE(antwort.find("a=rtpmap:96 VP8/90000"), std::string::npos) << antwort;
    if (f.erwartet.empty()) {
      EXPECT_EQ(antwort.find(uri), std::string::npos) << antwort;
    } else {
      EXPECT_NE(antwort.find(f.erwartet + "\r\n"), std::string::npos) << antwort;
      EXPECT_NE(antwort.find("a=rtcp-fb:96 transport-cc\r\n"), std::string::npos) << antwort;
    }
  }
}

void paar_bis_stufe(int stufe) {
  Paar p;
  p.verbinden();
  ASSERT_TRUE(p.a && p.b);
  if (stufe >= 1) p.a->anbieten();
  if (stufe == 1) schleife_bis([&] { return !p.von_a.empty(); }, 5s);
  if (stufe == 2) {
    ASSERT_TRUE(schleife_bis([&] { return Paar::hat(p.von_b, {{"typ", "kanal_offen"}, {"kanal", "chat"}}); }, 20s));
  }
}

// Teardown before anything was negotiated, while offering, and after both
// sides connected: no thread of either pipeline survives. One connected pair
// first starts the process-wide pools of GLib and GStreamer, which stay.
TEST(RtcVerbindung, TeardownInEveryStateLeavesNoThread) {
  paar_bis_stufe(2);
  schleife_bis([] { return false; }, 300ms);
  const int vorher = threads_des_prozesses();
  for (int runde = 0; runde < 2; ++runde) {
    for (int stufe = 0; stufe < 3; ++stufe) {
      paar_bis_stufe(stufe);
      // Idle workers of the shared pools leave after a moment.
      EXPECT_TRUE(schleife_bis([&] { return threads_des_prozesses() <= vorher; }, 5s))
          << "stage " << stufe << ": " << threads_des_prozesses() << " threads, " << vorher << " before";
    }
  }
}

}  // namespace
}  // namespace kv::rtc
