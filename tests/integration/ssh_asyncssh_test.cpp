// Sign-in and host-key cases at a scripted asyncssh server: keyboard-
// interactive requests with several prompts, echo flags and no prompts, the
// one automatic password answer, wrong answer counts, a host certificate, and
// the RSA signature by the server's announcement.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "asyncssh_peer.hpp"
#include "basis/sprache.hpp"
#include "ssh/anmelden.hpp"
#include "ssh/known_hosts.hpp"
#include "ssh/schluessel.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using kv::ssh::AnmeldeDaten;
using kv::ssh::meldung::Abfrage;
using Antwort = std::optional<std::vector<std::string>>;

// "name|instructions|prompt[echo]|prompt[hidden]…"
std::string als_text(const Abfrage& a) {
  std::string out = a.name + "|" + a.anleitung;
  for (const auto& f : a.fragen) out += "|" + f.text + (f.echo ? "[echo]" : "[hidden]");
  return out;
}

// Signs in at the peer as "anna"; every question to the page is recorded and
// answered with the next of `antworten` (none once they run out).
struct Anmeldung {
  std::expected<void, kv::ApiFehler> ergebnis;
  std::vector<std::string> gefragt;
};
Anmeldung anmelden(const AsyncsshPeer& peer, AnmeldeDaten d, std::vector<Antwort> antworten) {
  Anmeldung out{std::unexpected(kv::ApiFehler::other("no connection")), {}};
  auto s = ssh_verbunden(peer.port(), "anna");
  if (!s) return out;
  d.benutzer = "anna";
  std::size_t naechste = 0;
  out.ergebnis = kv::ssh::ssh_anmelden(s.get(), d, [&](const Abfrage& a) {
    out.gefragt.push_back(als_text(a));
    return naechste < antworten.size() ? antworten[naechste++] : Antwort{};
  });
  return out;
}

using Antworten = std::vector<std::vector<std::string>>;

// The keyboard-interactive responses the peer got, in order.
Antworten server_antworten(const AsyncsshPeer& peer) {
  Antworten out;
  for (const auto& e : peer.log())
    if (e.contains("antworten")) out.push_back(e["antworten"].get<std::vector<std::string>>());
  return out;
}

// The signature algorithms of the peer's signed public-key requests.
std::vector<std::string> signaturen(const AsyncsshPeer& peer) {
  std::vector<std::string> out;
  for (const auto& e : peer.log())
    if (e.contains("signatur")) out.push_back(e["signatur"].get<std::string>());
  return out;
}

TEST(SshAsyncssh, KeyboardInteractiveRequestsReachThePageAsSent) {
  struct Fall {
    std::string modus;
    std::optional<std::string> passwort;
    std::vector<Antwort> seite;  // the page's answers in order
    std::vector<std::string> gefragt;  // each question to the page as als_text
    Antworten beim_server;             // the responses the server got, in order
  };
  const std::string passwort_frage = "||Password: [hidden]";
  const std::vector<std::string> keine;
  const std::vector<Fall> faelle = {
      // Several prompts: one question with all of them, echo flags as sent, answers in order.
      {"fragen", "gespeichert", {std::vector<std::string>{"anna", "geheim", "123456"}},
       {"Anmeldung|Bitte alle drei Felder ausfüllen.|Benutzer: [echo]|Kennwort: [hidden]|Code: [echo]"},
       {{"anna", "geheim", "123456"}}},
      // A request without prompts is answered with no answers, without the page.
      {"leer", {}, {std::vector<std::string>{"42"}},
       {"Hinweis|Willkommen.|Code: [echo]"},
       {{}, {"42"}}},
      // The stored password answers a single hidden password prompt once; the same prompt again goes to the page.
      {"passwort", "gespeichert", {std::vector<std::string>{"getippt"}}, {passwort_frage}, {{"gespeichert"}, {"getippt"}}},
      // Without a stored password (or an empty one) every password prompt goes to the page.
      {"passwort", {}, {std::vector<std::string>{"gespeichert"}, std::vector<std::string>{"getippt"}},
       {passwort_frage, passwort_frage}, {{"gespeichert"}, {"getippt"}}},
      {"passwort", "", {std::vector<std::string>{"gespeichert"}, std::vector<std::string>{"getippt"}},
       {passwort_frage, passwort_frage}, {{"gespeichert"}, {"getippt"}}},
      // The prompt is matched in lower case.
      {"gross", "gespeichert", {}, keine, {{"gespeichert"}}},
      // No automatic answer for a password prompt with echo, another prompt, or two prompts at once.
      {"passwort_echo", "gespeichert", {std::vector<std::string>{"getippt"}},
       {"||Password: [echo]"}, {{"getippt"}}},
      {"code", "gespeichert", {std::vector<std::string>{"777"}},
       {"||Verification code: [hidden]"}, {{"777"}}},
      {"zwei", "gespeichert", {std::vector<std::string>{"getippt", "777"}},
       {"||Password: [hidden]|Code: [hidden]"}, {{"getippt", "777"}}},
      // A banner while the request is awaited is passed over.
      {"banner", {}, {std::vector<std::string>{"777"}}, {"||Code: [echo]"}, {{"777"}}},
  };
  kv::testing::TempOrdner tmp;
  int nr = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.modus + " with password " + (f.passwort ? "\"" + *f.passwort + "\"" : "none"));
    AsyncsshPeer peer(tmp.pfad() / std::to_string(++nr), f.modus);
    auto a = anmelden(peer, {.passwort = f.passwort}, f.seite);
    EXPECT_TRUE(a.ergebnis) << a.ergebnis.error().text;
    EXPECT_EQ(a.gefragt, f.gefragt);
    EXPECT_EQ(server_antworten(peer), f.beim_server);
  }
}

