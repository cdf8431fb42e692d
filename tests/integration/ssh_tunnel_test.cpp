// Local port tunnels as the page calls them, on the application the real
// setup hook builds, signed in at the fake service, through sessions to a
// loopback sshd, with python's web server on the server's loopback as the
// page: pages over both loopbacks and their counters, the list, the cap of
// ten, refused openings that leave nothing behind, the 502 answer of a
// stopped page, a closed tunnel, the end of the session, and the right check.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "asyncssh_peer.hpp"
#include "basis/sprache.hpp"
#include "dienst_hilfen.hpp"
#include "ssh_kanal_aufnahme.hpp"
#include "sshd_peer.hpp"
#include "testing/hilfen.hpp"
#include "tunnel_hilfen.hpp"
#include "util/utf8.hpp"

namespace kvtest::tunnel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using A = kv::testing::HeadlessAnwendung;

// Every error the tests expect has this one form. Json keeps its keys sorted, so dump() gives code
// before message, and the tests can compare it with the raw answer text as well as with a parsed
// answer.
Json fehler(const std::string& nachricht) { return Json{{"code", "other"}, {"message", nachricht}}; }
const std::string NICHT_OFFEN = "Die Verbindung ist nicht mehr offen.";
const std::string PORT_TEXT = "Bitte einen Port zwischen 1 und 65535 angeben.";

// The same sentence turns up in three places: the refused opening, the body of the 502 answer and
// letzterFehler in the list. All the expectations build it here, so a change of wording needs only
// this edit.
std::string nichts_auf(int port, bool englisch = false) {
  const std::string p = std::to_string(port);
  return englisch ? "Nothing responds on localhost:" + p + " on the server. Is the page already running there – and on this port?"
                  : "Auf dem Server antwortet nichts auf localhost:" + p + ". Läuft die Seite dort schon – und auf diesem Port?";
}

// The entry as the page receives it, keys in their order.
std::string eintrag(int lokal, int ziel, int aufrufe = 0, int fehler_zahl = 0, Json letzter = nullptr) {
  // AntwortJson keeps the keys as they are inserted; the sorted Json above would put aufrufe first
  // and the comparison with the answer's text would fail. With the defaults this is the entry of a
  // fresh tunnel: both counters 0 and letzterFehler null.
  kv::framework::AntwortJson j = kv::framework::AntwortJson::object();
  j["lokalPort"] = lokal;
  j["zielPort"] = ziel;
  j["url"] = "http://localhost:" + std::to_string(lokal) + "/";
  j["aufrufe"] = aufrufe;
  j["fehler"] = fehler_zahl;
  j["letzterFehler"] = letzter;
  return j.dump();
}

// The fixed seed gives the same bytes on every run, one from the low eight bits of each number
// drawn. They take any value, NUL and line breaks included, so a path that treats the page as text
// or stops at a zero byte shows up in the comparison.
std::string muster(std::size_t n, unsigned saat) {
  std::mt19937 z(saat);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(z());
  return s;
}

// The local addresses (as the kernel lists them) of the sockets listening on
// the port, IPv4 and IPv6.
std::vector<std::string> lauschende_adressen(int port) {
  std::vector<std::string> adressen;
  for (const char* datei : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(datei);
    std::string zeile;
    // The first line holds the column titles. If a file can't be opened, this read and the loop's
    // both fail and it adds no address.
    std::getline(in, zeile);
    while (std::getline(in, zeile)) {
      std::istringstream felder(zeile);
      std::string nr, lokal, fern, zustand;
      felder >> nr >> lokal >> fern >> zustand;
      // Everything after the last colon is the port. State 0A is a listening socket, so
      // connections already running over the same port are not counted as listeners.
      const auto trenner = lokal.rfind(':');
      // A listing read while other sockets come and go may show one twice.
      if (zustand == "0A" && std::stoi(lokal.substr(trenner + 1), nullptr, 16) == port &&
          std::find(adressen.begin(), adressen.end(), lokal.substr(0, trenner)) == adressen.end())
        adressen.push_back(lokal.substr(0, trenner));
    }
  }
  return adressen;
}

