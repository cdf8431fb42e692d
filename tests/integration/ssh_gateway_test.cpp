// SSH through the container gateway: nginx on the fake service's origin
// passes the WebSocket upgrade to the gateway bridge, which pumps the stream
// to sshd.
#include <libssh/libssh.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "fake_gateway.hpp"
#include "ssh/anmelden.hpp"
#include "ssh/gateway.hpp"
#include "sshd_peer.hpp"

namespace kvtest {
namespace {

using kv::ssh::ContainerZugang;
using kv::ssh::gateway_oeffnen;
using Kopf = std::vector<std::pair<std::string, std::string>>;

constexpr auto FRIST = std::chrono::seconds(15);
const std::string TOKEN = "tok-7f3a9c";

struct Gateway {
  kv::testing::TempOrdner tmp;
  kvfake::FakeDienst dienst{tmp.pfad() / "dienst"};
  Sshd sshd{tmp.pfad() / "sshd"};
  kvfake::GatewayBruecke bruecke{dienst.zertifikate(), sshd.port(), TOKEN, "box1"};
  Nginx nginx{tmp.pfad() / "nginx", dienst.zertifikate(), dienst.basis(), bruecke.nginx_ort()};
  kv::testing::Umgebung ca{"KORVANE_DIENST_CA", dienst.zertifikate().ca.string()};

