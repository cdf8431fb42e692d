// The SSH console through korvane-headless, signed in against the fake
// service, to a loopback sshd: the connect's page channel {"channel": N}
// comes out as {"channel":N,"message":…} lines, each as the session sent it
// and in its order, from the first status line through the host-key question
// (answered as the page would), the terminal output, to both ends after a
// disconnect and after signing out; a port tunnel of the session.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sshd_peer.hpp"
#include "tunnel_hilfen.hpp"
#include "util/base64.hpp"

namespace {

using kvtest::Json;

// korvane-headless with its lines read one at a time. A run that has not
// ended within its limit is killed, so every read ends.
class KopflosSsh {
 public:
  KopflosSsh(const std::filesystem::path& daten, const kvtest::Umgebung& umgebung, std::chrono::seconds grenze)
      : kind_({KV_HEADLESS_BIN, daten.string()}, umgebung, true), pid_(kind_.pid()) {
    wachhund_ = std::thread([this, grenze] {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, grenze, [this] { return fertig_; })) {
        abgelaufen_ = true;
        ::kill(pid_, SIGKILL);
      }
    });
  }
  ~KopflosSsh() {
    {
      std::lock_guard lock(mutex_);
      fertig_ = true;
    }
    cv_.notify_all();
    wachhund_.join();
  }
  void rufen(const std::string& befehl, Json args) { kind_.zeile(Json{{"cmd", befehl}, {"args", std::move(args)}}.dump()); }
  // The next line that is no event; empty at the end of the output.
  std::string zeile() {
    for (;;) {
      std::string z = kind_.zeile_lesen();
      if (z.empty() || !z.starts_with(R"({"event":)")) return z;
    }
  }
  bool abgelaufen() {
    std::lock_guard lock(mutex_);
    return abgelaufen_;
  }

  // Reads lines until `bis` holds for the line just read; false at the end of
  // the output. Channel 7's lines go to `kanal` ("daten" for each output
  // block, whose bytes go to `ausgabe`), answers to `antworten`.
  bool lesen_bis(const std::function<bool(const std::string&)>& bis) {
    for (;;) {
      const std::string z = zeile();
      if (z.empty()) return false;
      if (z.starts_with(R"({"channel":)")) {
        const std::string daten_anfang = R"({"channel":7,"message":{"art":"daten","b64":")";
        if (z.starts_with(daten_anfang)) {
          // The line must be exactly what the session sent: the canonical
          // Base64 of the bytes, nothing around it.
          const std::string b64 = z.substr(daten_anfang.size(), z.size() - daten_anfang.size() - 3);
          EXPECT_TRUE(z.ends_with(R"("}})")) << z;
          auto bytes = kv::base64::streng_lesen(b64);
          EXPECT_TRUE(bytes && !bytes->empty()) << z;
          if (bytes) ausgabe.append(bytes->begin(), bytes->end());
          kanal.push_back("daten");
        } else {
          kanal.push_back(z);
        }
      } else {
        antworten.push_back(z);
      }
      if (bis(z)) return true;
    }
  }
  std::vector<std::string> kanal, antworten;
  std::string ausgabe;  // the terminal's bytes, every "daten" decoded

 private:
  kvtest::Kind kind_;
  pid_t pid_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool fertig_ = false, abgelaufen_ = false;
  std::thread wachhund_;
};

std::string kanal_zeile(const std::string& nachricht) { return R"({"channel":7,"message":)" + nachricht + "}"; }
std::string status_zeile(const std::string& text) { return kanal_zeile(R"({"art":"status","text":")" + text + R"("})"); }

// The fingerprint as `ssh-keygen -l -E sha256` writes it.
std::string fingerabdruck(const std::filesystem::path& oeffentlich) {
  kvtest::Kind k({"ssh-keygen", "-l", "-E", "sha256", "-f", oeffentlich.string()}, {}, true);
  k.eingabe_schliessen();
  const std::string z = k.zeile_lesen();
  k.warten();
  const auto anfang = z.find("SHA256:");
  return anfang == std::string::npos ? "" : z.substr(anfang, z.find(' ', anfang) - anfang);
}