// The application with the real setup hook, "anna" signed in with the SSH
// right, sshd, and the web server with its pages.
struct Tunnel {
  // The order of the members matters: the directory in u must exist before sshd, seiten and the
  // rest are built from it. They are destroyed in reverse, so the application goes first, while
  // the channels its observer writes to and the servers it talks to still exist.
  Umfeld u{false};
  Sshd sshd{u.ordner.pfad() / "sshd"};
  fs::path seiten = u.ordner.pfad() / "seiten";
  std::string seite = "<p>Grüße vom Server</p>\n" + muster(200000, 1);
  std::unique_ptr<HttpZiel> ziel;
  // One recording per channel number, 1 to 3, made before the application starts. The observer
  // drops messages for other numbers, so a test that needs a fourth channel must raise the limit
  // in the constructor's loop.
  std::map<std::uint64_t, std::shared_ptr<KanalAufnahme>> kanaele;
  std::unique_ptr<A> a;

  // The page is written before the web server starts, and the user and the environment are ready
  // before the application is constructed, so its setup already finds them. The sign-in comes last
  // because it needs all of these.
  Tunnel() {
    fs::create_directories(seiten);
    std::ofstream(seiten / "seite.html", std::ios::binary) << seite;
    ziel = std::make_unique<HttpZiel>(seiten);
    u.dienst.nutzer_anlegen("anna", {.passwort = "pw", .ssh_recht = R"({"erlaubt":true})"});
    for (const auto& [name, wert] : u.umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
    for (std::uint64_t n = 1; n <= 3; ++n) kanaele[n] = std::make_shared<KanalAufnahme>();
    a = std::make_unique<A>(u.ordner.pfad() / "daten");
    a->app.kanal_beobachter([this](const kv::framework::HeadlessApp::Kanalnachricht& n) {
      if (auto it = kanaele.find(n.nummer); it != kanaele.end()) it->second->senden(n.text);
    });
    // The language is one setting for the whole process, and the expected texts are German unless
    // a test switches.
    kv::sprache_einstellen("de");
    // A fatal ASSERT can't be used in a constructor, so a failed sign-in is only recorded here and
    // the test body still runs.
    EXPECT_EQ(rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), Json(nullptr));
  }
  // A failed ASSERT leaves a test at once, perhaps while it is set to English. Resetting here
  // keeps the next test from starting in that language.
  ~Tunnel() { kv::sprache_einstellen("de"); }

  // For answers where only the value counts; a command that succeeds without a result gives
  // Json(nullptr). Where the order of the keys matters, text() is used instead.
  Json rufen(const std::string& befehl, Json args) { return A::wert(a->rufen(befehl, std::move(args))); }
  // The answer as the page receives it, keys in the order they were written.
  std::string text(const std::string& befehl, Json args) {
    return kv::framework::json_text(std::move(a->rufen(befehl, std::move(args)).wert));
  }
  // Replaces the right at the service while anna stays signed in. The body is raw text, so a test
  // can also send a value of the wrong type, such as the string "true".
  void recht(std::string body) {
    u.dienst.nutzer_aendern("anna", [&](kvfake::Nutzer& n) { n.ssh_recht = std::move(body); });
  }

  // Connects the id to the server on the port as root by the key file on
  // channel n; the host key is trusted beforehand, so nothing is asked.
  Json verbinden(const std::string& id, int port, const fs::path& host_pub, const fs::path& schluessel,
                 std::uint64_t n = 1) {
    const fs::path kh = u.ordner.pfad() / "daten" / "ssh" / "known_hosts";
    fs::create_directories(kh.parent_path());
    std::ifstream pub(host_pub);
    std::string typ, b64;
    // Only the key type and the key itself are taken; a comment at the end of the .pub line stays
    // unread.
    pub >> typ >> b64;
    std::ofstream(kh, std::ios::app) << "[127.0.0.1]:" << port << " " << typ << " " << b64 << "\n";
    return rufen("ssh_verbinden", {{"id", id}, {"host", "127.0.0.1"}, {"port", port}, {"benutzer", "root"},
                                   {"schluesselDatei", schluessel.string()}, {"cols", 80}, {"rows", 24},
                                   {"kanal", {{"channel", n}}}});
  }
  Json verbinden(const std::string& id, const Sshd& d, std::uint64_t n = 1) {
    return verbinden(id, d.port(), d.host_schluessel().string() + ".pub", d.client_schluessel(), n);
  }
  // Both ports are Json, not int, so that null and numbers outside the valid range can be passed
  // through as they are. The result is the raw text: an entry, an error object or the framework's
  // argument error.
  std::string oeffnen(const std::string& id, Json ziel_port, Json lokal_port = nullptr) {
    return text("ssh_tunnel_oeffnen", {{"id", id}, {"zielPort", ziel_port}, {"lokalPort", lokal_port}});
  }
  std::string liste(const std::string& id) { return text("ssh_tunnel_liste", {{"id", id}}); }
  // Session "tunnel-1" to the sshd with one tunnel to the page on a port the
  // system picks; that port, or 0.
  int verbunden_mit_tunnel();
};