  // The gateway address on the service's origin.
  ContainerZugang zugang(std::string geraet = "geraet-1") const {
    return {"wss://127.0.0.1:" + std::to_string(nginx.port()) + "/api/v2/user/ct/ssh", kv::Geheim(TOKEN),
            std::move(geraet), "box1"};
  }
};

struct SitzungEnde {
  void operator()(ssh_session s) const {
    ssh_disconnect(s);
    ssh_free(s);
  }
};
using Sitzung = std::unique_ptr<std::remove_pointer_t<ssh_session>, SitzungEnde>;

// A libssh session over the gateway's socket, handshake done.
Sitzung verbinden(kv::ssh::GatewayVerbindung& g) {
  Sitzung s(ssh_new());
  const int fd = g.fd_abgeben();
  EXPECT_GE(fd, 0);
  EXPECT_EQ(g.fd_abgeben(), -1) << "the socket is handed out once";
  const long frist = 10;
  ssh_options_set(s.get(), SSH_OPTIONS_FD, &fd);
  ssh_options_set(s.get(), SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(s.get(), SSH_OPTIONS_USER, "root");
  ssh_options_set(s.get(), SSH_OPTIONS_TIMEOUT, &frist);
  ssh_options_set(s.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  EXPECT_EQ(ssh_connect(s.get()), SSH_OK) << ssh_get_error(s.get());
  return s;
}

// The output of a command run on the session.
std::string ausfuehren(ssh_session s, const char* befehl) {
  ssh_channel k = ssh_channel_new(s);
  std::string out;
  if (ssh_channel_open_session(k) == SSH_OK && ssh_channel_request_exec(k, befehl) == SSH_OK) {
    char puffer[4096];
    int n;
    while ((n = ssh_channel_read_timeout(k, puffer, sizeof puffer, 0, 10000)) > 0) out.append(puffer, n);
  }
  ssh_channel_close(k);
  ssh_channel_free(k);
  return out;
}

// The names and values of an upgrade request, the key's value replaced by its length.
Kopf ohne_schluessel(Kopf k) {
  for (auto& [n, w] : k)
    if (n == "Sec-WebSocket-Key") w = std::to_string(w.size());
  return k;
}

// The upgrade's headers in the gateway's order (the key as its length).
Kopf upgrade_kopf(const std::string& host, const std::string& geraet) {
  return {{"Host", host},
          {"Connection", "Upgrade"},
          {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"},
          {"Sec-WebSocket-Key", "24"},
          {"Authorization", "Bearer " + TOKEN},
          {"X-KV-Geraet", geraet},
          {"X-KV-CT", "box1"}};
}

TEST(SshGateway, AContainerSignsInThroughTheGateway) {
  Gateway g;
  auto verbindung = gateway_oeffnen(g.zugang(), FRIST);
  ASSERT_TRUE(verbindung) << verbindung.error().text;
  Sitzung s = verbinden(**verbindung);
  auto angemeldet = kv::ssh::ssh_anmelden(s.get(), {.benutzer = "root", .schluessel_datei = g.sshd.client_schluessel().string()},
                                          [](const kv::ssh::meldung::Abfrage&) { return std::nullopt; });
  ASSERT_TRUE(angemeldet) << angemeldet.error().text;
  // Both directions carry more than one message's worth.
  EXPECT_EQ(ausfuehren(s.get(), "head -c 300000 /dev/zero | tr '\\0' x | wc -c"), "300000\n");
  EXPECT_EQ(ausfuehren(s.get(), "echo hallo"), "hallo\n");

  const auto aufrufe = g.bruecke.aufrufe();
  ASSERT_EQ(aufrufe.size(), 1u);
  EXPECT_EQ(aufrufe[0].ziel, "/api/v2/user/ct/ssh");
  // nginx puts the three headers it sets first, then the client's in order.
  const std::string host = "127.0.0.1:" + std::to_string(g.nginx.port());
  EXPECT_EQ(ohne_schluessel(aufrufe[0].kopf), upgrade_kopf(host, "geraet-1"));
}

TEST(SshGateway, TheUpgradeCarriesItsHeadersInOrderAndAnEmptyDeviceHeader) {
  Gateway g;
  // Straight to the bridge, to see the request as the client wrote it.
  ContainerZugang z = g.zugang("");
  z.url = "wss://127.0.0.1:" + std::to_string(g.bruecke.port()) + "/api/v2/user/ct/ssh?v=1";
  auto verbindung = gateway_oeffnen(z, FRIST);
  ASSERT_TRUE(verbindung) << verbindung.error().text;
  Sitzung s = verbinden(**verbindung);
  const auto aufrufe = g.bruecke.aufrufe();
  ASSERT_EQ(aufrufe.size(), 1u);
  EXPECT_EQ(aufrufe[0].ziel, "/api/v2/user/ct/ssh?v=1");
  EXPECT_EQ(ohne_schluessel(aufrufe[0].kopf), upgrade_kopf("127.0.0.1:" + std::to_string(g.bruecke.port()), ""));
  // A name is checked against the certificate's names (it has localhost).
  z.url = "wss://localhost:" + std::to_string(g.bruecke.port()) + "/api/v2/user/ct/ssh";
  auto mit_name = gateway_oeffnen(z, FRIST);
  ASSERT_TRUE(mit_name) << mit_name.error().text;
  ASSERT_EQ(g.bruecke.aufrufe().size(), 2u);
  EXPECT_EQ(g.bruecke.aufrufe()[1].kopf[0], (std::pair<std::string, std::string>("Host", "localhost:" + std::to_string(g.bruecke.port()))));
}

TEST(SshGateway, RefusalsSilenceAndAForeignCertificateGiveTheirTexts) {
  struct Deutsch {
    ~Deutsch() { kv::sprache_einstellen("de"); }
  } deutsch;
  Gateway g;
  const auto fremd = kvfake::test_ca_erzeugen(g.tmp.pfad() / "fremd", "Fremde CA");
  kvfake::GatewayBruecke fremde_bruecke{fremd, g.sshd.port(), TOKEN, "box1"};

  struct Fall {
    std::string name;
    int antwort = 0;  // of the bridge
    std::function<void(ContainerZugang&)> aendern;
    std::string de, en;  // the text, or its beginning when it ends in ": "
    std::chrono::milliseconds frist = FRIST;
  };
  const std::vector<Fall> faelle = {
      {"401", 401, {}, "Nicht angemeldet – bitte im Programm neu anmelden.",
       "Not signed in – please sign in again in the program."},
      {"wrong token", 0, [](ContainerZugang& z) { z.token = kv::Geheim("anderes"); },
       "Nicht angemeldet – bitte im Programm neu anmelden.", "Not signed in – please sign in again in the program."},
      {"403", 403, {}, "Für den Container ist die 2-Faktor-Anmeldung nötig oder er ist nicht freigeschaltet.",
       "The container needs two-factor sign-in or is not enabled."},
      {"404", 404, {}, "Gateway lehnt ab (HTTP 404).", "Gateway refuses (HTTP 404)."},
      {"other container", 0, [](ContainerZugang& z) { z.container = "box2"; }, "Gateway lehnt ab (HTTP 404).",
       "Gateway refuses (HTTP 404)."},
      {"silence", kvfake::GatewayBruecke::stumm, {}, "Das Container-Gateway antwortet nicht (Zeitüberschreitung).",
       "The container gateway doesn't respond (timeout).", std::chrono::seconds(1)},
      {"foreign CA", 0,
       [&](ContainerZugang& z) { z.url = "wss://127.0.0.1:" + std::to_string(fremde_bruecke.port()) + "/api/v2/user/ct/ssh"; },
       "Gateway nicht erreichbar: ", "Gateway not reachable: "},
      {"closed port", 0, [](ContainerZugang& z) { z.url = "wss://127.0.0.1:1/api/v2/user/ct/ssh"; },
       "Gateway nicht erreichbar: ", "Gateway not reachable: "},
  };
  for (const auto& f : faelle) {
    g.bruecke.antwort(f.antwort);
    for (bool englisch : {false, true}) {
      kv::sprache_einstellen(englisch ? "en" : "de");
      ContainerZugang z = g.zugang();
      if (f.aendern) f.aendern(z);
      auto r = gateway_oeffnen(z, f.frist);
      ASSERT_FALSE(r) << f.name;
      const std::string& erwartet = englisch ? f.en : f.de;
      if (erwartet.ends_with(": "))
        EXPECT_TRUE(r.error().text.starts_with(erwartet) && r.error().text.size() > erwartet.size())
            << f.name << ": " << r.error().text;
      else
        EXPECT_EQ(r.error().text, erwartet) << f.name;
      EXPECT_EQ(r.error().text.find(TOKEN), std::string::npos) << f.name;
    }
  }
  kv::sprache_einstellen("de");
  g.bruecke.antwort(0);
  ContainerZugang z = g.zugang();
  z.url = "wss://127.0.0.1:" + std::to_string(fremde_bruecke.port()) + "/api/v2/user/ct/ssh";
  EXPECT_NE(gateway_oeffnen(z, FRIST).error().text.find("certificate verify failed"), std::string::npos);
  EXPECT_TRUE(fremde_bruecke.aufrufe().empty()) << "no request goes to an unverified gateway";
}

TEST(SshGateway, WhenTheGatewayCutsTheConnectionTheSessionEnds) {
  Gateway g;
  auto verbindung = gateway_oeffnen(g.zugang(), FRIST);
  ASSERT_TRUE(verbindung) << verbindung.error().text;
  Sitzung s = verbinden(**verbindung);
  ASSERT_TRUE(kv::ssh::ssh_anmelden(s.get(), {.benutzer = "root", .schluessel_datei = g.sshd.client_schluessel().string()},
                                    [](const kv::ssh::meldung::Abfrage&) { return std::nullopt; }));
  ssh_channel k = ssh_channel_new(s.get());
  ASSERT_EQ(ssh_channel_open_session(k), SSH_OK);
  ASSERT_EQ(ssh_channel_request_exec(k, "sleep 60"), SSH_OK);
  g.bruecke.alle_trennen();
  char puffer[64];
  EXPECT_EQ(ssh_channel_read_timeout(k, puffer, sizeof puffer, 0, 20000), SSH_ERROR);
  EXPECT_EQ(ssh_is_connected(s.get()), 0);
  ssh_channel_free(k);
  // Ending the session after the gateway's end, then the transport, is quick and clean.
  s.reset();
  verbindung->reset();
}

}  // namespace
}  // namespace kvtest
