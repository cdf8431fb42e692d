/*
 * Checks how attachment names are cleaned, how a free name is found and that bytes land only at a
 * target the user picked. The fixture pairs a temporary folder with a headless app: a test records
 * a pick on the app or presets a dialog answer, stores through the fixture's helper and reads the
 * file back. A pick serves one write, so a test that writes again has to record it again.
 */
#include "mail/anhang_speichern.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::mail {
namespace {

namespace fs = std::filesystem;

std::string abgelegter_inhalt(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AnhangDateiname, Table) {
  const std::string lang(130, 'x');
  // "  ? ?  " shows that trimming must come after dropping: trimmed first, it would leave a lone
  // space instead of an empty name. The last row shows that the limit counts characters, not
  // bytes: the two-byte "ä" is the 120th and stays, "b" goes.
  const std::pair<std::string, std::string> faelle[] = {
      {"a:b?.txt", "ab.txt"},
      {"  ? ?  ", "anhang"},
      {"", "anhang"},
      {".", "anhang"},
      {" .. ", "anhang"},
      {"../x", "..x"},
      {"/etc/x", "etcx"},
      {"a\\b|c\"d*e<f>g", "abcdefg"},
      {"a\x01\x7f\xc2\x85z", "az"},
      {"\xe2\x80\x8bname\xe2\x80\xae.txt\xef\xbb\xbf", "name.txt"},
      {"\xe2\x80\x83 Bericht.pdf \t", "Bericht.pdf"},
      {lang, std::string(120, 'x')},
      {std::string(119, 'x') + "äb", std::string(119, 'x') + "ä"},
  };
  for (const auto& [name, datei] : faelle) EXPECT_EQ(anhang_dateiname(name), datei) << name;
}

TEST(AnhangDateiname, FreeNamesCountFromTwo) {
  testing::TempOrdner t;
  for (const char* n : {"Bericht.pdf", "Bericht (2).pdf", "archiv.tar.gz", ".profil", "LIESMICH"})
    std::ofstream(t.pfad() / n) << "x";
  // Two files named "Bericht" exist, so the count goes on to 3. ".profil" has no extension, since
  // its only dot leads the name.
  const std::pair<const char*, const char*> faelle[] = {
      {"Bericht.pdf", "Bericht (3).pdf"}, {"archiv.tar.gz", "archiv.tar (2).gz"}, {".profil", ".profil (2)"},
      {"LIESMICH", "LIESMICH (2)"},       {"neu.txt", "neu.txt"},
  };
  for (const auto& [name, frei] : faelle) EXPECT_EQ(freier_dateiname(t.pfad(), name), t.pfad() / frei) << name;
}

class AnhangAblegen : public ::testing::Test {
 protected:
  testing::TempOrdner t;
  // Declared after `t` because its initialiser uses the folder; it is also destroyed before `t`.
  framework::HeadlessApp app{t.pfad() / "daten"};

  std::expected<std::optional<std::string>, ApiFehler> ablegen(std::string name, const fs::path& ziel) {
    return anhang_ablegen(app, {std::move(name), "INHALT"}, ziel.string());
  }
};

TEST_F(AnhangAblegen, WritesOnlyWhereTheUserChoseAndEachPickOnce) {
  const fs::path datei = t.pfad() / "neu" / "tief" / "b.pdf";
  EXPECT_EQ(ablegen("x", datei).error().text, "Dieser Speicherort wurde in keinem Dialog gewählt.");
  // The refusal has to come before parent folders are made, or "neu" would exist here.
  EXPECT_FALSE(fs::exists(t.pfad() / "neu"));

  app.speicherpfad_merken(datei);
  auto r = ablegen("x", datei);
  ASSERT_TRUE(r && *r) << api_fehler_text(r.error());
  EXPECT_EQ(**r, datei.string());
  EXPECT_EQ(abgelegter_inhalt(datei), "INHALT");
  EXPECT_FALSE(fs::exists(datei.string() + ".teil"));
  EXPECT_FALSE(ablegen("x", datei));  // the pick is used up

  // A file picked for opening is no place to write.
  const fs::path gelesen = t.pfad() / "gelesen.txt";
  std::ofstream(gelesen) << "alt";
  app.oeffnungspfad_merken(gelesen);
  EXPECT_FALSE(ablegen("x", gelesen));
  EXPECT_EQ(abgelegter_inhalt(gelesen), "alt");

  // A picked existing file is replaced through its ".teil" file.
  std::ofstream(gelesen.string() + ".teil") << "reste";
  app.speicherpfad_merken(gelesen);
  r = ablegen("egal.bin", gelesen);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, gelesen.string());
  // The leftover "reste" in the ".teil" file must neither block the write nor end up in the
  // result.
  EXPECT_EQ(abgelegter_inhalt(gelesen), "INHALT");
  EXPECT_FALSE(fs::exists(gelesen.string() + ".teil"));
}

TEST_F(AnhangAblegen, AFolderGetsAFreeCleanedNameThatStaysInside) {
  const fs::path ordner = t.pfad() / "ablage";
  fs::create_directory(ordner);
  std::ofstream(ordner / "Bericht.pdf") << "x";
  // The order matters: "." takes the name "anhang", so "..", cleaned to the same name, gets
  // "anhang (2)".
  const std::pair<const char*, const char*> faelle[] = {
      {"Bericht.pdf", "Bericht (2).pdf"}, {"../x", "..x"}, {"/etc/x", "etcx"}, {".", "anhang"}, {"..", "anhang (2)"},
  };
  for (const auto& [name, datei] : faelle) {
    app.oeffnungspfad_merken(ordner);
    auto r = ablegen(name, ordner);
    ASSERT_TRUE(r && *r) << name;
    EXPECT_EQ(**r, (ordner / datei).string());
    EXPECT_EQ(abgelegter_inhalt(ordner / datei), "INHALT");
  }
  // Six is the file made beforehand plus one for each of the five rows; a ".teil" left behind
  // would raise it.
  EXPECT_EQ(std::distance(fs::directory_iterator(ordner), fs::directory_iterator()), 6);
  EXPECT_FALSE(fs::exists(t.pfad() / "x"));
}

TEST_F(AnhangAblegen, AnEmptyTargetAsksInOurOwnSaveDialog) {
  auto abgebrochen = ablegen("a.pdf", "");  // cancelled: nothing written
  ASSERT_TRUE(abgebrochen);
  EXPECT_FALSE(*abgebrochen);
  const fs::path gewaehlt = t.pfad() / "gewaehlt.pdf";
  // Presets the path the save dialog answers with; without it the call above counted as cancelled.
  app.dialog_vorgeben({gewaehlt.string()});
  auto r = ablegen("a.pdf", "");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, gewaehlt.string());
  EXPECT_EQ(abgelegter_inhalt(gewaehlt), "INHALT");
}

}  // namespace
}  // namespace kv::mail
