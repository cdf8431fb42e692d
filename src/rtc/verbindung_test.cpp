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