// Parsing without exceptions turns broken text into a value that is no object. That, a plain
// string and an error object without lokalPort all give 0, which no open tunnel has as its port,
// so callers only test for 0.
int lokal_port(const std::string& eintrag) {
  const Json j = Json::parse(eintrag, nullptr, false);
  return j.is_object() ? j.value("lokalPort", 0) : 0;
}

// A failed connection and a refused opening both come back as 0; callers must stop on it before
// they use the port.
int Tunnel::verbunden_mit_tunnel() {
  if (verbinden("tunnel-1", sshd) != Json(nullptr)) return 0;
  return lokal_port(oeffnen("tunnel-1", ziel->port()));
}

TEST(SshTunnel, APageReachesTheBrowserOverBothLoopbacksAndIsCounted) {
  Tunnel t;
  ASSERT_EQ(t.verbinden("tunnel-1", t.sshd), Json(nullptr));
  const int ziel = t.ziel->port();
  // No local port, and port 0, both take one the system picks.
  const std::string erster = t.oeffnen("tunnel-1", ziel);
  const std::string zweiter = t.oeffnen("tunnel-1", ziel, 0);
  const int p1 = lokal_port(erster), p2 = lokal_port(zweiter);
  ASSERT_NE(p1, 0) << erster;
  ASSERT_NE(p2, 0) << zweiter;
  EXPECT_NE(p1, p2);
  // Both counters are still 0 here, although the opening has already tried the page on the server:
  // that trial is not counted as a call.
  EXPECT_EQ(erster, eintrag(p1, ziel));
  EXPECT_EQ(zweiter, eintrag(p2, ziel));
  // Only the loopback addresses listen: 127.0.0.1 and ::1.
  for (int p : {p1, p2})
    EXPECT_EQ(lauschende_adressen(p), (std::vector<std::string>{"0100007F", "00000000000000000000000001000000"})) << p;

  for (int familie : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(familie == AF_INET ? "127.0.0.1" : "::1");
    const std::string antwort = http_holen(familie, p1, "/seite.html");
    EXPECT_TRUE(antwort.starts_with("HTTP/1.0 200 OK\r\n")) << antwort.substr(0, 200);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 200000 random bytes.
    EXPECT_TRUE(http_koerper(antwort) == t.seite) << http_koerper(antwort).size();
  }
  // A 404 is an answer from the page, so it raises aufrufe but not fehler.
  EXPECT_TRUE(http_holen(AF_INET, p2, "/fehlt.html").starts_with("HTTP/1.0 404 "));
  // The list is sorted by local port, and the system may have picked p1 above or below p2. p1 had
  // two requests, one per address family, and p2 had one: with p1 = 40002 and p2 = 40001 the list
  // shows 1 call, then 2.
  const auto [klein, gross] = std::minmax(p1, p2);
  const int aufrufe_klein = klein == p1 ? 2 : 1, aufrufe_gross = klein == p1 ? 1 : 2;
  EXPECT_EQ(t.liste("tunnel-1"), "[" + eintrag(klein, ziel, aufrufe_klein) + "," + eintrag(gross, ziel, aufrufe_gross) + "]");
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-1"}}), Json(nullptr));
}

