// The HTTP client against the fake service: trust, redirects, time-outs,
// bounded bodies, streamed ranges and cancellation.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_dienst.hpp"
#include "http/http.hpp"
#include "platform/prozess.hpp"
#include "testing/hilfen.hpp"

namespace {

struct HttpUmfeld {
  HttpUmfeld() : dienst(ordner.pfad() / "dienst") {
    dienst.client_datei("datei", std::string(100000, 'x'));
  }
  kv::http::Client client(std::chrono::milliseconds lesen = std::chrono::seconds(60), bool mit_ca = true) {
    kv::http::ClientKonfig k;
    k.user_agent = "test/1";
    k.lesen = lesen;
    if (mit_ca) k.ca_datei = dienst.zertifikate().ca.string();
    return *kv::http::Client::bauen(k);
  }
  kv::http::Anfrage anfrage(const std::string& pfad) {
    kv::http::Anfrage a;
    a.url = dienst.basis() + pfad;
    return a;
  }
  kv::testing::TempOrdner ordner;
  kvfake::FakeDienst dienst;
};

TEST(Http, RefusesUntrustedPeersPlainHttpAndRedirectsToIt) {
  HttpUmfeld u;
  EXPECT_FALSE(u.client(std::chrono::seconds(60), false).senden(u.anfrage("/client/datei")));
  kv::testing::TempOrdner fremd;
  auto andere_ca = kvfake::test_ca_erzeugen(fremd.pfad(), "Other CA");
  kv::http::ClientKonfig k;
  k.ca_datei = andere_ca.ca.string();
  EXPECT_FALSE(kv::http::Client::bauen(k)->senden(u.anfrage("/client/datei")));

  auto c = u.client();
  auto ok = c.senden(u.anfrage("/client/datei"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->koerper.size(), 100000u);
  auto http = u.anfrage("/client/datei");
  http.url = "http://127.0.0.1:" + std::to_string(u.dienst.port()) + "/client/datei";
  EXPECT_FALSE(c.senden(http));
  u.dienst.stoerung("/client/weiter", {.status = 302, .kopf = {{"Location", http.url}}, .koerper = ""});
  auto umgeleitet = c.senden(u.anfrage("/client/weiter"));
  EXPECT_FALSE(umgeleitet);
  auto header = u.anfrage("/client/datei");
  header.kopf.emplace_back("x-test", "a\nb");
  EXPECT_EQ(c.senden(header).error(), "invalid HTTP header value");
}

// Each client builds its trust store once: the system's certificates and the
// configured ones. A private mount namespace puts the fake's CA into the
// system bundle for a second run of this test alone, which must then reach
// the fake with no certificate configured, and with another CA configured.
TEST(Http, TrustsTheSystemBundleBesideTheConfiguredCertificates) {
  if (const char* url = std::getenv("KV_HTTP_SYSTEMVERTRAUEN")) {
    kv::http::Anfrage a;
    a.url = url;
    auto ohne = kv::http::Client::bauen({})->senden(a);
    ASSERT_TRUE(ohne) << ohne.error();
    EXPECT_EQ(ohne->status, 200);
    kv::testing::TempOrdner fremd;
    kv::http::ClientKonfig k;
    k.ca_datei = kvfake::test_ca_erzeugen(fremd.pfad(), "Other CA").ca.string();
    auto mit = kv::http::Client::bauen(k)->senden(a);
    ASSERT_TRUE(mit) << mit.error();
    EXPECT_EQ(mit->status, 200);
    return;
  }
  if (::geteuid() != 0) GTEST_FAIL() << "this test mounts a CA bundle in a private namespace and must run as root";
  HttpUmfeld u;
  const auto buendel = u.ordner.pfad() / "ca-bundle.crt";
  std::filesystem::copy_file(u.dienst.zertifikate().ca, buendel);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  kv::platform::ProzessOptionen o;
  o.umgebung = {{"KV_HTTP_SYSTEMVERTRAUEN", u.dienst.basis() + "/client/datei"}};
  auto r = kv::platform::prozess_ausfuehren(
      "unshare",
      {"-m", "--propagation", "private", "sh", "-c",
       "mount --bind \"$1\" /etc/ssl/certs/ca-certificates.crt && shift && exec \"$@\"", "sh", buendel.string(),
       std::filesystem::read_symlink("/proc/self/exe").string(),
       std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
      o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0) << r->ausgabe << r->fehler_ausgabe;
  EXPECT_NE(r->ausgabe.find("[  PASSED  ] 1 test"), std::string::npos) << r->ausgabe;
}

TEST(Http, SlowAndOversizedRepliesEndWithinTheirLimits) {
  HttpUmfeld u;
  // The read limit leaves a loaded machine time for the handshake and the status.
  auto c = u.client(std::chrono::seconds(5));
  u.dienst.stoerung("/client/langsam", {.status = 200, .koerper = "{}", .verzoegerung = std::chrono::seconds(60)});
  auto start = std::chrono::steady_clock::now();
  auto r = c.senden(u.anfrage("/client/langsam"));
  EXPECT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));

  // A body that stalls halfway: the status arrived, the body counts as broken.
  u.dienst.stoerung("/client/stockt", {.status = 200, .koerper = std::string(200000, 'a'), .stocken = std::chrono::seconds(60)});
  auto gestockt = c.senden(u.anfrage("/client/stockt"));
  ASSERT_TRUE(gestockt);
  EXPECT_EQ(gestockt->status, 200);
  EXPECT_TRUE(gestockt->koerper_fehler);

  // The size limit, on a client without the short read limit.
  auto klein = u.anfrage("/client/datei");
  klein.max_koerper = 1000;
  auto gross = u.client(std::chrono::seconds(60)).senden(klein);
  ASSERT_TRUE(gross);
  EXPECT_TRUE(gross->koerper_fehler);
  EXPECT_TRUE(gross->zu_gross);
  EXPECT_TRUE(gross->koerper.empty());
  EXPECT_FALSE(gestockt->zu_gross);

  auto gesamt = u.anfrage("/client/langsam");
  gesamt.zeitlimit = std::chrono::milliseconds(500);
  u.dienst.stoerung("/client/langsam", {.status = 200, .koerper = "{}", .verzoegerung = std::chrono::seconds(30)});
  EXPECT_FALSE(u.client(std::chrono::seconds(60)).senden(gesamt));
}

TEST(Http, SendsPathsEmptyHeadersAndBodilessRequestsAsGiven) {
  HttpUmfeld u;
  auto c = u.client();
  // Dot segments are not resolved by the client: "/client/a/../datei" is no way to "/client/datei".
  u.dienst.mitschnitt_leeren();
  auto r = c.senden(u.anfrage("/client/a/../datei"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(r->status, 200);
  ASSERT_EQ(u.dienst.mitschnitt().size(), 1u);
  EXPECT_EQ(u.dienst.mitschnitt()[0].pfad, "/client/a/../datei");

  for (const char* methode : {"POST", "PATCH", "DELETE"}) {
    u.dienst.mitschnitt_leeren();
    auto a = u.anfrage("/api/v2/user/x");  // a route of the fake that reads the body
    a.methode = methode;
    a.kopf = {{"x-voll", "1"}};
    ASSERT_TRUE(c.senden(a)) << methode;
    auto m = u.dienst.mitschnitt().at(0);
    EXPECT_EQ(m.methode, methode);
    EXPECT_EQ(m.koerper, "") << methode;
    EXPECT_EQ(m.kopf.count("content-type"), 0u) << methode;
    EXPECT_EQ(m.kopf.find("x-voll")->second, "1") << methode;
  }
  // A body keeps the type its caller gave.
  u.dienst.mitschnitt_leeren();
  auto mit = u.anfrage("/api/v2/user/x");
  mit.methode = "POST";
  mit.koerper = "{}";
  mit.kopf = {{"Content-Type", "application/json"}};
  ASSERT_TRUE(c.senden(mit));
  auto m = u.dienst.mitschnitt().at(0);
  EXPECT_EQ(m.koerper, "{}");
  EXPECT_EQ(m.kopf.find("content-type")->second, "application/json");
}

// The fake's server library drops header lines with an empty value, so the
// request head is read raw here, from a plain TCP peer on loopback.
TEST(Http, AHeaderWithAnEmptyValueGoesOutEmpty) {
  int lauscher = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lauscher, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lauscher, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(lauscher, 1), 0);
  socklen_t l = sizeof a;
  ::getsockname(lauscher, reinterpret_cast<sockaddr*>(&a), &l);
  std::string kopf;
  std::thread peer([&] {
    int c = ::accept(lauscher, nullptr, nullptr);
    char b[4096];
    while (kopf.find("\r\n\r\n") == std::string::npos) {
      auto n = ::read(c, b, sizeof b);
      if (n <= 0) break;
      kopf.append(b, static_cast<std::size_t>(n));
    }
    const std::string antwort = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::write(c, antwort.data(), antwort.size());
    ::close(c);
  });
  kv::http::ClientKonfig k;
  k.nur_https = false;
  kv::http::Anfrage anfrage;
  anfrage.methode = "POST";
  anfrage.url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";
  anfrage.kopf = {{"x-leer", ""}, {"x-voll", "1"}};
  auto r = kv::http::Client::bauen(k)->senden(anfrage);
  peer.join();
  ::close(lauscher);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(kopf.find("\r\nx-leer:\r\n"), std::string::npos) << kopf;
  EXPECT_NE(kopf.find("\r\nx-voll: 1\r\n"), std::string::npos) << kopf;
  EXPECT_EQ(kopf.find("Content-Type"), std::string::npos) << kopf;
}

TEST(Http, StreamsRangesPieceByPieceAndStopsOnRequest) {
  HttpUmfeld u;
  auto c = u.client();
  auto a = u.anfrage("/client/datei");
  a.bereich = "bytes=10-19";
  long status = 0;
  std::string koerper;
  auto r = c.streamen(a, {[&](const kv::http::Kopf& k) {
                            status = k.status;
                            return true;
                          },
                          [&](std::span<const char> s) {
                            koerper.append(s.data(), s.size());
                            return true;
                          }});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(status, 206);
  EXPECT_EQ(koerper, std::string(10, 'x'));

  std::size_t stuecke = 0;
  auto angehalten = c.streamen(u.anfrage("/client/datei"), {nullptr, [&](std::span<const char>) { return ++stuecke < 2; }});
  ASSERT_TRUE(angehalten);
  EXPECT_TRUE(angehalten->angehalten);

  std::stop_source stop;
  stop.request_stop();
  u.dienst.stoerung("/client/langsam", {.status = 200, .koerper = "{}", .verzoegerung = std::chrono::seconds(30)});
  EXPECT_EQ(c.streamen(u.anfrage("/client/langsam"), {}, stop.get_token()).error(), "request canceled");
}

// A body read from a source: exactly its announced length goes out, in the
// pieces the source gives; a source that ends early or fails breaks the
// exchange with its own text, and so does the stop token.
TEST(Http, StreamsARequestBodyOfKnownLengthFromItsSource) {
  HttpUmfeld u;
  auto c = u.client();
  std::string daten(1'000'003, '\0');
  for (std::size_t i = 0; i < daten.size(); ++i) daten[i] = static_cast<char>(i * 7);
  auto quelle = [&](std::uint64_t laenge, std::size_t vorrat) {
    auto pos = std::make_shared<std::size_t>(0);
    return kv::http::KoerperQuelle{laenge, [&daten, pos, vorrat](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                                     std::size_t n = std::min({ziel.size(), vorrat - *pos, std::size_t{4096}});
                                     std::copy_n(daten.data() + *pos, n, ziel.data());
                                     *pos += n;
                                     return n;
                                   }};
  };
  struct Fall {
    std::uint64_t laenge;
    std::size_t vorrat;
    std::optional<std::string> fehler;
  };
  for (const Fall& f : {Fall{daten.size(), daten.size(), {}}, Fall{10, daten.size(), {}}, Fall{0, 0, {}},
                        Fall{daten.size(), 5000, "request body ended after 5000 of 1000003 bytes"}}) {
    u.dienst.mitschnitt_leeren();
    auto a = u.anfrage("/api/v2/user/x");
    a.methode = "POST";
    a.kopf = {{"Content-Type", "application/octet-stream"}};
    a.quelle = quelle(f.laenge, f.vorrat);
    auto r = c.senden(a);
    if (f.fehler) {
      ASSERT_FALSE(r) << f.laenge;
      EXPECT_EQ(r.error(), *f.fehler);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    auto m = u.dienst.mitschnitt().at(0);
    EXPECT_EQ(m.koerper, daten.substr(0, f.laenge)) << f.laenge;
    EXPECT_EQ(m.kopf.count("expect"), 0u);
    EXPECT_EQ(m.kopf.find("content-length")->second, std::to_string(f.laenge));
  }
  auto a = u.anfrage("/api/v2/user/x");
  a.methode = "POST";
  a.quelle = kv::http::KoerperQuelle{5, [](std::span<char>) -> std::expected<std::size_t, std::string> {
                                       return std::unexpected("Eingabe-/Ausgabefehler");
                                     }};
  EXPECT_EQ(c.senden(a).error(), "Eingabe-/Ausgabefehler");
  std::stop_source stop;
  a.quelle = kv::http::KoerperQuelle{daten.size(), [&](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                                       stop.request_stop();
                                       return std::min<std::size_t>(ziel.size(), 100);
                                     }};
  EXPECT_EQ(c.senden(a, stop.get_token()).error(), "request canceled");
}

// With and without a stop token: a request that can be stopped waits on a
// multi handle of its own, which keeps only a few connections unless told.
TEST(Http, RequestsSideBySideKeepTheirConnections) {
  for (const bool anhaltbar : {false, true}) {
    SCOPED_TRACE(anhaltbar ? "with a stop token" : "without a stop token");
    HttpUmfeld u;
    auto c = u.client();
    constexpr int NEBENEINANDER = 8;
    std::vector<std::thread> faeden;
    std::atomic<int> fehler{0};
    std::stop_source stop;
    for (int i = 0; i < NEBENEINANDER; ++i)
      faeden.emplace_back([&] {
        for (int k = 0; k < 15; ++k) {
          auto r = anhaltbar ? c.senden(u.anfrage("/client/datei"), stop.get_token()) : c.senden(u.anfrage("/client/datei"));
          if (!r || r->status != 200) ++fehler;
        }
      });
    for (auto& f : faeden) f.join();
    EXPECT_EQ(fehler, 0);
    std::set<int> verbindungen;
    for (const auto& m : u.dienst.mitschnitt()) verbindungen.insert(m.client_port);
    // One connection per request in flight, reused: not one per request (120).
    EXPECT_LE(verbindungen.size(), 2u * NEBENEINANDER);
  }
}

// A plain HTTP/1.1 peer on loopback for the resend of a request body: its
// first connection answers an optional GET with keep-alive, reads the head
// of the POST and drops the connection while the body is still coming (the
// receive buffer is small, the body far larger than what the buffers hold);
// every later connection gets its request read whole and answered 201.
struct AbbruchPeer {
  bool vorab_get = false;    // the POST goes out on a reused connection
  bool fin_zuerst = false;   // closes its side first, as an idle-timing server does, then resets
  bool teilantwort = false;  // a status and a piece of the body come back before the reset
  std::string erwartet;      // the body a complete request carries

  int lauscher = -1;
  int ende[2] = {-1, -1};  // written by the test when the client's call has returned
  std::thread faden;
  int verbindungen = 0;
  int volle_koerper = 0;
  bool fremder_koerper = false;
  std::mutex m;
  std::condition_variable cv;
  bool kopf_angekommen = false;  // set by the client's head callback

  std::uint16_t starten() {
    lauscher = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int klein = 65536;
    ::setsockopt(lauscher, SOL_SOCKET, SO_RCVBUF, &klein, sizeof klein);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(lauscher, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lauscher, 8) != 0 || ::pipe(ende) != 0)
      return 0;
    socklen_t l = sizeof a;
    ::getsockname(lauscher, reinterpret_cast<sockaddr*>(&a), &l);
    faden = std::thread([this] { laufen(); });
    return ntohs(a.sin_port);
  }
  void beenden() {
    if (faden.joinable()) {
      (void)::write(ende[1], "x", 1);
      faden.join();
    }
    for (int fd : {lauscher, ende[0], ende[1]})
      if (fd >= 0) ::close(fd);
  }
  void kopf_gesehen() {
    std::lock_guard lock(m);
    kopf_angekommen = true;
    cv.notify_all();
  }

  static bool kopf_lesen(int fd, std::string& puffer, std::string& kopf) {
    char b[65536];
    for (;;) {
      if (auto e = puffer.find("\r\n\r\n"); e != std::string::npos) {
        kopf = puffer.substr(0, e + 4);
        puffer.erase(0, e + 4);
        return true;
      }
      auto n = ::read(fd, b, sizeof b);
      if (n <= 0) return false;
      puffer.append(b, static_cast<std::size_t>(n));
    }
  }
  static std::size_t laenge_von(const std::string& kopf) {
    auto p = kopf.find("Content-Length: ");
    return p == std::string::npos ? 0 : std::stoul(kopf.substr(p + 16));
  }
  static bool schreiben(int fd, std::string_view s) {
    return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  static void zuruecksetzen(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
  }

  void erste_verbindung(int fd) {
    std::string puffer, kopf;
    if ((vorab_get && (!kopf_lesen(fd, puffer, kopf) || !schreiben(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))) ||
        !kopf_lesen(fd, puffer, kopf)) {
      ::close(fd);
      return;
    }
    if (teilantwort) {
      (void)schreiben(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nteil");
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::seconds(60), [this] { return kopf_angekommen; });
    }
    if (fin_zuerst) ::shutdown(fd, SHUT_WR);
    zuruecksetzen(fd);
  }

  void weitere_verbindung(int fd) {
    std::string puffer, kopf;
    if (kopf_lesen(fd, puffer, kopf)) {
      const std::size_t n = laenge_von(kopf);
      char b[65536];
      while (puffer.size() < n) {
        auto r = ::read(fd, b, sizeof b);
        if (r <= 0) break;
        puffer.append(b, static_cast<std::size_t>(r));
      }
      if (puffer == erwartet)
        ++volle_koerper;
      else
        fremder_koerper = true;
      (void)schreiben(fd, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    }
    ::close(fd);
  }

  void laufen() {
    for (;;) {
      pollfd p[2] = {{lauscher, POLLIN, 0}, {ende[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return;
      const int fd = ::accept4(lauscher, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      if (++verbindungen == 1)
        erste_verbindung(fd);
      else
        weitere_verbindung(fd);
    }
  }
};

// A request whose body was cut off on a reused connection before any answer
// came goes out once more on a fresh connection, its body from the first
// byte; a fresh connection or an answer already begun keep the failure, and
// a body that cannot start over never goes out in part.
TEST(Http, ABodyCutOffOnAReusedConnectionGoesOutOnceMoreOnAFreshOne) {
  std::string daten(8u << 20, '\0');
  for (std::size_t i = 0; i < daten.size(); ++i) daten[i] = static_cast<char>(i * 13 + i / 7);
  // Expected: a second connection carries the whole body, the first failure
  // stands, or either of them. libcurl sends a request once more by itself
  // when the reused connection is found dead before it read a byte of the
  // body; then nothing has to start over, so a body that cannot may still go
  // out whole.
  enum Erneut { ja, nein, beides };
  struct Fall {
    const char* name;
    bool vorab_get, fin_zuerst, teilantwort, zurueck;
    Erneut erneut;
  };
  const Fall faelle[] = {
      {"closed then reset while sending", true, true, false, true, ja},
      {"reset while sending", true, false, false, true, ja},
      {"fresh connection", false, true, false, true, nein},
      {"answer already begun", true, true, true, true, nein},
      {"body cannot start over", true, true, false, false, beides},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    AbbruchPeer peer;
    peer.vorab_get = f.vorab_get;
    peer.fin_zuerst = f.fin_zuerst;
    peer.teilantwort = f.teilantwort;
    peer.erwartet = daten;
    const std::uint16_t port = peer.starten();
    ASSERT_NE(port, 0);
    kv::http::ClientKonfig k;
    k.nur_https = false;
    auto c = *kv::http::Client::bauen(k);
    const std::string basis = "http://127.0.0.1:" + std::to_string(port);
    if (f.vorab_get) {
      kv::http::Anfrage get;
      get.url = basis + "/vorab";
      auto r = c.senden(get);
      ASSERT_TRUE(r) << r.error();
      ASSERT_EQ(r->koerper, "ok");
    }
    std::size_t pos = 0;
    int zurueck_gerufen = 0;
    kv::http::Anfrage post;
    post.methode = "POST";
    post.url = basis + "/koerper";
    post.quelle = kv::http::KoerperQuelle{daten.size(), [&](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                                            std::size_t n = std::min(ziel.size(), daten.size() - pos);
                                            std::copy_n(daten.data() + pos, n, ziel.data());
                                            pos += n;
                                            return n;
                                          }};
    if (f.zurueck)
      post.quelle->zurueck = [&] {
        ++zurueck_gerufen;
        pos = 0;
        return true;
      };
    long status = 0;
    auto r = c.streamen(post, {[&](const kv::http::Kopf& kopf) {
                                 status = kopf.status;
                                 peer.kopf_gesehen();
                                 return true;
                               },
                               nullptr});
    peer.beenden();
    EXPECT_FALSE(peer.fremder_koerper);
    if (f.erneut == ja || (f.erneut == beides && r)) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(status, 201);
      EXPECT_EQ(peer.verbindungen, 2);
      EXPECT_EQ(peer.volle_koerper, 1);
      // A reset before the first body byte went out lets libcurl send
      // the request again by itself, without asking for the start.
      EXPECT_LE(zurueck_gerufen, 1);
    } else {
      EXPECT_FALSE(r);
      EXPECT_EQ(peer.verbindungen, 1);
      EXPECT_EQ(peer.volle_koerper, 0);
      EXPECT_EQ(zurueck_gerufen, 0);
    }
  }
}

}  // namespace