// The fake service with a user who has the SSH right, sshd, and
// korvane-headless signed in, in German.
class SshKopflos : public ::testing::Test {
 protected:
  void SetUp() override {
    u.dienst.nutzer_anlegen("anna", {.passwort = "pw", .ssh_recht = R"({"erlaubt":true})"});
    sh = std::make_unique<KopflosSsh>(u.ordner.pfad() / "daten", u.umgebung, std::chrono::seconds(60));
    sh->rufen("sprache_setzen", {{"sprache", "de"}});
    ASSERT_EQ(sh->zeile(), R"({"ok":null})");
    sh->rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}});
    ASSERT_EQ(sh->zeile(), R"({"ok":null})");
  }
  // Connects session "kopflos-1" on channel 7 with the peer's client key and
  // says yes to the host-key question; true once both calls have answered.
  bool verbinden() {
    sh->rufen("ssh_verbinden", {{"id", "kopflos-1"},
                                {"host", "127.0.0.1"},
                                {"port", sshd.port()},
                                {"benutzer", "root"},
                                {"schluesselDatei", sshd.client_schluessel().string()},
                                {"cols", 80},
                                {"rows", 24},
                                {"kanal", {{"channel", 7}}}});
    if (!sh->lesen_bis([](const std::string& z) { return z.find(R"("art":"hostschluessel")") != std::string::npos; }))
      return false;
    sh->rufen("ssh_antwort_hostschluessel", {{"id", "kopflos-1"}, {"annehmen", true}});
    return sh->lesen_bis([&](const std::string&) { return sh->antworten.size() == 2; });
  }
  // Reads on until `antworten` answers have come and channel 7's last two
  // lines are ends: "Verbindung getrennt." first, then the session's own,
  // with only output after the connect before them. Input then finds no
  // session, and nothing more comes on the channel.
  void beide_enden(std::size_t antworten) {
    const std::size_t vorher = sh->kanal.size();
    auto ende = [](const std::string& z) { return z.find(R"("art":"ende")") != std::string::npos; };
    const auto& k = sh->kanal;
    ASSERT_TRUE(sh->lesen_bis([&](const std::string&) {
      return sh->antworten.size() == antworten && k.size() >= vorher + 2 && ende(k.back()) && ende(k[k.size() - 2]);
    })) << testing::PrintToString(sh->antworten);
    EXPECT_EQ(sh->antworten.back(), R"({"ok":null})");
    for (std::size_t i = 4; i + 2 < k.size(); ++i) EXPECT_EQ(k[i], "daten") << i;
    EXPECT_EQ(std::vector(k.end() - 2, k.end()),
              (std::vector<std::string>{kanal_zeile(R"({"art":"ende","grund":"Verbindung getrennt."})"),
                                        kanal_zeile(R"({"art":"ende","grund":"Verbindung beendet."})")}));
    sh->rufen("ssh_eingabe", {{"id", "kopflos-1"}, {"daten", "x"}});
    const std::string danach = sh->zeile();
    EXPECT_TRUE(danach.starts_with(R"({"err":)")) << danach;
    EXPECT_FALSE(sh->abgelaufen());
  }

  kvtest::Umfeld u{false};
  kvtest::Sshd sshd{u.ordner.pfad() / "sshd"};
  std::unique_ptr<KopflosSsh> sh;
};

TEST_F(SshKopflos, TheChannelLinesComeAsSentAndInOrderFromConnectToDisconnect) {
  const std::string port = std::to_string(sshd.port());
  const std::string abdruck = fingerabdruck(sshd.host_schluessel().string() + ".pub");
  ASSERT_TRUE(abdruck.starts_with("SHA256:")) << abdruck;
  ASSERT_TRUE(verbinden()) << testing::PrintToString(sh->kanal) << testing::PrintToString(sh->antworten);
  // Both calls answer: the connect once the session runs, then the answer's own.
  EXPECT_EQ(sh->antworten, (std::vector<std::string>{R"({"ok":null})", R"({"ok":null})"}));
  const std::vector<std::string> aufbau = {
      status_zeile("Verbinde mit 127.0.0.1:" + port + " …"),
      kanal_zeile(R"({"art":"hostschluessel","fingerabdruck":")" + abdruck +
                  R"(","algorithmus":"ssh-ed25519","geaendert":false})"),
      status_zeile("Anmelden …"), kanal_zeile(R"({"art":"verbunden"})")};
  ASSERT_GE(sh->kanal.size(), aufbau.size());
  EXPECT_EQ(std::vector(sh->kanal.begin(), sh->kanal.begin() + 4), aufbau);

  // Input reaches the shell unchanged; what it prints comes back whole. The
  // markers are written split, so the terminal's echo of the line holds neither.
  sh->rufen("ssh_eingabe",
           {{"id", "kopflos-1"}, {"daten", "stty -echo; printf 'AN''FANG\\n'; printf '%s\\n' 'h\xc3\xa4llo \xe2\x82\xac'; "
                                           "seq 1 20000; printf 'EN''DE\\n'\n"}});
  ASSERT_TRUE(sh->lesen_bis([&](const std::string&) { return sh->ausgabe.find("ENDE\r\n") != std::string::npos; }))
      << testing::PrintToString(sh->ausgabe.substr(sh->ausgabe.size() > 300 ? sh->ausgabe.size() - 300 : 0));
  std::string erwartet = "ANFANG\r\nh\xc3\xa4llo \xe2\x82\xac\r\n";
  for (int i = 1; i <= 20000; ++i) erwartet += std::to_string(i) + "\r\n";
  erwartet += "ENDE\r\n";
  const auto anfang = sh->ausgabe.find("ANFANG\r\n");
  ASSERT_NE(anfang, std::string::npos) << sh->ausgabe.substr(0, 2000);
  EXPECT_EQ(sh->ausgabe.substr(anfang, sh->ausgabe.find("ENDE\r\n") + 6 - anfang), erwartet);

  // The disconnect.
  sh->rufen("ssh_trennen", {{"id", "kopflos-1"}});
  beide_enden(4);
  EXPECT_EQ(sh->antworten[2], R"({"ok":null})");  // the input
}