TEST(SshTunnel, TenTunnelsPerSessionListedByPortAndRoomAfterAClose) {
  Tunnel t;
  ASSERT_EQ(t.verbinden("tunnel-1", t.sshd), Json(nullptr));
  const int ziel = t.ziel->port();
  std::vector<int> ports;
  // Ten ports to fill the session and an eleventh for the opening that must be refused.
  for (int i = 0; i < 11; ++i) ports.push_back(kv::testing::freier_port());
  const int elfter = ports.back();
  ports.pop_back();
  // Opened in an order that is not the ports'.
  std::vector<int> reihe = ports;
  // Descending with two places swapped is neither ascending nor descending, so a list that merely
  // kept or reversed the order of opening would fail.
  std::ranges::sort(reihe, std::greater<>());
  std::swap(reihe[2], reihe[7]);
  for (int p : reihe) ASSERT_EQ(t.oeffnen("tunnel-1", ziel, p), eintrag(p, ziel));
  std::ranges::sort(ports);
  // Only the bracket is in the string before the first entry, so size() > 1 puts a comma before
  // each entry but the first.
  std::string erwartet = "[";
  for (int p : ports) erwartet += (erwartet.size() > 1 ? "," : "") + eintrag(p, ziel);
  EXPECT_EQ(t.liste("tunnel-1"), erwartet + "]");

  struct Fall {
    const char* sprache;
    std::string text;
  } faelle[] = {{"de", "Höchstens 10 Tunnel je Verbindung."}, {"en", "At most 10 tunnels per connection."}};
  for (const auto& f : faelle) {
    kv::sprache_einstellen(f.sprache);
    EXPECT_EQ(t.oeffnen("tunnel-1", ziel, elfter), fehler(f.text).dump());
  }
  kv::sprache_einstellen("de");
  // The refusal must come without the local port staying bound, and the ten existing tunnels must
  // be unchanged.
  EXPECT_TRUE(port_frei(AF_INET, elfter));
  EXPECT_EQ(t.liste("tunnel-1"), erwartet + "]");

  // The ports are checked straight after the answer with no waiting, so closing may only answer
  // once both listening sockets are gone. With nine tunnels left, the eleventh port now fits.
  EXPECT_EQ(t.rufen("ssh_tunnel_schliessen", {{"id", "tunnel-1"}, {"lokalPort", ports[4]}}), Json(nullptr));
  EXPECT_TRUE(port_frei(AF_INET, ports[4]));
  EXPECT_TRUE(port_frei(AF_INET6, ports[4]));
  EXPECT_EQ(t.oeffnen("tunnel-1", ziel, elfter), eintrag(elfter, ziel));
  EXPECT_TRUE(http_holen(AF_INET6, elfter, "/seite.html").starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-1"}}), Json(nullptr));
}

TEST(SshTunnel, RefusedOpeningsLeaveNothingBehind) {
  Tunnel t;
  ASSERT_EQ(t.verbinden("tunnel-1", t.sshd), Json(nullptr));
  const int ziel = t.ziel->port();
  // Another program holds this local port.
  const int belegt = kv::testing::freier_port();
  // The port is taken on IPv4 only. An opening that bound IPv6 and then failed on IPv4 without
  // cleaning up would therefore be caught by the AF_INET6 check after the loop.
  kv::Fd halter(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_port = htons(static_cast<std::uint16_t>(belegt));
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(halter.get(), reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  ASSERT_EQ(::listen(halter.get(), 4), 0);
  const int niemand = kv::testing::freier_port();  // nothing listens there on the server

  // The rows also fix the order of the checks. Port 0 with an unknown id gives the port text, so
  // the port is checked before the session is looked up. 65536 and -1 already fail when the
  // framework converts the arguments, while 0 reaches the command's own check.
  struct Fall {
    std::string id;
    Json ziel_port, lokal_port;
    Json antwort;  // a text: the framework's argument error begins with it
  } faelle[] = {
      {"tunnel-1", ziel, belegt,
       fehler("Lokaler Port " + std::to_string(belegt) + " nicht verfügbar: Address already in use")},
      {"tunnel-1", niemand, nullptr, fehler(nichts_auf(niemand))},
      {"tunnel-1", 0, nullptr, fehler(PORT_TEXT)},
      {"tunnel-unbekannt", 0, nullptr, fehler(PORT_TEXT)},
      {"tunnel-unbekannt", ziel, nullptr, fehler(NICHT_OFFEN)},
      {"tunnel-1", 65536, nullptr, "invalid args `zielPort` for command `ssh_tunnel_oeffnen`: "},
      {"tunnel-1", ziel, -1, "invalid args `lokalPort` for command `ssh_tunnel_oeffnen`: "},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.id + " " + f.ziel_port.dump() + " " + f.lokal_port.dump());
    const Json r = Json::parse(t.oeffnen(f.id, f.ziel_port, f.lokal_port));
    if (f.antwort.is_string())
      EXPECT_TRUE(r.is_string() && r.get<std::string>().starts_with(f.antwort.get<std::string>())) << r;
    else
      EXPECT_EQ(r, f.antwort);
    EXPECT_EQ(t.liste("tunnel-1"), "[]");
  }
  // The busy port is still only the other program's; our IPv6 side was never bound.
  EXPECT_TRUE(port_frei(AF_INET6, belegt));
  // An unknown session is an error for the list, not an empty list. Closing a port that has no
  // tunnel, on the other hand, succeeds and changes nothing.
  EXPECT_EQ(t.liste("tunnel-unbekannt"), fehler(NICHT_OFFEN).dump());
  EXPECT_EQ(t.rufen("ssh_tunnel_schliessen", {{"id", "tunnel-1"}, {"lokalPort", belegt}}), Json(nullptr));
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-1"}}), Json(nullptr));
}

TEST(SshTunnel, AServerWithoutForwardingRefusesWithItsSettingsName) {
  Tunnel t;
  // A second sshd in its own directory, because forwarding is switched off for the whole server
  // and t.sshd allows it.
  Sshd ohne{t.u.ordner.pfad() / "sshd-ohne", {.zusatz = "AllowTcpForwarding no\n"}};
  ASSERT_EQ(t.verbinden("tunnel-ohne", ohne), Json(nullptr));
  struct Fall {
    const char* sprache;
    std::string text;
  } faelle[] = {
      {"de", "Der Server erlaubt keine Weiterleitung (Einstellung AllowTcpForwarding des SSH-Servers)."},
      {"en", "The server doesn't allow forwarding (AllowTcpForwarding setting of the SSH server)."},
  };
  // Naming the local port, instead of letting the system pick, makes it possible to check after
  // the refusal that it is free.
  const int lokal = kv::testing::freier_port();
  for (const auto& f : faelle) {
    kv::sprache_einstellen(f.sprache);
    EXPECT_EQ(t.oeffnen("tunnel-ohne", t.ziel->port(), lokal), fehler(f.text).dump());
    EXPECT_EQ(t.liste("tunnel-ohne"), "[]");
    EXPECT_TRUE(port_frei(AF_INET, lokal));
  }
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-ohne"}}), Json(nullptr));
}

TEST(SshTunnel, AStoppedPageGetsTheBadGatewayAnswerInBytesAndIsCounted) {
  Tunnel t;
  const int ziel = t.ziel->port();
  const int p = t.verbunden_mit_tunnel();
  ASSERT_NE(p, 0);
  // This successful request is the 1 in the expected 1 + n calls below. It also shows that the
  // tunnel worked before the page stopped; the tunnel itself stays open.
  ASSERT_TRUE(http_holen(AF_INET, p, "/seite.html").starts_with("HTTP/1.0 200 OK\r\n"));
  t.ziel->stoppen();

  struct Fall {
    const char* sprache;
    int familie;
    bool anfrage;  // a client that sends nothing still gets the answer
  } faelle[] = {{"de", AF_INET, true}, {"de", AF_INET6, false}, {"en", AF_INET, true}};
  int n = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::string(f.sprache) + " " + std::to_string(f.familie) + " " + std::to_string(f.anfrage));
    kv::sprache_einstellen(f.sprache);
    // The std::string makes this a comparison of the characters; two char pointers would be
    // compared by address.
    const bool englisch = f.sprache == std::string("en");
    const std::string koerper = "Korvane-Tunnel: " + nichts_auf(ziel, englisch) + "\n";
    // "ä" takes two bytes, each dash three.
    EXPECT_EQ(koerper.size(), kv::utf8::zeichen_zaehlen(koerper) + (englisch ? 2 : 3));
    kv::Fd s = loopback_verbinden(f.familie, p);
    ASSERT_TRUE(s.gueltig());
    if (f.anfrage) {
      ASSERT_TRUE(alles_senden(s.get(), get_anfrage("/seite.html")));
    }
    // The whole answer is compared up to the end of the connection, so an additional header or a
    // byte after the body fails the test.
    EXPECT_EQ(bis_zum_ende(s.get(), std::chrono::seconds(20)),
              "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  std::to_string(koerper.size()) + "\r\nConnection: close\r\n\r\n" + koerper);
    ++n;
    // Each refused request counts as a call and as an error: after the third case the entry shows
    // 4 calls and 3 errors, with the latest text in the language set for that case.
    EXPECT_EQ(t.liste("tunnel-1"), "[" + eintrag(p, ziel, 1 + n, n, nichts_auf(ziel, englisch)) + "]");
  }
  kv::sprache_einstellen("de");
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-1"}}), Json(nullptr));
}

TEST(SshTunnel, AClosedTunnelRefusesNewConnectionsWhileARunningDownloadFinishes) {
  Tunnel t;
  // 48 MiB, of which the client takes just 1 MiB before the tunnel is closed. The rest is meant to
  // be far more than the buffers on the way hold, so the download is still running at that point.
  const std::string gross = muster(48u << 20, 2);
  std::ofstream(t.seiten / "gross.bin", std::ios::binary) << gross;
  const int p = t.verbunden_mit_tunnel();
  ASSERT_NE(p, 0);
  kv::Fd laden = loopback_verbinden(AF_INET, p);
  ASSERT_TRUE(laden.gueltig());
  ASSERT_TRUE(alles_senden(laden.get(), get_anfrage("/gross.bin")));
  std::string empfangen = bis_zum_ende(laden.get(), std::chrono::seconds(20), 1u << 20);
  ASSERT_EQ(empfangen.size(), 1u << 20);

  EXPECT_EQ(t.rufen("ssh_tunnel_schliessen", {{"id", "tunnel-1"}, {"lokalPort", p}}), Json(nullptr));
  EXPECT_EQ(t.liste("tunnel-1"), "[]");
  // New connections must fail on both loopbacks while the old one stays open in laden.
  for (int familie : {AF_INET, AF_INET6}) EXPECT_FALSE(loopback_verbinden(familie, p).gueltig()) << familie;
  // A client that pauses and then reads in small steps lets every buffer on
  // the way fill up and empty a little at a time, the forwarder's own and
  // the one libssh keeps; nothing of it may be lost.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // At most 2000 times 4096 bytes, about 8 MB, are read in small steps; the final read without a
  // limit takes the remainder at full speed.
  for (int i = 0; i < 2000; ++i) {
    empfangen += bis_zum_ende(laden.get(), std::chrono::seconds(20), 4096);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  empfangen += bis_zum_ende(laden.get());
  EXPECT_TRUE(empfangen.starts_with("HTTP/1.0 200 OK\r\n")) << empfangen.substr(0, 200);
  const std::string koerper = http_koerper(empfangen);
  EXPECT_EQ(koerper.size(), gross.size());
  EXPECT_TRUE(koerper == gross);
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-1"}}), Json(nullptr));
}

TEST(SshTunnel, EndingTheSessionStopsItsTunnelsAndFreesThePorts) {
  Tunnel t;
  // Sign-out has to stay the last row: the loop does not sign in again, and the next connection
  // would need it. The rows before it also show that the id tunnel-1 can be used again after its
  // session has ended.
  struct Fall {
    std::string name;
    std::function<void()> beenden;
  } faelle[] = {
      {"ssh_trennen", [&] { EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-1"}}), Json(nullptr)); }},
      {"the server ends it",
       [&] { EXPECT_EQ(t.rufen("ssh_eingabe", {{"id", "tunnel-1"}, {"daten", "exit\n"}}), Json(nullptr)); }},
      {"sign-out", [&] { EXPECT_EQ(t.rufen("logout", {{"forget", false}}), Json(nullptr)); }},
  };
  std::uint64_t n = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ++n;
    // Each case has its own channel, so the end message awaited below can't be one left over from
    // the case before.
    ASSERT_EQ(t.verbinden("tunnel-1", t.sshd, n), Json(nullptr));
    std::vector<int> ports;
    for (int i = 0; i < 2; ++i) ports.push_back(lokal_port(t.oeffnen("tunnel-1", t.ziel->port())));
    for (int p : ports) {
      ASSERT_NE(p, 0);
      EXPECT_FALSE(port_frei(AF_INET, p));
      EXPECT_FALSE(port_frei(AF_INET6, p));
    }
    f.beenden();
    ASSERT_TRUE(t.kanaele.at(n)->warten([](const auto& texte) {
      return std::ranges::count_if(texte, [](const std::string& m) { return m.starts_with(R"({"art":"ende")"); }) > 0;
    }));
    // The session's own end runs on its connection's thread; the ports are
    // free once it has.
    for (int p : ports) {
      for (int familie : {AF_INET, AF_INET6}) {
        // Polls for up to 200 times 25 ms, 5 seconds for each port and family, and stops as soon
        // as the port is free.
        bool frei = false;
        for (int i = 0; i < 200 && !(frei = port_frei(familie, p)); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_TRUE(frei) << p << " " << familie;
      }
    }
    EXPECT_EQ(t.liste("tunnel-1"), fehler(NICHT_OFFEN).dump());
  }
}

TEST(SshTunnel, EveryOpeningChecksTheRightFirst) {
  Tunnel t;
  const int ziel = t.ziel->port();
  const int erster = t.verbunden_mit_tunnel();
  ASSERT_NE(erster, 0);
  const Json verboten = Json{{"code", "forbidden"}, {"message", "Keine Berechtigung für diese Aktion."}};
  const Json zwei_faktor = fehler("Für die SSH-Konsole muss die 2-Faktor-Anmeldung eingerichtet sein.");
  // The second row has an unknown id and port 0 and still gets "forbidden", so neither of those
  // checks runs before the right. The last row shows that the string "true" does not count as the
  // value true.
  struct Fall {
    std::string recht;
    std::string id;
    int ziel_port;
    Json antwort;
  } faelle[] = {
      {R"({"erlaubt":false})", "tunnel-1", ziel, verboten},
      {R"({"erlaubt":false})", "tunnel-unbekannt", 0, verboten},
      {R"({"erlaubt":false,"zwei_faktor_noetig":true})", "tunnel-1", 0, zwei_faktor},
      {R"({"erlaubt":"true"})", "tunnel-1", ziel, verboten},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.recht + " " + f.id + " " + std::to_string(f.ziel_port));
    t.recht(f.recht);
    EXPECT_EQ(t.oeffnen(f.id, f.ziel_port), f.antwort.dump());
    // Losing the right blocks new openings only: the tunnel already open stays listed with its
    // counters unchanged.
    EXPECT_EQ(t.liste("tunnel-1"), "[" + eintrag(erster, ziel) + "]");
  }
  // Giving the right back takes effect at the next opening, without a new sign-in.
  t.recht(R"({"erlaubt":true})");
  EXPECT_NE(lokal_port(t.oeffnen("tunnel-1", ziel)), 0);
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-1"}}), Json(nullptr));
}

// Refusals with different reasons that arrive together each reach their
// own tunnel's clients and counters.
TEST(SshTunnel, RefusalsArrivingTogetherKeepTheirOwnReasons) {
  Tunnel t;
  AsyncsshPeer peer(t.u.ordner.pfad() / "asyncssh", "weiterleitung", "ed25519");
  ASSERT_EQ(t.verbinden("tunnel-1", peer.port(), peer.host_schluessel_pub(), peer.client_schluessel()), Json(nullptr));
  const fs::path zweite_seiten = t.u.ordner.pfad() / "seiten-2";
  fs::create_directories(zweite_seiten);
  HttpZiel zweites(zweite_seiten);
  const int ziel_a = t.ziel->port(), ziel_b = zweites.port();
  const int a = lokal_port(t.oeffnen("tunnel-1", ziel_a)), b = lokal_port(t.oeffnen("tunnel-1", ziel_b));
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  ASSERT_TRUE(http_holen(AF_INET, a, "/seite.html").starts_with("HTTP/1.0 200 OK\r\n"));
  // Written only after both tunnels are open, since the opening tries the destination itself and
  // would be refused too. The file maps a destination port to a code and a text: code 1 becomes
  // the sentence about the server's setting, code 4 is shown with its number and the server's own
  // words.
  std::ofstream(t.u.ordner.pfad() / "asyncssh" / "ablehnen.json")
      << Json{{std::to_string(ziel_a), {1, "verboten"}}, {std::to_string(ziel_b), {4, "zu viele"}}}.dump();
  const std::string text_a = "Der Server erlaubt keine Weiterleitung (Einstellung AllowTcpForwarding des SSH-Servers).";
  const std::string text_b = "Der Server hat den Tunnel abgelehnt (4: zu viele).";

  constexpr int JE = 12;
  // Sized in advance, so each thread writes just its own element and needs no lock; the answers
  // are read after all threads have joined.
  std::vector<std::string> antworten(2 * JE);
  std::vector<std::thread> faeden;
  for (int i = 0; i < 2 * JE; ++i)
    faeden.emplace_back([&, i] { antworten[i] = http_holen(AF_INET, i % 2 ? b : a, "/seite.html"); });
  for (auto& f : faeden) f.join();
  for (int i = 0; i < 2 * JE; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(antworten[i].starts_with("HTTP/1.1 502 Bad Gateway\r\n")) << antworten[i];
    EXPECT_EQ(http_koerper(antworten[i]), "Korvane-Tunnel: " + (i % 2 ? text_b : text_a) + "\n");
  }
  const auto [klein, gross] = std::minmax(a, b);
  // Tunnel a has the successful request from before on top of its 12 refusals, so it shows 13
  // calls and 12 errors, while b shows 12 and 12.
  const std::string e_a = eintrag(a, ziel_a, 1 + JE, JE, text_a), e_b = eintrag(b, ziel_b, JE, JE, text_b);
  EXPECT_EQ(t.liste("tunnel-1"), "[" + (klein == a ? e_a + "," + e_b : e_b + "," + e_a) + "]");
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-1"}}), Json(nullptr));
}

// A server that never answers the trial channel ends the opening after the
// time limit (shortened here), with nothing registered or bound.
TEST(SshTunnel, AProbeWithoutAnswerEndsAfterItsTimeLimit) {
  ::setenv("KORVANE_SSH_TUNNEL_MS", "1500", 1);
  // Built after the variable is set, so the application has the short limit from its start.
  Tunnel t;
  AsyncsshPeer peer(t.u.ordner.pfad() / "asyncssh", "weiterleitung", "ed25519");
  ASSERT_EQ(t.verbinden("tunnel-1", peer.port(), peer.host_schluessel_pub(), peer.client_schluessel()), Json(nullptr));
  // This entry must be there before the opening, as it is the opening's own trial that has to stay
  // without an answer. The connection is made first and is not affected.
  std::ofstream(t.u.ordner.pfad() / "asyncssh" / "ablehnen.json") << Json{{std::to_string(t.ziel->port()), "schweigen"}}.dump();
  const int lokal = kv::testing::freier_port();
  struct Fall {
    const char* sprache;
    std::string text;
  } faelle[] = {
      {"de", "Der Server antwortet nicht auf die Tunnel-Anfrage (Zeitüberschreitung)."},
      {"en", "The server doesn't respond to the tunnel request (timeout)."},
  };
  for (const auto& f : faelle) {
    kv::sprache_einstellen(f.sprache);
    EXPECT_EQ(t.oeffnen("tunnel-1", t.ziel->port(), lokal), fehler(f.text).dump());
    EXPECT_EQ(t.liste("tunnel-1"), "[]");
    // The local port was named in the request, so a listener left over from the timed-out opening
    // would show here, and the second case would run into it.
    EXPECT_TRUE(port_frei(AF_INET, lokal));
  }
  kv::sprache_einstellen("de");
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tunnel-1"}}), Json(nullptr));
}

}  // namespace
}  // namespace kvtest::tunnel
