// The host-key check with sshd's real key, and a host certificate.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ssh/known_hosts.hpp"
#include "ssh/schluessel.hpp"
#include "sshd_peer.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

// Takes only the first line of the command's output, read before the wait for its exit. A non-zero
// exit is recorded as a failure but does not stop the test.
std::string ausgabe(const std::vector<std::string>& args) {
  Kind k(args, Umgebung{}, true);
  std::string z = k.zeile_lesen();
  EXPECT_EQ(k.warten(), 0) << args[0];
  return z;
}

// Joins the first n whitespace-separated fields with single spaces; n = 2 on "type base64 comment"
// gives "type base64". A file that cannot be read gives an empty string.
std::string erste_felder(const fs::path& pub, int n) {
  std::ifstream in(pub);
  std::string out, f;
  for (int i = 0; i < n && in >> f; ++i) out += (i ? " " : "") + f;
  return out;
}

TEST(HostschluesselSshd, AskedOnceWithSshKeygensFingerprintThenTrusted) {
  kv::testing::TempOrdner tmp;
  Sshd sshd(tmp.pfad() / "sshd");
  auto s = sshd_sitzung(sshd);
  ASSERT_TRUE(s);
  ssh_key k = nullptr;
  ASSERT_EQ(ssh_get_server_publickey(s.get(), &k), SSH_OK);
  kv::ssh::SshSchluessel server(k);
  const fs::path datei = tmp.pfad() / "daten" / "ssh" / "known_hosts";

  std::vector<kv::ssh::HostschluesselFrage> fragen;
  // Says yes to each question and records it, so the size of fragen tells how often the check
  // asked.
  auto pruefen = [&] {
    return kv::ssh::hostschluessel_pruefen(server.get(), "127.0.0.1", static_cast<std::uint16_t>(sshd.port()), datei,
                                           [](std::string) {}, [&](const kv::ssh::HostschluesselFrage& f) {
                                             fragen.push_back(f);
                                             return true;
                                           });
  };
  // The first call asks and stores the key; the second must find it in the file and stay silent.
  EXPECT_TRUE(pruefen());
  EXPECT_TRUE(pruefen());
  ASSERT_EQ(fragen.size(), 1u);
  // "256 SHA256:… test (ED25519)"
  const std::string gedruckt = ausgabe({"ssh-keygen", "-l", "-E", "sha256", "-f", sshd.host_schluessel().string() + ".pub"});
  // Skips the key length "256 " and takes 50 characters: "SHA256:" is 7, and a 32-byte digest in
  // unpadded base64 is 43.
  EXPECT_EQ(gedruckt.substr(gedruckt.find(' ') + 1, 50), fragen[0].fingerabdruck);
  EXPECT_EQ(fragen[0].algorithmus, "ssh-ed25519");
  // Compares the whole file, so a second line added by the second call would fail here too.
  EXPECT_EQ(datei_inhalt(datei), "[127.0.0.1]:" + std::to_string(sshd.port()) + " " +
                              erste_felder(sshd.host_schluessel().string() + ".pub", 2) + "\n");
}

TEST(HostschluesselSshd, ACertificateIsRefusedWithoutAQuestion) {
  kv::testing::TempOrdner tmp;
  Sshd::keygen("ed25519", tmp.pfad() / "ca");
  Sshd::keygen("ed25519", tmp.pfad() / "host");
  // Signs host.pub as a host certificate (-h) for the name "box", the one checked below, so a
  // wrong name cannot be the reason for the refusal. ssh-keygen writes it to host-cert.pub.
  ausgabe({"ssh-keygen", "-q", "-s", (tmp.pfad() / "ca").string(), "-I", "host", "-h", "-n", "box",
           (tmp.pfad() / "host.pub").string()});
  ssh_key k = nullptr;
  ASSERT_EQ(ssh_pki_import_cert_file((tmp.pfad() / "host-cert.pub").c_str(), &k), SSH_OK);
  kv::ssh::SshSchluessel zertifikat(k);
  std::vector<std::string> status;
  bool gefragt = false;
  // The callback would accept, so the false result cannot come from an answer.
  EXPECT_FALSE(kv::ssh::hostschluessel_pruefen(zertifikat.get(), "box", 22, tmp.pfad() / "known_hosts",
                                               [&](std::string t) { status.push_back(t); },
                                               [&](const kv::ssh::HostschluesselFrage&) { return gefragt = true; }));
  EXPECT_FALSE(gefragt);
  EXPECT_EQ(status, std::vector<std::string>{
                        "Der Server meldet sich mit einem Zertifikat – das wird noch nicht unterstützt."});
  EXPECT_FALSE(fs::exists(tmp.pfad() / "known_hosts"));
}

}  // namespace
}  // namespace kvtest
