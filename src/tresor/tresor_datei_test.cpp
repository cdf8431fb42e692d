/*
 * Tests the vault's key handling, the local files with their modes and backups, and the server
 * replacement. Local tests work in folders under the system's temporary directory. Server tests
 * run against FakeDienst, a map from names to bytes: each table row sets the files before, runs
 * one operation and compares the whole map after, so a side file left behind fails the row as
 * surely as wrong contents do.
 */
#include "tresor/tresor_datei.hpp"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "basis/sprache.hpp"
#include "tresor/kdbx/composite_key.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor {
namespace {

using kdbx::Bytes;

// Leaving out keyfile gives a key without that part, which is not the same as a key file with
// empty contents.
TresorSchluessel schluessel(std::string_view master, std::optional<std::string_view> keyfile = std::nullopt) {
  TresorSchluessel s;
  s.master.assign(master);
  if (keyfile) s.keyfile = kdbx::SecureBytes(keyfile->begin(), keyfile->end());
  return s;
}

// The vault is written with a key file and an empty master.
TEST(TresorDatei, KeyFileAloneOpensAndErrorsFollowTheWrongKeyRule) {
  sprache_einstellen("de");
  auto nur_datei = schluessel("", "key file contents");
  auto bytes = tresor_serialisieren(kdbx::test::sample_database(), nur_datei);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(tresor_entschluesseln(*bytes, nur_datei)) << "an empty master is no password part";

  // The right key file with an added password must fail, since the password becomes a further part
  // of the key.
  auto falsch = tresor_entschluesseln(*bytes, schluessel("pw", "key file contents"));
  ASSERT_FALSE(falsch);
  EXPECT_TRUE(falsch.error().falscher_schluessel);
  EXPECT_EQ(falsch.error().fehler.text, "Master-Passwort oder Schlüsseldatei falsch.");

  // A file cut to its first 200 bytes is damaged, and the user must not be told that the password
  // is wrong.
  Bytes kaputt(bytes->begin(), bytes->begin() + 200);
  auto beschaedigt = tresor_entschluesseln(kaputt, nur_datei);
  ASSERT_FALSE(beschaedigt);
  EXPECT_FALSE(beschaedigt.error().falscher_schluessel);
  EXPECT_TRUE(beschaedigt.error().fehler.text.starts_with("Tresor kann nicht geöffnet werden: "));
}

// The two "incorrect" rows differ only in the capital letter and pin down that this word, unlike
// "key" and "hmac", is matched with its case.
TEST(TresorDatei, WrongKeyRuleMatchesTheDocumentedWords) {
  struct Fall {
    std::string_view text;
    bool falsch;
  } faelle[] = {{"Invalid KEY", true}, {"HMaC mismatch", true}, {"Incorrect credentials", true},
                {"incorrect credentials", false}, {"Damaged database file: block 0", false}};
  for (const auto& f : faelle) EXPECT_EQ(ist_falscher_schluessel(f.text), f.falsch) << f.text;
}

TEST(TresorDatei, ReplacingALocalVaultKeepsThePreviousFileAsBackup) {
  // The process id keeps runs at the same time out of each other's folder.
  fs::path ordner = fs::temp_directory_path() / ("tresor-datei-" + std::to_string(getpid()));
  fs::create_directories(ordner);
  fs::path p = ordner / "Tresor.kdbx";
  auto inhalt = [](const fs::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::ofstream(p) << "zero";
  // Starts readable for group and others, so the mode check below fails if the replacement or the
  // backup keeps the old rights.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Starting from "zero", each save moves the backup on by one version: after "three" it holds
  // "two", not the first contents.
  for (std::string_view fassung : {"one", "two", "three"})
    ASSERT_TRUE(lokale_datei_ersetzen(p, kdbx::as_bytes(fassung)));
  EXPECT_EQ(inhalt(p), "three");
  EXPECT_EQ(inhalt(ordner / "Tresor.kdbx.bak"), "two");
  for (const fs::path& datei : {p, ordner / "Tresor.kdbx.bak"})
    EXPECT_EQ(fs::status(datei).permissions(), fs::perms::owner_read | fs::perms::owner_write) << datei;
  EXPECT_FALSE(fs::exists(ordner / "Tresor.kdbx.neu"));
  // A picked link stays a link; the file it names is replaced.
  fs::create_directories(ordner / "ziel");
  // The link and its target lie in different folders, which shows where the backup goes: beside
  // the link, with the target's old contents.
  std::ofstream(ordner / "ziel" / "Echt.kdbx") << "alt";
  fs::create_symlink(ordner / "ziel" / "Echt.kdbx", ordner / "Verweis.kdbx");
  ASSERT_TRUE(lokale_datei_ersetzen(ordner / "Verweis.kdbx", kdbx::as_bytes("neu")));
  EXPECT_TRUE(fs::is_symlink(ordner / "Verweis.kdbx"));
  EXPECT_EQ(inhalt(ordner / "ziel" / "Echt.kdbx"), "neu");
  EXPECT_EQ(inhalt(ordner / "Verweis.kdbx.bak"), "alt");
  // A missing parent folder is not created; the write fails and comes back as an Io error.
  auto fehlt = lokale_datei_ersetzen(ordner / "missing" / "x.kdbx", kdbx::as_bytes("x"));
  ASSERT_FALSE(fehlt);
  EXPECT_EQ(fehlt.error().art, ApiFehler::Art::Io);
  fs::remove_all(ordner);
}

// The folder exists beforehand with rights for group and others, so this covers the narrowing of
// an existing folder and not just the creation of a new one.
TEST(TresorDatei, TheLocalVaultFolderIsTheOwnersAlone) {
  fs::path daten = fs::temp_directory_path() / ("tresor-daten-" + std::to_string(getpid()));
  fs::create_directories(daten / "tresor");
  fs::permissions(daten / "tresor", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  auto pfad = lokale_tresor_datei(daten);
  ASSERT_TRUE(pfad);
  EXPECT_EQ(fs::status(daten / "tresor").permissions(), fs::perms::owner_all);
  ASSERT_TRUE(datei_atomar_ersetzen(*pfad, kdbx::as_bytes("vault")));
  ASSERT_TRUE(datei_atomar_ersetzen(ungespeichert_datei(*pfad), kdbx::as_bytes("unsaved")));
  for (const fs::path& datei : {*pfad, ungespeichert_datei(*pfad)})
    EXPECT_EQ(fs::status(datei).permissions(), fs::perms::owner_read | fs::perms::owner_write) << datei;
  fs::remove_all(daten);
}

// A service that keeps files in memory and, like the real one, refuses to
// move a file onto an existing name.
class FakeDienst : public TresorDienst {
 public:
  // One flat folder: the methods ignore the folder they are given.
  std::map<std::string, Bytes> dateien;
  // ordner_fehlt makes listings fail as for a missing folder until the first upload; kuerzen makes
  // each upload lose its last byte.
  bool ordner_fehlt = false, kuerzen = false;

  std::expected<std::vector<DienstEintrag>, ApiFehler> auflisten(std::string_view) override {
    if (ordner_fehlt) return std::unexpected(ApiFehler::not_found("/Persoenlich/Passwörter"));
    std::vector<DienstEintrag> liste{{std::string(kTresorName), true, 0, std::nullopt}};  // a folder of that name first
    for (const auto& [name, bytes] : dateien) liste.push_back({name, false, bytes.size(), "t"});
    return liste;
  }
  std::expected<Bytes, ApiFehler> laden(std::string_view, std::string_view name) override {
    auto it = dateien.find(std::string(name));
    if (it == dateien.end()) return std::unexpected(ApiFehler::http(404));
    return it->second;
  }
  // hochladen_strom is not overridden, so streamed uploads reach this through the default in
  // TresorDienst, which is tested along with it.
  std::expected<void, ApiFehler> hochladen(std::string_view, std::string_view name, kdbx::ByteView b) override {
    ordner_fehlt = false;
    // With kuerzen a body must have at least one byte, or the end would lie before the beginning.
    dateien[std::string(name)] = Bytes(b.begin(), b.end() - (kuerzen ? 1 : 0));
    return {};
  }
  std::expected<void, ApiFehler> verschieben(std::string_view, std::string_view von, std::string_view nach) override {
    // This refusal makes the order of steps matter: a replacement that did not first move the old
    // file aside, or clear an old ".alt", would fail here.
    if (dateien.contains(std::string(nach))) return std::unexpected(ApiFehler::http(409));
    dateien[std::string(nach)] = dateien.at(std::string(von));
    dateien.erase(std::string(von));
    return {};
  }
  std::expected<void, ApiFehler> loeschen(std::string_view, std::string_view name) override {
    // Succeeds for a name that does not exist as well, so cleaning up twice goes unnoticed.
    dateien.erase(std::string(name));
    return {};
  }
};

// Runs the vault's own upload over each state an earlier replacement may have left.
TEST(TresorDatei, ServerUploadChecksSizesAndReplacesThroughTheSideName) {
  sprache_einstellen("de");
  const Bytes alt(50, 'a'), neu(100, 'n'), rest(30, 'r');
  const std::string vault(kTresorName), seite(kTresorAltName);
  using Dateien = std::map<std::string, Bytes>;
  struct Fall {
    const char* was;
    Dateien vorher;
    bool kuerzen;
    std::optional<std::string> fehler;
    Dateien nachher;
  } faelle[] = {
      {"first upload into a missing folder", {}, false, std::nullopt, {{vault, neu}}},
      {"an existing vault is moved aside, replaced and removed", {{vault, alt}}, false, std::nullopt, {{vault, neu}}},
      {"a side copy left over by a refused delete goes", {{vault, alt}, {seite, rest}}, false, std::nullopt,
       {{vault, neu}}},
      {"only the side copy of a broken-off replacement: it goes once the new one is in", {{seite, alt}}, false,
       std::nullopt, {{vault, neu}}},
      {"stored shorter", {{vault, alt}}, true,
       "Hochladen unvollständig (99 von 100 Bytes) – der Tresor auf dem Server blieb unverändert.", {{vault, alt}}},
  };
  for (const auto& f : faelle) {
    FakeDienst dienst;
    dienst.dateien = f.vorher;
    // No files before stands for a missing folder too, so the first row also checks that NotFound
    // is read as "no vault yet".
    dienst.ordner_fehlt = f.vorher.empty();
    auto vorher = server_tresor_info(dienst);
    ASSERT_TRUE(vorher) << f.was;
    // A vault is expected whenever there was a file before, including the row with nothing but the
    // side copy.
    EXPECT_EQ(vorher->has_value(), !f.vorher.empty()) << f.was;
    dienst.kuerzen = f.kuerzen;
    auto r = server_tresor_hochladen(dienst, neu);
    EXPECT_EQ(r.has_value(), !f.fehler) << f.was;
    if (f.fehler) {
      EXPECT_EQ(r.error().text, *f.fehler);
    }
    // The whole map is compared: after a success neither ".neu" nor ".alt" may remain, and after
    // the shortened upload the old vault stands alone again.
    EXPECT_EQ(dienst.dateien, f.nachher) << f.was;
  }
}

// The body keeps a reference to b, so b must outlive it. The position is shared between copies of
// the callback, as the source may be copied or moved on its way. The last member, which resets the
// body in server_tresor_hochladen, is left empty.
http::KoerperQuelle koerper_aus(const Bytes& b) {
  auto pos = std::make_shared<std::size_t>(0);
  return {b.size(),
          [&b, pos](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
            const std::size_t n = std::min(ziel.size(), b.size() - *pos);
            std::memcpy(ziel.data(), b.data() + *pos, n);
            *pos += n;
            return n;
          },
          {}};
}

TEST(TresorDatei, AReplaceForANewFileRefusesATakenNameAndRemovesItsUpload) {
  sprache_einstellen("en");
  const Bytes alt(50, 'a'), neu(100, 'n');
  using Dateien = std::map<std::string, Bytes>;
  // The last value fills schon_da, which turns the replacement into a create that must not
  // overwrite.
  const ServerErsetzen z{"/Persoenlich/Container", "a.hc", "Container", "container",
                         ApiFehler::other("A container with this name already exists.")};
  struct Fall {
    const char* was;
    Dateien vorher;
    bool fehler;
    Dateien nachher;
  } faelle[] = {
      {"a free name takes the new file", {}, false, {{"a.hc", neu}}},
      {"a taken name keeps the old file", {{"a.hc", alt}}, true, {{"a.hc", alt}}},
  };
  for (const auto& f : faelle) {
    FakeDienst dienst;
    dienst.dateien = f.vorher;
    auto r = server_datei_ersetzen(dienst, z, koerper_aus(neu));
    EXPECT_EQ(!r.has_value(), f.fehler) << f.was;
    if (!r) {
      EXPECT_EQ(r.error().text, "A container with this name already exists.");
    }
    EXPECT_EQ(dienst.dateien, f.nachher) << f.was;
  }
  // A shortened upload names the file's own noun.
  FakeDienst dienst;
  dienst.kuerzen = true;
  // Without schon_da this is a plain replacement, and the shortened upload fails at the size check
  // before any move.
  auto r = server_datei_ersetzen(dienst, ServerErsetzen{"/Persoenlich/Container", "a.hc", "Container", "container"},
                                 koerper_aus(neu));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Upload incomplete (99 of 100 bytes) – the container on the server was left unchanged.");
  // The language outlasts the test, so it is set back to German.
  sprache_einstellen("de");
}

// Each row is a folder as a break at some step would leave it. geaendert is the expected return
// value, true whenever a file was moved or deleted.
TEST(TresorDatei, ABrokenOffReplaceIsFinishedOrUndoneByTheListing) {
  const Bytes alt(50, 'a'), neu(100, 'n');
  using Dateien = std::map<std::string, Bytes>;
  struct Fall {
    const char* was;
    Dateien vorher;
    bool geaendert;
    Dateien nachher;
  } faelle[] = {
      {"nothing to do", {{"a.hc", alt}}, false, {{"a.hc", alt}}},
      {"checked upload beside the file moved aside goes in", {{"a.hc.alt", alt}, {"a.hc.neu", neu}}, true,
       {{"a.hc", neu}}},
      {"a file moved aside alone comes back", {{"a.hc.alt", alt}}, true, {{"a.hc", alt}}},
      {"the side file beside the new one goes", {{"a.hc", neu}, {"a.hc.alt", alt}}, true, {{"a.hc", neu}}},
      {"an upload beside the untouched file goes", {{"a.hc", alt}, {"a.hc.neu", neu}}, true, {{"a.hc", alt}}},
      {"an upload never moved in goes", {{"a.hc.neu", neu}}, true, {}},
  };
  for (const auto& f : faelle) {
    FakeDienst dienst;
    dienst.dateien = f.vorher;
    auto liste = dienst.auflisten("/Persoenlich/Container");
    auto r = server_ersetzen_vollenden(dienst, "/Persoenlich/Container", "a.hc", *liste);
    ASSERT_TRUE(r) << f.was;
    EXPECT_EQ(*r, f.geaendert) << f.was;
    EXPECT_EQ(dienst.dateien, f.nachher) << f.was;
  }
}

TEST(TresorDatei, OnlyTheSideCopyLeftIsStillTheVault) {
  FakeDienst dienst;
  const Bytes alt(50, 'a');
  // The sizes differ, so the result shows which file was chosen: 50 bytes from ".alt", not 10 from
  // ".neu".
  dienst.dateien = {{std::string(kTresorAltName), alt}, {std::string(kTresorNeuName), Bytes(10, 'n')}};
  auto info = server_tresor_info(dienst);
  ASSERT_TRUE(info && info->has_value());
  EXPECT_EQ((*info)->size, 50u);
  auto geladen = server_tresor_laden(dienst);
  ASSERT_TRUE(geladen);
  EXPECT_EQ(*geladen, alt);
  dienst.dateien.erase(std::string(kTresorAltName));
  // Now only the ".neu" file is left. It must not be loaded as the vault, since nothing shows that
  // its upload was complete.
  EXPECT_FALSE(server_tresor_laden(dienst));
}

}  // namespace
}  // namespace kv::tresor