// Signing out in the program ends its sessions as a disconnect does.
TEST_F(SshKopflos, SigningOutEndsTheSession) {
  ASSERT_TRUE(verbinden()) << testing::PrintToString(sh->kanal) << testing::PrintToString(sh->antworten);
  ASSERT_GE(sh->kanal.size(), 4u);
  EXPECT_EQ(sh->kanal[3], kanal_zeile(R"({"art":"verbunden"})"));
  sh->rufen("logout", {{"forget", false}});
  beide_enden(3);
}

// A tunnel on a port the system picks forwards the server's page over both
// loopback addresses and counts each call; the disconnect gives the port up.
TEST_F(SshKopflos, ATunnelForwardsTheServersPageOverBothLoopbacks) {
  const std::filesystem::path seiten = u.ordner.pfad() / "seiten";
  std::filesystem::create_directories(seiten);
  const std::string seite = "<p>Tunnel über SSH</p>\n";
  std::ofstream(seiten / "index.html") << seite;
  kvtest::HttpZiel ziel(seiten);
  ASSERT_TRUE(verbinden()) << testing::PrintToString(sh->kanal) << testing::PrintToString(sh->antworten);
  sh->rufen("ssh_tunnel_oeffnen", {{"id", "kopflos-1"}, {"zielPort", ziel.port()}, {"lokalPort", nullptr}});
  ASSERT_TRUE(sh->lesen_bis([&](const std::string&) { return sh->antworten.size() == 3; }));
  const Json geoeffnet = Json::parse(sh->antworten[2]);
  const int port = geoeffnet.at("ok").value("lokalPort", 0);
  ASSERT_GT(port, 0) << sh->antworten[2];
  const auto eintrag = [&](int aufrufe) {
    return R"({"lokalPort":)" + std::to_string(port) + R"(,"zielPort":)" + std::to_string(ziel.port()) +
           R"(,"url":"http://localhost:)" + std::to_string(port) + R"(/","aufrufe":)" + std::to_string(aufrufe) +
           R"(,"fehler":0,"letzterFehler":null})";
  };
  EXPECT_EQ(sh->antworten[2], R"({"ok":)" + eintrag(0) + "}");
  for (int familie : {AF_INET, AF_INET6}) {
    const std::string antwort = kvtest::http_holen(familie, port, "/");
    EXPECT_TRUE(antwort.starts_with("HTTP/1.0 200 OK\r\n")) << familie << ": " << antwort.substr(0, 200);
    EXPECT_EQ(kvtest::http_koerper(antwort), seite) << familie;
  }
  sh->rufen("ssh_tunnel_liste", {{"id", "kopflos-1"}});
  ASSERT_TRUE(sh->lesen_bis([&](const std::string&) { return sh->antworten.size() == 4; }));
  EXPECT_EQ(sh->antworten[3], R"({"ok":[)" + eintrag(2) + "]}");

  sh->rufen("ssh_trennen", {{"id", "kopflos-1"}});
  beide_enden(5);
  EXPECT_TRUE(kvtest::port_frei(AF_INET, port));
  EXPECT_TRUE(kvtest::port_frei(AF_INET6, port));
}

}  // namespace
