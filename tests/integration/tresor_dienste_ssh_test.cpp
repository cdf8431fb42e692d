// SSH server entries against the fake service, with keys made by ssh-keygen:
// the public key in the list is what ssh-keygen derives, a protected key is
// refused without its passphrase, writes read back with keepassxc-cli.
#include <gtest/gtest.h>

#include "ssh/schluessel.hpp"
#include "tresor/dienste_ssh.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace kvtest {
namespace {

using namespace kv::tresor;

// Saves SSH server entries with real keys from ssh-keygen and compares the service's list and the
// exported file with what ssh-keygen reports. The first test makes the key files in the vault's
// temporary folder, saves them with missing, wrong and right passphrases, and then feeds in text
// that is no private key. The second seeds raw URLs and checks how addresses are parsed,
// normalised, updated and refused. Both go through the same save call, where an id means an update
// and no id a new entry.
struct SshSchluessel {
  std::string privat, oeffentlich;
};

// A key from ssh-keygen, and its public line as `ssh-keygen -y` prints it.
SshSchluessel ssh_keygen(const fs::path& ordner, const std::string& name, std::vector<std::string> art,
                         const std::string& passphrase = "") {
  // Each key in a folder needs its own name: ssh-keygen asks before it overwrites a file, and no
  // input is given here to answer it.
  const fs::path datei = ordner / name;
  std::vector<std::string> argv = {"ssh-keygen", "-q", "-N", passphrase, "-C", name + "@pc", "-f", datei.string()};
  // Puts the type options right after "-q", for example: ssh-keygen -q -t ed25519 -N "" -C ed@pc
  // -f followed by the path.
  argv.insert(argv.begin() + 2, art.begin(), art.end());
  auto r = kv::testing::run(argv, "", ordner);
  EXPECT_EQ(r.status, 0) << "ssh-keygen (install: apt-get install openssh-client): " << r.err;
  // Passing the passphrase with -P, even an empty one, avoids a prompt. The line break at the end
  // of the output is cut off afterwards because the list's value is compared as a whole.
  auto y = kv::testing::run({"ssh-keygen", "-y", "-P", passphrase, "-f", datei.string()}, "", ordner);
  EXPECT_EQ(y.status, 0) << y.err;
  while (!y.out.empty() && (y.out.back() == '\n' || y.out.back() == '\r')) y.out.pop_back();
  return {kv::testing::read_text(datei), y.out};
}

std::string ssh_fehler(const std::expected<std::string, kv::ApiFehler>& r) { return dienst_fehler(r); }

TEST(TresorDiensteSsh, KeysFromSshKeygenShowTheirPublicKeyAndProtectedOnesNeedThePassphrase) {
  DienstTresor u;
  const fs::path ordner = u.ordner.pfad();
  struct Fall {
    const char* titel;
    SshSchluessel schluessel;
    std::optional<std::string> passphrase;
    // False for the protected keys: the list shows no public key for them, although their
    // passphrase is stored in the same entry.
    bool mit_oeffentlich;
  } faelle[] = {
      {"ed25519", ssh_keygen(ordner, "ed", {"-t", "ed25519"}), std::nullopt, true},
      {"rsa", ssh_keygen(ordner, "rsa", {"-t", "rsa", "-b", "2048"}), std::nullopt, true},
      {"rsa pem", ssh_keygen(ordner, "pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}), std::nullopt, true},
      {"ecdsa", ssh_keygen(ordner, "ec", {"-t", "ecdsa"}), std::nullopt, true},
      {"ecdsa geschuetzt", ssh_keygen(ordner, "ecp", {"-t", "ecdsa"}, "geheim 1"), "geheim 1", false},
      {"ed25519 geschuetzt", ssh_keygen(ordner, "edp", {"-t", "ed25519"}, "geheim 2"), "geheim 2", false},
  };
  // Points into `faelle`, which must stay unchanged while the map is used. Looking up by id keeps
  // the checks below independent of the list's order.
  std::map<std::string, const Fall*> nach_id;
  for (const auto& f : faelle) {
    SshSpeichern s{.titel = f.titel, .host = "host.lan", .privat = kdbx::SecretString(f.schluessel.privat)};
    if (f.passphrase) {
      // Without its passphrase, and with a wrong one, the key is refused.
      EXPECT_EQ(ssh_fehler(ssh_eintrag_speichern(u.h, s)),
                "Der Schlüssel ist mit einer Passphrase geschützt – bitte Passphrase angeben.");
      s.passphrase = kdbx::SecretString("falsch");
      // Just the start is compared, since the reason that follows comes from reading the key.
      EXPECT_TRUE(ssh_fehler(ssh_eintrag_speichern(u.h, s)).starts_with("Schlüssel nicht lesbar (falsche Passphrase?): "));
      s.passphrase = kdbx::SecretString(*f.passphrase);
      auto mit = kv::ssh::oeffentlicher_schluessel_text(f.schluessel.privat, *f.passphrase);
      ASSERT_TRUE(mit) << mit.error().text;
      // The blank after the key makes sure that the complete key data matches, not merely its
      // beginning.
      EXPECT_TRUE(f.schluessel.oeffentlich.starts_with(*mit + " ")) << *mit;  // ssh-keygen adds the comment
    }
    auto id = ssh_eintrag_speichern(u.h, s);
    ASSERT_TRUE(id) << f.titel << ": " << id.error().text;
    nach_id[*id] = &f;
  }
  auto liste = ssh_eintraege_lesen(u.h);
  ASSERT_TRUE(liste);
  // Six keys, six entries: the four refused attempts with the protected keys left nothing behind.
  ASSERT_EQ(liste->size(), std::size(faelle));
  for (const auto& zeile : *liste) {
    const Fall& f = *nach_id.at(zeile.id);
    if (f.mit_oeffentlich)
      EXPECT_EQ(zeile.oeffentlich.value_or("<keiner>"), f.schluessel.oeffentlich) << f.titel;
    else
      EXPECT_FALSE(zeile.oeffentlich) << f.titel;
  }
  auto kx = u.keepassxc();
  for (const auto& [id, f] : nach_id) {
    // Compares text and protection flag together, so a key stored unprotected fails as well.
    EXPECT_EQ(kx[id].felder.at("SSH-Privatschluessel"), (KxFeld{f->schluessel.privat, true})) << f->titel;
    if (f->passphrase) {
      EXPECT_EQ(kx[id].felder.at("SSH-Passphrase"), (KxFeld{*f->passphrase, true}));
    }
  }

  // Plain text and a public key line are both refused as private keys, with the text also used for
  // a wrong passphrase.
  struct Kaputt {
    std::string privat;
    std::string text;
  } kaputt[] = {
      {"kein Schlüssel", "Schlüssel nicht lesbar (falsche Passphrase?): "},
      {faelle[0].schluessel.oeffentlich, "Schlüssel nicht lesbar (falsche Passphrase?): "},
  };
  for (const auto& k : kaputt) {
    auto r = ssh_eintrag_speichern(u.h, {.titel = "x", .host = "h", .privat = kdbx::SecretString(k.privat)});
    EXPECT_TRUE(ssh_fehler(r).starts_with(k.text)) << ssh_fehler(r);
    // A reason has to follow the fixed part of the message.
    EXPECT_GT(ssh_fehler(r).size(), k.text.size());
  }
  kv::sprache_einstellen("en");
  // Index 4 is the protected ecdsa key, and index 0 above an unprotected one; keep both in place
  // when the table changes.
  EXPECT_EQ(ssh_fehler(ssh_eintrag_speichern(u.h, {.titel = "x", .host = "h", .privat = kdbx::SecretString(faelle[4].schluessel.privat)})),
            "The key is protected by a passphrase – please enter the passphrase.");
}

TEST(TresorDiensteSsh, AddressesListAndUpdatesReadBackInKeepassxc) {
  std::string leerer_schluessel;
  DienstTresor u([&](kdbx::Database& db) {
    auto& ssh = gruppe_in(db.root, "ssh");
    eintrag_in(ssh, {{"Title", "ohne Schema"}, {"URL", "host:22"}});
    eintrag_in(ssh, {{"Title", "Port null"}, {"URL", "ssh://host:0"}});
    eintrag_in(ssh, {{"Title", "ohne URL"}});
    // Blanks, user and path are stripped from the URL, which leaves host "web.lan" and port 2222.
    // The empty key field gives no public key and no error.
    leerer_schluessel = eintrag_in(ssh, {{"Title", "web"}, {"URL", " ssh://u@web.lan:2222/x "}, {"SSH-Privatschluessel", ""}});
  });
  // Port 0 becomes 22. A private key of blanks is not parsed as a key but is stored as it stands,
  // and the password keeps its blanks, while title, host, user and key file path are trimmed.
  auto v6 = ssh_eintrag_speichern(u.h, {.titel = " Backup ", .host = " [fe80::1] ", .port = 0, .benutzer = " root ",
                                        .passwort = kdbx::SecretString(" pw "), .privat = kdbx::SecretString("   "),
                                        .schluesselDatei = " /home/anna/.ssh/id "});
  ASSERT_TRUE(v6) << v6.error().text;
  // An IPv6 address without brackets gets them in the URL, where its colons would otherwise run
  // into the port.
  auto v6_ohne = ssh_eintrag_speichern(u.h, {.titel = "zwei", .host = "fe80::1", .port = 2200});
  ASSERT_TRUE(v6_ohne);

  auto kx = u.keepassxc();
  // The seeded lower-case group is used for the new entries; no second one appears.
  EXPECT_EQ(kx.wurzelgruppen, (std::vector<std::string>{"ssh"}));
  const std::map<std::string, KxFeld> erwartet = {
      {"Title", {"Backup", false}},           {"UserName", {"root", false}},
      {"URL", {"ssh://[fe80::1]:22", false}}, {"Password", {" pw ", true}},
      {"SSH-Privatschluessel", {"   ", true}}, {"SSH-Schluesseldatei", {"/home/anna/.ssh/id", false}},
  };
  for (const auto& [name, feld] : erwartet) EXPECT_EQ(kx[*v6].felder.at(name), feld) << name;
  EXPECT_EQ(kx[*v6].felder.count("SSH-Passphrase"), 0u);
  EXPECT_EQ(kx[*v6_ohne].wert("URL"), "ssh://[fe80::1]:2200");

  auto liste = ssh_eintraege_lesen(u.h);
  ASSERT_TRUE(liste);
  std::vector<std::string> ids;
  for (const auto& z : *liste) ids.push_back(z.id);
  // Backup, web, zwei: not the order of creation, in which "web" came first.
  EXPECT_EQ(ids, (std::vector<std::string>{*v6, leerer_schluessel, *v6_ohne}));
  // The brackets belong to the stored URL and are taken off again for the list.
  EXPECT_EQ((*liste)[0].host, "fe80::1");
  EXPECT_EQ((*liste)[0].port, 22);
  EXPECT_TRUE((*liste)[0].hatPasswort);
  EXPECT_EQ((*liste)[0].schluesselDatei, "/home/anna/.ssh/id");
  EXPECT_EQ((*liste)[1].host, "web.lan");
  EXPECT_EQ((*liste)[1].port, 2222);
  EXPECT_FALSE((*liste)[1].oeffentlich);

  // An update without a password keeps it and puts the old state in the history.
  auto neu = ssh_eintrag_speichern(u.h, {.id = *v6, .titel = "Backup", .host = "backup.lan", .benutzer = "root"});
  ASSERT_EQ(neu.value_or("?"), *v6);
  kx = u.keepassxc();
  EXPECT_EQ(kx[*v6].felder.at("Password"), (KxFeld{" pw ", true}));
  EXPECT_EQ(kx[*v6].wert("URL"), "ssh://backup.lan:22");
  ASSERT_EQ(kx[*v6].historie.size(), 1u);
  EXPECT_EQ(kx[*v6].historie[0].at("URL").wert, "ssh://[fe80::1]:22");
  const std::string gespeichert = *u.server();
  // The title is trimmed before it is compared, so "Backup " equals the stored one and nothing is
  // saved.
  ASSERT_TRUE(ssh_eintrag_speichern(u.h, {.id = *v6, .titel = "Backup ", .host = "backup.lan", .port = 22, .benutzer = "root"}));
  EXPECT_EQ(*u.server(), gespeichert);

  const std::string falsch = "Bitte Name und Adresse angeben.";
  // Inner white space, a no-break space (U+00A0) included, and a slash make a host invalid, and
  // "[]" is refused like a blank one. An id without hyphens is well formed, so it gets as far as
  // the lookup and is repeated unchanged in the error.
  struct Fall {
    SshSpeichern s;
    std::string text;
  } faelle[] = {
      {{.titel = "x", .host = "web lan"}, falsch},
      {{.titel = "x", .host = "web\u00a0lan"}, falsch},
      {{.titel = "x", .host = "web.lan/pfad"}, falsch},
      {{.titel = "x", .host = "[]"}, falsch},
      {{.titel = "x", .host = " "}, falsch},
      {{.titel = " \t", .host = "web.lan"}, falsch},
      {{.id = "nein", .titel = "x", .host = "h"}, "Ungültige Kennung."},
      {{.id = "00000000000040008000000000000001", .titel = "x", .host = "h"},
       "Nicht gefunden: 00000000000040008000000000000001"},
  };
  const std::string vorher = *u.server();
  for (const auto& f : faelle) EXPECT_EQ(ssh_fehler(ssh_eintrag_speichern(u.h, f.s)), f.text) << f.s.host;
  EXPECT_EQ(*u.server(), vorher);
}

}  // namespace
}  // namespace kvtest
