#include "ssh/known_hosts.hpp"

#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "ssh/schluessel.hpp"
#include "testing/hilfen.hpp"

namespace kv::ssh {
namespace {

using Schluessel = SshSchluessel;

Schluessel erzeugen(ssh_keytypes_e typ) {
  ssh_key privat = nullptr, pub = nullptr;
  EXPECT_EQ(ssh_pki_generate(typ, typ == SSH_KEYTYPE_ECDSA_P256 ? 256 : 0, &privat), SSH_OK);
  EXPECT_EQ(ssh_pki_export_privkey_to_pubkey(privat, &pub), SSH_OK);
  ssh_key_free(privat);
  return Schluessel(pub);
}

std::string b64(ssh_key k) {
  char* t = nullptr;
  ssh_pki_export_pubkey_base64(k, &t);
  std::string out = t;
  ssh_string_free_char(t);
  return out;
}

std::string lesen(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KnownHosts, TheConnectionsNameIsLowerCaseWithThePortInBrackets) {
  EXPECT_EQ(known_hosts_name("  Server.Example \t", 22), "server.example");
  EXPECT_EQ(known_hosts_name("Server.Example", 2222), "[server.example]:2222");
  EXPECT_EQ(known_hosts_name("ÄRGER", 22), "ärger");
  EXPECT_EQ(known_hosts_name("ct:Box1", 22), "ct:box1");
}

TEST(KnownHosts, LinesTrustChangeOrPassOver) {
  auto ed = erzeugen(SSH_KEYTYPE_ED25519), ed2 = erzeugen(SSH_KEYTYPE_ED25519), ec = erzeugen(SSH_KEYTYPE_ECDSA_P256);
  const std::string e = "ssh-ed25519 " + b64(ed.get()), e2 = "ssh-ed25519 " + b64(ed2.get()),
                    c = "ecdsa-sha2-nistp256 " + b64(ec.get());
  struct Fall {
    std::string text, name;
    Bekannt erwartet;
  };
  const std::vector<Fall> faelle = {
      {"", "h", Bekannt::Unbekannt},
      {"h " + e + "\n", "h", Bekannt::Vertraut},
      {"h " + e + "\r\n", "h", Bekannt::Vertraut},
      {"a,h  \t" + e + " a comment\n", "h", Bekannt::Vertraut},
      {"H " + e + "\n", "h", Bekannt::Unbekannt},  // stored names are not lower-cased
      {"h " + e + "\n", "[h]:2222", Bekannt::Unbekannt},
      {"[h]:2222 " + e + "\n", "[h]:2222", Bekannt::Vertraut},
      {"#h " + e + "\nh " + e.substr(0, 20) + "\nh ssh-ed25519\n", "h", Bekannt::Unbekannt},
      {"h " + e2 + "\n", "h", Bekannt::Geaendert},
      {"h " + e2 + "\nh " + e + "\n", "h", Bekannt::Vertraut},  // a later line may hold the key
      {"h " + c + "\n", "h", Bekannt::Unbekannt},               // another algorithm is no change
  };
  for (const auto& f : faelle) EXPECT_EQ(known_hosts_suchen(f.text, f.name, ed.get()), f.erwartet) << f.text;
}

TEST(KnownHosts, StoringKeepsOtherLinesAndDropsOnlyTheChangedKey) {
  kv::testing::TempOrdner tmp;
  auto ed = erzeugen(SSH_KEYTYPE_ED25519), alt = erzeugen(SSH_KEYTYPE_ED25519), ec = erzeugen(SSH_KEYTYPE_ECDSA_P256);
  const auto pfad = tmp.pfad() / "ssh" / "known_hosts";
  const std::string neue_zeile = "h ssh-ed25519 " + b64(ed.get());

  // First key: folder and file appear with one line.
  ASSERT_TRUE(known_hosts_speichern(pfad, "h", ed.get(), false));
  EXPECT_EQ(lesen(pfad), neue_zeile + "\n");

  const std::string vorher = "# meine Hosts\r\n\nh ssh-ed25519 " + b64(alt.get()) + " alt\r\nh ecdsa-sha2-nistp256 " +
                             b64(ec.get()) + "\nx ssh-ed25519 " + b64(alt.get()) + "\nkaputt\n";
  std::ofstream(pfad, std::ios::binary) << vorher;
  ASSERT_TRUE(known_hosts_speichern(pfad, "h", ed.get(), true));
  EXPECT_EQ(lesen(pfad), "# meine Hosts\n\nh ecdsa-sha2-nistp256 " + b64(ec.get()) + "\nx ssh-ed25519 " +
                             b64(alt.get()) + "\nkaputt\n" + neue_zeile + "\n");

  // A file that is not UTF-8 keeps every byte; the line is appended.
  const std::string roh = "# \xff\xfe\nh ssh-ed25519 " + b64(alt.get());
  std::ofstream(pfad, std::ios::binary | std::ios::trunc) << roh;
  ASSERT_TRUE(known_hosts_speichern(pfad, "h", ed.get(), true));
  EXPECT_EQ(lesen(pfad), roh + "\n" + neue_zeile + "\n");
}

TEST(KnownHosts, AKnownKeyIsNotAskedForAndAnAcceptedOneIsStored) {
  kv::testing::TempOrdner tmp;
  auto ed = erzeugen(SSH_KEYTYPE_ED25519);
  const auto pfad = tmp.pfad() / "known_hosts";
  std::vector<HostschluesselFrage> fragen;
  std::vector<std::string> status;
  auto pruefen = [&](bool antwort) {
    return hostschluessel_pruefen(ed.get(), " Host ", 22, pfad, [&](std::string s) { status.push_back(s); },
                                  [&](const HostschluesselFrage& f) {
                                    fragen.push_back(f);
                                    return antwort;
                                  });
  };
  EXPECT_FALSE(pruefen(false));
  EXPECT_FALSE(std::filesystem::exists(pfad));
  EXPECT_TRUE(pruefen(true));
  EXPECT_TRUE(pruefen(false));  // trusted now: not asked
  ASSERT_EQ(fragen.size(), 2u);
  EXPECT_EQ(fragen[1].algorithmus, "ssh-ed25519");
  EXPECT_FALSE(fragen[1].geaendert);
  EXPECT_EQ(fragen[1].fingerabdruck.size(), 7u + 43u);
  EXPECT_EQ(lesen(pfad), "host ssh-ed25519 " + b64(ed.get()) + "\n");
  EXPECT_TRUE(status.empty());
}

}  // namespace
}  // namespace kv::ssh
