// Creating and importing a vault against the fake service, checked by the
// peers: pykeepass reads the new vault's settings and layout, keepassxc-cli
// lists it, makes the KDBX 3.1 file to import, and shares our key files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "basis/sprache.hpp"
#include "tresor/anlegen.hpp"
#include "tresor/entsperren.hpp"
#include "tresor_hilfen.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;
using kv::testing::run;

// Built from the source folder, so the script is found whatever folder the test is started in.
const std::string kPeer = std::string(KV_SOURCE_DIR) + "/tests/integration/kdbx/pykeepass_peer.py";

// Gives the error's text, or an empty string on success. A call that unexpectedly succeeds
// therefore also fails a comparison with an expected message.
std::string anlegen_fehler(const std::expected<TresorStatus, kv::ApiFehler>& r) { return r ? "" : r.error().text; }

// The key arguments are option and value in turn, such as "--password" and the password, and go to
// the script as they are. If the script fails, a null JSON value is returned, so the caller's
// comparison fails too and nothing tries to parse the output.
nlohmann::json pykeepass_info(const fs::path& datei, const std::vector<std::string>& schluessel, const fs::path& arbeit) {
  std::vector<std::string> argv = {"/usr/bin/python3", kPeer, "info", datei.string()};
  argv.insert(argv.end(), schluessel.begin(), schluessel.end());
  auto r = run(argv, "", arbeit);
  EXPECT_EQ(r.status, 0) << "pykeepass (apt-get install python3-pykeepass): " << r.err;
  return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
}

// keepassxc-cli's listing of the root (groups end in "/").
std::string keepassxc_liste(const fs::path& datei, const fs::path& arbeit, const std::vector<std::string>& schluessel,
                            const std::string& eingabe) {
  // The password goes in through standard input and must end in a newline. With -q the prompt is
  // left out, so the output is the bare listing and can be compared whole.
  std::vector<std::string> argv = {"keepassxc-cli", "ls", "-q"};
  argv.insert(argv.end(), schluessel.begin(), schluessel.end());
  argv.push_back(datei.string());
  auto r = run(argv, eingabe, arbeit);
  EXPECT_EQ(r.status, 0) << "keepassxc-cli (apt-get install keepassxc): " << r.err;
  return r.out;
}

// Compared whole in the first test, so an additional group or a changed setting fails as well. The
// memory is in bytes: 67108864 is 64 MiB.
const nlohmann::json kNeuerTresor = {{"version", {4, 1}},        {"kdf", "argon2id"},
                                     {"kdf_version", 19},         {"iterations", 10},
                                     {"memory", 67108864},        {"parallelism", 2},
                                     {"name", "Korvane-Tresor"},  {"root", "Korvane-Tresor"},
                                     {"groups", {"Allgemein", "Internet", "E-Mail", "Banking"}}};

void datei_ablegen(const fs::path& p, std::string_view inhalt) { std::ofstream(p, std::ios::binary) << inhalt; }

// Creates the vault, lets both other programs read the server's bytes, then locks it and tries to
// create and to import once more. Both attempts must be refused and change nothing.
TEST(TresorAnlegen, OnTheServerWithTheNewVaultLayoutThenOnlyOnce) {
  kv::sprache_einstellen("en");
  TresorUmgebung u;
  u.dienst->pruefen = false;  // every check would derive the 64 MiB key again
  auto r = tresor_anlegen(u.h, "Master Passwort 1", std::nullopt);
  ASSERT_TRUE(r) << anlegen_fehler(r);
  EXPECT_TRUE(r->open && r->exists);
  EXPECT_EQ(r->ort, "server");
  EXPECT_EQ(r->entries, 0u);
  const auto server = u.server();
  ASSERT_TRUE(server);
  // Server and local copy must be the same byte for byte, and the state remembers the server
  // file's size.
  EXPECT_EQ(kv::datei::lesen(u.lokal()).value_or(""), *server);
  ASSERT_TRUE(u.z().server_info);
  EXPECT_EQ(u.z().server_info->size, server->size());

  const fs::path kopie = u.ordner.pfad() / "kopie.kdbx";
  datei_ablegen(kopie, *server);
  EXPECT_EQ(pykeepass_info(kopie, {"--password", "Master Passwort 1"}, u.ordner.pfad()), kNeuerTresor);
  EXPECT_EQ(keepassxc_liste(kopie, u.ordner.pfad(), {}, "Master Passwort 1\n"), "Allgemein/\nInternet/\nE-Mail/\nBanking/\n");

  // Locked first, so the refusals come from the file on the server and not from a vault that is
  // still open.
  u.h.sperren();
  const int vorher = u.dienst->anfragen;
  EXPECT_EQ(anlegen_fehler(tresor_anlegen(u.h, "Master Passwort 2", std::nullopt)),
            "A vault already exists – please open it.");
  // The import's refusal exists in German only.
  EXPECT_EQ(anlegen_fehler(tresor_importieren(u.h, kopie.string(), "Master Passwort 1", std::nullopt)),
            "Es gibt schon einen Tresor – Import nur, solange keiner existiert.");
  EXPECT_EQ(u.dienst->anfragen, vorher + 2);  // one listing each, nothing written
  EXPECT_EQ(u.server(), server);
  EXPECT_FALSE(offen(u.h.zustand));
}

