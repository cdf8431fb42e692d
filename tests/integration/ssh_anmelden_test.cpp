// Signing in at sshd: key, password through PAM's keyboard-interactive
// prompt, and a key with a second factor.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ssh/anmelden.hpp"
#include "sshd_peer.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using kv::ssh::AnmeldeDaten;
using kv::ssh::meldung::Abfrage;

constexpr std::string_view ABGELEHNT = "Anmeldung am Server abgelehnt – Benutzer, Passwort oder Schlüssel falsch.";

const std::string PAM = "UsePAM yes\nKbdInteractiveAuthentication yes\n";

TEST(SshAnmelden, KeysAndPasswordsInTheirOrder) {
  kv::testing::TempOrdner tmp;
  WegwerfNutzer nutzer("richtig");
  Sshd sshd(tmp.pfad() / "sshd", {.zusatz = PAM});
  const fs::path geschuetzt = tmp.pfad() / "geschuetzt";
  Kind k({"ssh-keygen", "-q", "-t", "ed25519", "-N", "pass", "-f", geschuetzt.string()}, Umgebung{}, false);
  ASSERT_EQ(k.warten(), 0);
  std::ofstream(sshd.authorized_keys(), std::ios::app) << datei_inhalt(geschuetzt.string() + ".pub");

  std::vector<Abfrage> gefragt;
  std::optional<std::vector<std::string>> antwort;
  auto anmelden = [&](const std::string& benutzer, AnmeldeDaten d) {
    d.benutzer = benutzer;
    auto s = sshd_verbunden(sshd, benutzer);
    if (!s) return std::expected<void, kv::ApiFehler>(std::unexpected(kv::ApiFehler::other("no connection")));
    return kv::ssh::ssh_anmelden(s.get(), d, [&](const Abfrage& a) {
      gefragt.push_back(a);
      return antwort;
    });
  };

  // Key file (path with blanks around it), key text of blanks passed over.
  EXPECT_TRUE(anmelden("root", {.schluessel = "  ", .schluessel_datei = "  " + geschuetzt.string() + " ",
                                .passphrase = "pass"}));
  EXPECT_EQ(anmelden("root", {.schluessel_datei = geschuetzt.string()}).error().text,
            "Der Schlüssel ist mit einer Passphrase geschützt – bitte Passphrase angeben.");
  // A wrong passphrase ends it: the password is not tried.
  auto falsch = anmelden(nutzer.name(), {.passwort = "richtig", .schluessel_datei = geschuetzt.string(),
                                         .passphrase = "falsch"});
  EXPECT_TRUE(falsch.error().text.starts_with("Schlüssel nicht lesbar (falsche Passphrase?): ")) << falsch.error().text;
  auto ordner = anmelden("root", {.schluessel_datei = tmp.pfad().string()});
  EXPECT_TRUE(ordner.error().text.starts_with("Schlüssel nicht lesbar (falsche Passphrase?): ")) << ordner.error().text;
  // A refused key without a password: refused, keyboard-interactive not tried.
  EXPECT_EQ(anmelden(nutzer.name(), {.schluessel_datei = sshd.host_schluessel().string()}).error().text, ABGELEHNT);
  EXPECT_TRUE(gefragt.empty());

  // The password answers PAM's single hidden prompt by itself, once.
  EXPECT_TRUE(anmelden(nutzer.name(), {.passwort = "richtig"}));
  EXPECT_TRUE(gefragt.empty());
  // sshd answers a wrong one with a failure, which ends the sign-in.
  EXPECT_EQ(anmelden(nutzer.name(), {.passwort = "falsch"}).error().text, ABGELEHNT);
  EXPECT_TRUE(gefragt.empty());
  // Without key and password the prompt goes to the page; its answer signs in.
  antwort = std::vector<std::string>{"richtig"};
  EXPECT_TRUE(anmelden(nutzer.name(), {}));
  ASSERT_EQ(gefragt.size(), 1u);
  ASSERT_EQ(gefragt[0].fragen.size(), 1u);
  EXPECT_FALSE(gefragt[0].fragen[0].echo);
  antwort = std::vector<std::string>{"richtig", "zwei"};
  EXPECT_EQ(anmelden(nutzer.name(), {}).error().text, "Anmeldung abgebrochen.");
}

// Key files in the PEM forms: PKCS#1 (also with the legacy DEK-Info
// encryption), PKCS#8 plain and encrypted, SEC1 for EC keys.
TEST(SshAnmelden, KeyFilesInThePemForms) {
  kv::testing::TempOrdner tmp;
  Sshd sshd(tmp.pfad() / "sshd");
  struct Fall {
    std::string name;
    std::vector<std::vector<std::string>> machen;
    std::optional<std::string> passphrase;
  };
  const std::string d = tmp.pfad().string() + "/";
  const std::vector<Fall> faelle = {
      {"pkcs1", {{"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", d + "pkcs1"}}, {}},
      {"dek",
       {{"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", d + "dek"},
        {"openssl", "rsa", "-traditional", "-aes128", "-passout", "pass:pw", "-in", d + "dek", "-out", d + "dek"}},
       "pw"},
      {"pkcs8", {{"ssh-keygen", "-q", "-t", "ecdsa", "-m", "PKCS8", "-N", "", "-f", d + "pkcs8"}}, {}},
      {"pkcs8enc", {{"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PKCS8", "-N", "geheim", "-f", d + "pkcs8enc"}}, "geheim"},
      {"sec1", {{"ssh-keygen", "-q", "-t", "ecdsa", "-b", "384", "-m", "PEM", "-N", "", "-f", d + "sec1"}}, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    for (const auto& args : f.machen) ASSERT_EQ(Kind(args, Umgebung{}, false).warten(), 0) << args[0];
    if (f.name == "dek") {
      ASSERT_NE(datei_inhalt(d + "dek").find("DEK-Info: AES-128-CBC,"), std::string::npos);
    }
    std::ofstream(sshd.authorized_keys(), std::ios::app) << datei_inhalt(d + f.name + ".pub");
    auto s = sshd_verbunden(sshd, "root");
    ASSERT_TRUE(s);
    auto r = kv::ssh::ssh_anmelden(s.get(), {.benutzer = "root", .schluessel_datei = d + f.name, .passphrase = f.passphrase},
                                   [](const Abfrage&) { return std::nullopt; });
    EXPECT_TRUE(r) << r.error().text;
  }
}

TEST(SshAnmelden, AKeyWithASecondFactor) {
  kv::testing::TempOrdner tmp;
  WegwerfNutzer nutzer("zweiter");
  Sshd sshd(tmp.pfad() / "sshd", {.zusatz = PAM + "AuthenticationMethods publickey,keyboard-interactive\n"});
  int gefragt = 0;
  auto s = sshd_verbunden(sshd, nutzer.name());
  ASSERT_TRUE(s);
  auto r = kv::ssh::ssh_anmelden(
      s.get(), {.benutzer = nutzer.name(), .passwort = "zweiter", .schluessel_datei = sshd.client_schluessel().string()},
      [&](const Abfrage&) {
        ++gefragt;
        return std::nullopt;
      });
  EXPECT_TRUE(r) << r.error().text;
  EXPECT_EQ(gefragt, 0);
}

}  // namespace
}  // namespace kvtest
