// PuTTY key files made by puttygen: read by the one key reader, their public
// half as puttygen prints it, and a sign-in at sshd with each.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ssh/schluessel.hpp"
#include "sshd_peer.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

// Runs puttygen as a child process to make key files in a temporary folder, then compares what the
// key reader returns with puttygen's own output. The first test takes each key through one chain:
// generate, export the public line, read both halves, authorize the line at a shared sshd and sign
// in. The second alters a good file in three ways and expects the reader to refuse each.
void puttygen(std::vector<std::string> args) {
  args.insert(args.begin(), "puttygen");
  Kind k(args, Umgebung{}, false);
  ASSERT_EQ(k.warten(), 0) << "puttygen failed; install it with: apt-get install putty-tools";
}

TEST(PuttySchluessel, KeysOfBothVersionsReadAndSignIn) {
  kv::testing::TempOrdner tmp;
  Sshd sshd(tmp.pfad() / "sshd");
  const fs::path pw = tmp.pfad() / "pw";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // puttygen reads it.
  std::ofstream(pw) << "geheim\n";
  struct Fall {
    std::string name, typ, bits, version;
    bool passphrase;
  };
  // Versions 2 and 3 each occur with and without a passphrase.
  const std::vector<Fall> faelle = {
      {"ed3", "ed25519", "", "3", false}, {"ed2", "ed25519", "", "2", true},   {"rsa3", "rsa", "2048", "3", true},
      {"ec3", "ecdsa", "256", "3", true}, {"ec2", "ecdsa", "384", "2", false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path ppk = tmp.pfad() / (f.name + ".ppk");
    // /dev/null supplies an empty passphrase, which leaves the key unencrypted and keeps puttygen
    // from prompting.
    std::vector<std::string> args = {"-t", f.typ, "-C", "Kommentar " + f.name, "-o", ppk.string(),
                                     "--new-passphrase", f.passphrase ? pw.string() : "/dev/null",
                                     "--ppk-param", "version=" + f.version};
    // The ed25519 rows leave bits empty, so no -b is passed.
    if (!f.bits.empty()) args.insert(args.end(), {"-b", f.bits});
    puttygen(args);
    const fs::path pub = tmp.pfad() / (f.name + ".pub");
    puttygen({ppk.string(), "--old-passphrase", pw.string(), "-O", "public-openssh", "-o", pub.string()});
    std::string erwartet = datei_inhalt(pub);
    while (erwartet.ends_with('\n')) erwartet.pop_back();

    const std::string text = datei_inhalt(ppk);
    const std::optional<std::string_view> pass = f.passphrase ? std::optional<std::string_view>("geheim") : std::nullopt;
    auto oeffentlich = kv::ssh::oeffentlicher_schluessel_text(text, pass);
    ASSERT_TRUE(oeffentlich) << oeffentlich.error().text;
    EXPECT_EQ(*oeffentlich, erwartet);

    // Appending keeps the lines of earlier cases; the newline stripped for the comparison is put
    // back here.
    std::ofstream(sshd.authorized_keys(), std::ios::app) << erwartet << "\n";
    auto privat = kv::ssh::privater_schluessel_lesen(text, pass);
    ASSERT_TRUE(privat);
    EXPECT_TRUE(sshd_sitzung(sshd, privat->get()));

    if (f.passphrase) {
      // A missing passphrase has its own message, distinct from the one for a wrong passphrase
      // below.
      EXPECT_EQ(kv::ssh::oeffentlicher_schluessel_text(text).error().text,
                "Der Schlüssel ist mit einer Passphrase geschützt – bitte Passphrase angeben.");
      EXPECT_TRUE(kv::ssh::oeffentlicher_schluessel_text(text, "falsch").error().text.starts_with(
          "Schlüssel nicht lesbar (falsche Passphrase?): "));
    }
  }
}

TEST(PuttySchluessel, ADamagedFileFailsItsCheck) {
  kv::testing::TempOrdner tmp;
  const fs::path ppk = tmp.pfad() / "k.ppk";
  puttygen({"-t", "ed25519", "-o", ppk.string(), "--new-passphrase", "/dev/null"});
  const std::string gut = datei_inhalt(ppk);
  // The intact file must read first, so that the refusals below come from the damage.
  ASSERT_TRUE(kv::ssh::oeffentlicher_schluessel_text(gut));
  // Another comment, the same key: the MAC covers the comment too.
  std::string anders = gut;
  const auto k = anders.find("Comment: ");
  // "Comment: " is 9 characters long, so the x becomes the first character of the comment's value.
  anders.insert(k + 9, "x");
  std::string ohne_mac = gut.substr(0, gut.find("Private-MAC: "));
  for (const std::string& text : {anders, ohne_mac, gut.substr(0, gut.size() / 2)}) {
    auto r = kv::ssh::oeffentlicher_schluessel_text(text);
    ASSERT_FALSE(r);
    // The key has no passphrase, yet damage is reported with the same prefix as a wrong one.
    EXPECT_TRUE(r.error().text.starts_with("Schlüssel nicht lesbar (falsche Passphrase?): ")) << r.error().text;
  }
}

}  // namespace
}  // namespace kvtest