// The table goes through keys that must be refused before any request. After that a good key is
// tried while logged out, so this failure can only come from the service. The checks at the end
// cover both parts: no server file, no local file, nothing open.
TEST(TresorAnlegen, BadKeysAndAnUnreachableServiceCreateNothing) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  const fs::path o = u.ordner.pfad();
  datei_ablegen(o / "leer.key", "");
  // One byte above the limit, the smallest size that must be refused.
  datei_ablegen(o / "gross.key", std::string(kSchluesseldateiMax + 1, 'k'));
  datei_ablegen(o / "gut.key", "ein Schlüssel");
  // Neither empty nor too large, so its refusal has to come from the check for vault files and not
  // from the one for size.
  datei_ablegen(o / "tresor.kdbx", std::string("\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5 und mehr", 18));
  const std::string kurz = "Das Master-Passwort muss mindestens 10 Zeichen haben.";
  const std::string zu_gross = "Schlüsseldatei ist leer oder zu gross (max. 10 MB).";
  struct Fall {
    std::string master;
    // Without a value there is no key file; a path of blanks only is expected to count the same.
    std::optional<std::string> keyfile;
    // A part of the expected message, since some messages go on with a path or the system's own
    // error text. The nine-character password is one short of the minimum, and a good key file
    // beside it does not lift that rule.
    std::string text;
  } faelle[] = {
      {"123456789", std::nullopt, kurz},
      {"äääää", std::nullopt, kurz},  // 5 umlauts: 10 bytes, 5 characters
      {"123456789", (o / "gut.key").string(), kurz},
      {"", std::nullopt, "Bitte Master-Passwort und/oder Schlüsseldatei angeben."},
      {"", "   ", "Bitte Master-Passwort und/oder Schlüsseldatei angeben."},
      {"Master Passwort 1", (o / "fehlt.key").string(), "Die Schlüsseldatei „fehlt.key“ liegt nicht mehr an ihrem Ort"},
      {"Master Passwort 1", o.string(), "nicht lesbar: Is a directory"},
      {"Master Passwort 1", (o / "leer.key").string(), zu_gross},
      {"Master Passwort 1", (o / "gross.key").string(), zu_gross},
      {"Master Passwort 1", (o / "tresor.kdbx").string(), "Das ist eine Tresor-Datei (KeePass)"},
  };
  for (const auto& f : faelle) {
    auto r = tresor_anlegen(u.h, f.master, f.keyfile);
    EXPECT_NE(anlegen_fehler(r).find(f.text), std::string::npos) << f.master << ": " << anlegen_fehler(r);
  }
  EXPECT_EQ(u.dienst->anfragen, 0);  // the key is checked before the service is asked

  u.abmelden();
  auto offline = tresor_anlegen(u.h, "Master Passwort 1", std::nullopt);
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().art, kv::ApiFehler::Art::NotLoggedIn);
  EXPECT_FALSE(u.server());
  EXPECT_FALSE(fs::exists(u.lokal()));
  EXPECT_FALSE(offen(u.h.zustand));
}