TEST(SshAsyncssh, AWrongNumberOfAnswersCancelsTheSignIn) {
  kv::testing::TempOrdner tmp;
  AsyncsshPeer peer(tmp.pfad() / "peer", "fragen");
  const std::vector<Antwort> falsch = {
      std::vector<std::string>{"anna", "geheim"},
      std::vector<std::string>{"anna", "geheim", "123456", "mehr"},
      std::vector<std::string>{},
      std::nullopt,  // cancelled, withdrawn or timed out
  };
  for (const auto& antwort : falsch) {
    SCOPED_TRACE(antwort ? std::to_string(antwort->size()) + " answers" : "no answer");
    auto a = anmelden(peer, {.passwort = "gespeichert"}, {antwort});
    ASSERT_FALSE(a.ergebnis);
    EXPECT_EQ(a.ergebnis.error().text, "Anmeldung abgebrochen.");
    EXPECT_EQ(a.gefragt.size(), 1u);
  }
  kv::sprache_einstellen("en");
  auto a = anmelden(peer, {}, {std::vector<std::string>{"anna"}});
  kv::sprache_einstellen("de");
  ASSERT_FALSE(a.ergebnis);
  EXPECT_EQ(a.ergebnis.error().text, "Sign-in canceled.");
  // Nothing was sent for a wrong count.
  EXPECT_EQ(server_antworten(peer), Antworten{});
}

// A refusal of the answers, and a connection that ends while they are
// awaited.
TEST(SshAsyncssh, TheServerEndsTheExchange) {
  struct Fall {
    std::string modus;
    std::vector<std::string> antworten;
    std::string text;
  };
  const std::vector<Fall> faelle = {
      {"fragen", {"anna", "falsch", "123456"},
       "Anmeldung am Server abgelehnt – Benutzer, Passwort oder Schlüssel falsch."},
      {"trennen", {"777"}, "Verbindung zum Server unterbrochen."},
  };
  kv::testing::TempOrdner tmp;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.modus);
    AsyncsshPeer peer(tmp.pfad() / f.modus, f.modus);
    auto a = anmelden(peer, {}, {f.antworten});
    ASSERT_FALSE(a.ergebnis);
    EXPECT_EQ(a.ergebnis.error().text, f.text);
    EXPECT_EQ(server_antworten(peer), Antworten{f.antworten});
  }
}

// The host key the peer presented in the handshake.
kv::ssh::SshSchluessel server_schluessel(ssh_session s) {
  ssh_key k = nullptr;
  EXPECT_EQ(ssh_get_server_publickey(s, &k), SSH_OK);
  return kv::ssh::SshSchluessel(k);
}

