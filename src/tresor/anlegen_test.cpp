/*
 * Checks the two producers that need neither server nor vault holder: the key file writer and the
 * database template. The key file is taken apart by a pattern and its hash recomputed
 * independently, then it is read back through the program's own parser. The file cases use a
 * temporary folder.
 */
#include "tresor/anlegen.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/composite_key.hpp"
#include "util/datei.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

// Besides the layout this covers a second file with other content and refused paths that leave the
// first file unchanged.
TEST(Schluesseldatei, TwelveLinesWithItsHashPrivateAndNeverOverwritten) {
  // The refusal texts below are compared in German, so the language is fixed first.
  sprache_einstellen("de");
  testing::TempOrdner o;
  const fs::path pfad = o.pfad() / "neu.keyx";
  ASSERT_TRUE(schluesseldatei_anlegen(pfad));
  const std::string text = *datei::lesen(pfad);

  // Group 1 captures the hash, groups 2 to 9 the eight blocks of key data. Eight blocks of 8 hex
  // digits make 64 digits, or 32 bytes.
  const std::regex form(
      "<\\?xml version=\"1\\.0\" encoding=\"utf-8\"\\?>\n<KeyFile>\n    <Meta>\n        <Version>2\\.0</Version>\n"
      "    </Meta>\n    <Key>\n        <Data Hash=\"([0-9A-F]{8})\">\n"
      "            ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8})\n"
      "            ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8})\n"
      "        </Data>\n    </Key>\n</KeyFile>\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, form)) << text;
  std::string hex;
  for (int i = 2; i <= 9; ++i) hex += m[i].str();
  kdbx::Bytes roh;
  // Two digits form one byte, for example "1F" becomes 31.
  for (std::size_t i = 0; i < hex.size(); i += 2) roh.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  ASSERT_EQ(roh.size(), 32u);
  unsigned char digest[32];
  SHA256(roh.data(), roh.size(), digest);
  // Eight hex digits plus the terminating zero.
  char erwartet[9];
  std::snprintf(erwartet, sizeof erwartet, "%02X%02X%02X%02X", digest[0], digest[1], digest[2], digest[3]);
  // The hash attribute is the first four bytes of the SHA-256 of the raw key, not of its hex text.
  EXPECT_EQ(m[1].str(), erwartet);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
  auto schluessel = kdbx::key_file_key(kdbx::as_bytes(text));
  ASSERT_TRUE(schluessel);
  // Comparing with both end iterators also fails on a different length.
  EXPECT_TRUE(std::equal(schluessel->begin(), schluessel->end(), roh.begin(), roh.end()));
  EXPECT_EQ(fs::status(pfad).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A second file differs; the same path again is refused and keeps the first.
  ASSERT_TRUE(schluesseldatei_anlegen(o.pfad() / "zweite.keyx"));
  EXPECT_NE(*datei::lesen(o.pfad() / "zweite.keyx"), text);
  // Two refusals come from different branches: an existing file or folder gives EEXIST, while a
  // missing parent folder gives ENOENT and the system's text.
  struct Fall {
    fs::path pfad;
    std::string text;
  } faelle[] = {
      {pfad, "Diese Datei gibt es schon – bitte einen neuen Namen wählen."},
      {o.pfad() / "fehlt" / "x.keyx", "Schlüsseldatei nicht speicherbar: No such file or directory"},
      {o.pfad(), "Diese Datei gibt es schon – bitte einen neuen Namen wählen."},
  };
  for (const auto& f : faelle) {
    auto r = schluesseldatei_anlegen(f.pfad);
    ASSERT_FALSE(r) << f.pfad;
    EXPECT_EQ(r.error().text, f.text);
  }
  // The refused attempts must not have altered the first file.
  EXPECT_EQ(*datei::lesen(pfad), text);
  sprache_einstellen("en");
  EXPECT_EQ(schluesseldatei_anlegen(pfad).error().text, "This file already exists – please choose a new name.");
}

TEST(NeueDatenbank, KdbxFourWithArgon2idAndTheFourGroups) {
  const kdbx::Database db = neue_datenbank();
  EXPECT_EQ(db.settings.version, (kdbx::FormatVersion{4, 1}));
  EXPECT_EQ(db.settings.kdf.kind, kdbx::KdfKind::argon2id);
  EXPECT_EQ(db.settings.kdf.version, 0x13u);
  EXPECT_EQ(db.settings.kdf.iterations, 10u);
  // 64 * 1024 * 1024 = 67108864, so the setting is held in bytes.
  EXPECT_EQ(db.settings.kdf.memory, 67108864u);
  EXPECT_EQ(db.settings.kdf.parallelism, 2u);
  EXPECT_EQ(db.meta.database_name, "Korvane-Tresor");
  EXPECT_EQ(db.root.name, "Korvane-Tresor");
  std::vector<std::string> namen;
  for (const auto& g : db.root.groups) namen.push_back(g.name);
  EXPECT_EQ(namen, (std::vector<std::string>{"Allgemein", "Internet", "E-Mail", "Banking"}));
  EXPECT_TRUE(db.root.entries.empty());
  // Each call must draw fresh ids, otherwise separate new vaults would share a root id.
  EXPECT_NE(db.root.uuid, neue_datenbank().root.uuid);
  // The high half of byte 6 holds the UUID version, for example 0x4A >> 4 is 4.
  EXPECT_EQ((db.root.uuid[6] >> 4), 4);  // version 4
}

}  // namespace
}  // namespace kv::tresor