// Works on chosen local files instead of the server vault: two are created here and one is read by
// the other programs, then a vault made by keepassxc-cli with the same key file is opened here.
// That proves the key file in both directions.
TEST(TresorAnlegen, ALocalFileWithOurKeyFileAndKeepassxcsBothWays) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  const fs::path o = u.ordner.pfad();
  const fs::path key = o / "eigen.keyx";
  ASSERT_TRUE(schluesseldatei_anlegen(key));

  // 10 umlauts are 10 characters; the key file alone is enough too.
  struct Fall {
    std::string name, master;
    std::optional<std::string> keyfile;
  } faelle[] = {{"umlaute.kdbx", "ääääääääää", std::nullopt}, {"nur-datei.kdbx", "", key.string()}};
  for (const auto& f : faelle) {
    // With ort set, the calls work on this file; the server vault and its local copy are left
    // alone, as the checks after the loop show.
    u.h.ort = o / f.name;
    auto r = tresor_anlegen(u.h, f.master, f.keyfile);
    ASSERT_TRUE(r) << f.name << ": " << anlegen_fehler(r);
    EXPECT_EQ(r->ort, "lokal");
    EXPECT_TRUE(r->open && r->exists);
    EXPECT_EQ(r->mit_schluesseldatei, f.keyfile.has_value());
    EXPECT_FALSE(u.z().server_info);
  }
  EXPECT_EQ(u.dienst->anfragen, 0);  // a chosen file never asks the service
  EXPECT_FALSE(fs::exists(u.lokal()));
  // The vault has the key file as its only key, so the password has to be switched off and nothing
  // is sent as input.
  EXPECT_EQ(keepassxc_liste(o / "nur-datei.kdbx", o, {"--no-password", "-k", key.string()}, ""),
            "Allgemein/\nInternet/\nE-Mail/\nBanking/\n");
  EXPECT_EQ(pykeepass_info(o / "nur-datei.kdbx", {"--keyfile", key.string()}, o)["groups"], kNeuerTresor["groups"]);

  // ort still names nur-datei.kdbx from the last pass of the loop, so the next attempt meets an
  // existing file. It must be refused even with a valid password, and the bytes must stay as they
  // were.
  const std::string vorher = kv::datei::lesen(o / "nur-datei.kdbx").value_or("");
  EXPECT_EQ(anlegen_fehler(tresor_anlegen(u.h, "Master Passwort 1", std::nullopt)),
            "An diesem Ort liegt schon eine KeePass-Datei – bitte öffnen.");
  EXPECT_EQ(kv::datei::lesen(o / "nur-datei.kdbx").value_or(""), vorher);

  // A vault keepassxc-cli made with our key file opens here.
  const fs::path fremd = o / "keepassxc.kdbx";
  // -t 100 asks for a key derivation of about 100 ms, which keeps opening it quick.
  ASSERT_EQ(run({"keepassxc-cli", "db-create", "-q", "-t", "100", "--set-key-file", key.string(), fremd.string()}, "", o)
                .status,
            0);
  // The vault from the loop is still open and has to be locked before ort points to another file.
  u.h.sperren();
  u.h.ort = fremd;
  auto r = tresor_oeffnen(u.h, "", key.string());
  ASSERT_TRUE(r) << anlegen_fehler(r);
  EXPECT_TRUE(r->open);
  EXPECT_EQ(r->entries, 0u);
}