// libssh takes no certificate as a host key: where the server offers its key
// with a certificate, the handshake goes on with the plain key, which is
// asked for as any key; where it offers only the certificate, there is no
// common host-key algorithm and the handshake fails before any check.
TEST(SshAsyncssh, AHostCertificateNeverReachesTheCheck) {
  kv::testing::TempOrdner tmp;
  AsyncsshPeer peer(tmp.pfad() / "peer", "zertifikat");
  const fs::path datei = tmp.pfad() / "known_hosts";
  const std::string alt = "# eigene Zeile\r\n";
  std::ofstream(datei, std::ios::binary) << alt;
  auto s = ssh_verbunden(peer.port(), "anna");
  ASSERT_TRUE(s);
  auto key = server_schluessel(s.get());
  ASSERT_TRUE(key.get());
  std::vector<std::string> status;
  std::vector<kv::ssh::HostschluesselFrage> fragen;
  EXPECT_FALSE(kv::ssh::hostschluessel_pruefen(key.get(), "127.0.0.1", static_cast<std::uint16_t>(peer.port()), datei,
                                               [&](std::string t) { status.push_back(std::move(t)); },
                                               [&](const kv::ssh::HostschluesselFrage& f) {
                                                 fragen.push_back(f);
                                                 return false;
                                               }));
  EXPECT_TRUE(status.empty());
  ASSERT_EQ(fragen.size(), 1u);
  EXPECT_EQ(fragen[0].algorithmus, "ssh-ed25519");
  EXPECT_EQ(fragen[0].fingerabdruck, datei_inhalt(tmp.pfad() / "peer" / "host_key.fp"));
  EXPECT_EQ(datei_inhalt(datei), alt);

  AsyncsshPeer nur(tmp.pfad() / "nur", "nur_zertifikat");
  SshTestSitzung ohne(ssh_new());
  const unsigned port = static_cast<unsigned>(nur.port());
  ssh_options_set(ohne.get(), SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(ohne.get(), SSH_OPTIONS_PORT, &port);
  const long frist = 10;
  ssh_options_set(ohne.get(), SSH_OPTIONS_TIMEOUT, &frist);
  ssh_options_set(ohne.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  EXPECT_NE(ssh_connect(ohne.get()), SSH_OK);
  EXPECT_NE(std::string(ssh_get_error(ohne.get())).find("host key"), std::string::npos) << ssh_get_error(ohne.get());
}

// The first two fields of a one-line public key file.
std::string typ_und_schluessel(const fs::path& pub) {
  std::istringstream in(datei_inhalt(pub));
  std::string typ, b64;
  in >> typ >> b64;
  return typ + " " + b64;
}

// An RSA key signs as the server's "server-sig-algs" asks, also when that
// comes a second after the peer's NEWKEYS, once the handshake has ended; as
// plain "ssh-rsa" without it. The host key's question names the key's
// algorithm, whatever the signature.
TEST(SshAsyncssh, AnRsaKeySignsWithTheHashTheServerAnnounces) {
  struct Fall {
    std::string modus, signatur;
  };
  const std::vector<Fall> faelle = {{"rsa256", "rsa-sha2-256"}, {"rsa_ohne_ext", "ssh-rsa"}};
  kv::testing::TempOrdner tmp;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.modus);
    AsyncsshPeer peer(tmp.pfad() / f.modus, f.modus, "rsa");
    auto s = ssh_verbunden(peer.port(), "anna");
    ASSERT_TRUE(s);

    auto key = server_schluessel(s.get());
    ASSERT_TRUE(key.get());
    const fs::path datei = tmp.pfad() / f.modus / "ssh" / "known_hosts";
    std::vector<kv::ssh::HostschluesselFrage> fragen;
    EXPECT_TRUE(kv::ssh::hostschluessel_pruefen(key.get(), "127.0.0.1", static_cast<std::uint16_t>(peer.port()),
                                                datei, [](std::string) {}, [&](const kv::ssh::HostschluesselFrage& q) {
                                                  fragen.push_back(q);
                                                  return true;
                                                }));
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].algorithmus, "ssh-rsa");
    EXPECT_EQ(fragen[0].fingerabdruck, datei_inhalt(tmp.pfad() / f.modus / "host_key.fp"));
    EXPECT_FALSE(fragen[0].geaendert);
    EXPECT_EQ(datei_inhalt(datei), "[127.0.0.1]:" + std::to_string(peer.port()) + " " +
                                       typ_und_schluessel(peer.host_schluessel_pub()) + "\n");

    auto r = kv::ssh::ssh_anmelden(s.get(), {.benutzer = "anna", .schluessel_datei = peer.client_schluessel().string()},
                                   [](const Abfrage&) { return Antwort{}; });
    EXPECT_TRUE(r) << r.error().text;
    EXPECT_EQ(signaturen(peer), std::vector<std::string>{f.signatur});
  }
}

}  // namespace
}  // namespace kvtest