// Makes an old file with a short password, tries the refusals while no vault exists, and then
// imports it. The refusals must leave the server empty, because an import is accepted only as long
// as there is no vault.
TEST(TresorImportieren, AKdbx31FileBecomesTheServerVaultInKdbx41) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  u.dienst->pruefen = false;
  const fs::path o = u.ordner.pfad();
  const fs::path alt = o / "alt.kdbx";
  // The new password is read twice, once to enter and once to repeat it; the commands after this
  // need it only once.
  ASSERT_EQ(run({"keepassxc-cli", "db-create", "-q", "-t", "100", "-p", alt.string()}, "abc\nabc\n", o).status, 0);
  // This group marks the content, so the end of the test can tell an imported vault from a freshly
  // created one.
  ASSERT_EQ(run({"keepassxc-cli", "mkdir", "-q", alt.string(), "Web"}, "abc\n", o).status, 0);
  datei_ablegen(o / "kein-tresor.kdbx", "das ist kein Tresor");
  // A complete, real vault given as the key file, which must be named as such and not merely fail
  // as a wrong key.
  datei_ablegen(o / "tresor-als-schluessel.kdbx", *kv::datei::lesen(alt));
  datei_ablegen(o / "leer.key", "");
  datei_ablegen(o / "gross.key", std::string(kSchluesseldateiMax + 1, 'k'));
  const std::string zu_gross = "Schlüsseldatei ist leer oder zu gross (max. 10 MB).";

  struct Fall {
    std::string local, master;
    std::optional<std::string> keyfile;
    std::string text;
  } faelle[] = {
      {alt.string(), "falsch", std::nullopt, "Master-Passwort oder Schlüsseldatei falsch."},
      {(o / "kein-tresor.kdbx").string(), "abc", std::nullopt, "Tresor kann nicht geöffnet werden: "},
      {(o / "fehlt.kdbx").string(), "abc", std::nullopt, "No such file or directory"},
      {alt.string(), "abc", (o / "tresor-als-schluessel.kdbx").string(), "Das ist eine Tresor-Datei (KeePass)"},
      {alt.string(), "", std::nullopt, "Bitte Master-Passwort und/oder Schlüsseldatei angeben."},
      {alt.string(), "", "   ", "Bitte Master-Passwort und/oder Schlüsseldatei angeben."},
      {alt.string(), "abc", (o / "fehlt.key").string(), "Die Schlüsseldatei „fehlt.key“ liegt nicht mehr an ihrem Ort"},
      {alt.string(), "abc", o.string(), "nicht lesbar: Is a directory"},
      {alt.string(), "abc", (o / "leer.key").string(), zu_gross},
      {alt.string(), "abc", (o / "gross.key").string(), zu_gross},
  };
  for (const auto& f : faelle) {
    auto r = tresor_importieren(u.h, f.local, f.master, f.keyfile);
    EXPECT_NE(anlegen_fehler(r).find(f.text), std::string::npos) << f.local << ": " << anlegen_fehler(r);
  }
  // The kind of error matters as well as its text: a missing local file is an Io error and not one
  // of the service.
  EXPECT_EQ(tresor_importieren(u.h, (o / "fehlt.kdbx").string(), "abc", std::nullopt).error().art, kv::ApiFehler::Art::Io);
  EXPECT_FALSE(u.server());
  EXPECT_FALSE(offen(u.h.zustand));

  // Beside a chosen local file the import would start a second vault: refused before any request.
  u.h.ort = o / "eigen.kdbx";
  // Taken after the table's cases, so the comparison below counts only the requests of this one
  // import.
  const int anfragen = u.dienst->anfragen;
  EXPECT_EQ(anlegen_fehler(tresor_importieren(u.h, alt.string(), "abc", std::nullopt)),
            "Nur für den Tresor im persönlichen Bereich.");
  EXPECT_EQ(u.dienst->anfragen, anfragen);
  EXPECT_FALSE(fs::exists(o / "eigen.kdbx"));
  // Back to the server vault; with ort still set the real import below would be refused for the
  // same reason.
  u.h.ort.reset();

  // A master password of 3 characters is the file's own key: accepted.
  auto r = tresor_importieren(u.h, alt.string(), "abc", std::nullopt);
  ASSERT_TRUE(r) << anlegen_fehler(r);
  EXPECT_TRUE(r->open);
  EXPECT_EQ(r->ort, "server");
  const fs::path kopie = o / "server.kdbx";
  datei_ablegen(kopie, *u.server());
  auto info = pykeepass_info(kopie, {"--password", "abc"}, o);
  // The old file's format and key settings are replaced by those of a new vault, while its
  // password still opens it.
  EXPECT_EQ(info["version"], nlohmann::json({4, 1}));
  EXPECT_EQ(info["kdf"], "argon2id");
  EXPECT_EQ(info["iterations"], 10);
  EXPECT_EQ(info["memory"], 67108864);
  EXPECT_EQ(info["parallelism"], 2);
  // Only the imported group is there: the four groups of a new vault are not added.
  EXPECT_EQ(info["groups"], nlohmann::json({"Web"}));
  // The two fallbacks differ on purpose: if both files were missing, "" and "-" would still be
  // unequal and the check would fail.
  EXPECT_EQ(kv::datei::lesen(u.lokal()).value_or(""), u.server().value_or("-"));
}

}  // namespace
}  // namespace kvtest
