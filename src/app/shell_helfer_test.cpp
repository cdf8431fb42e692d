/*
 * Checks the helpers that need no application: file names, hashes, device name and data folder.
 * The name and folder tests set environment variables through Umgebung guards and narrow the
 * sources step by step, so each fallback is seen once those before it are out of the way. Guards
 * in inner blocks confine a setting to the case that needs it.
 */
#include "app/shell_helfer.hpp"

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv {
namespace {

using testing::Umgebung;

TEST(ShellHelfer, SafeFileNames) {
  struct Fall {
    const char* ein;
    const char* aus;
  };
  // Besides the plain replacements, the cases pin the edges: a name of dots alone becomes empty, a
  // leading dot stays, 0x7F stays, and a forbidden character after a cut-off UTF-8 sequence is
  // still replaced.
  const Fall faelle[] = {
      {"Bericht: 2024/03?.pdf", "Bericht_ 2024_03_.pdf"},
      {"a\"b*c<d>e|f\\g", "a_b_c_d_e_f_g"},
      {"Name. . ", "Name"},
      {"...", ""},
      {"tab\there", "tab_here"},
      {"Grüße – Übersicht.docx", "Grüße – Übersicht.docx"},
      {".versteckt", ".versteckt"},
      {"del\x7f", "del\x7f"},
      {"kaputt\xC3?\xE2\x82:", "kaputt\xC3_\xE2\x82_"},
      {"\xF0\x9F\x98\x80 .", "\xF0\x9F\x98\x80"},
  };
  for (const auto& f : faelle) EXPECT_EQ(dateiname_sicher(f.ein), f.aus) << f.ein;
  // Appending trims only what it appended.
  std::string pfad = "Ordner. /";
  // Adds nothing, since its three dots are trimmed away, and the trimming must stop before the
  // slash already there.
  dateiname_sicher_anhaengen(pfad, "...");
  dateiname_sicher_anhaengen(pfad, "a|b. ");
  EXPECT_EQ(pfad, "Ordner. /a_b");
}

TEST(ShellHelfer, Sha256Hex) {
  EXPECT_EQ(sha256_hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ShellHelfer, DeviceName) {
  {
    // Both variables are set to different names, so the result shows which one is asked first.
    Umgebung c("COMPUTERNAME", "WERKBANK");
    Umgebung h("HOSTNAME", "anders");
    EXPECT_EQ(geraetename(), "WERKBANK (linux)");
  }
  {
    // An empty value still ends the search, so the fixed name is used and not the one in
    // /etc/hostname.
    Umgebung c("COMPUTERNAME", "");
    EXPECT_EQ(geraetename(), "Computer (linux)");
  }
  {
    Umgebung c("COMPUTERNAME", std::nullopt);
    Umgebung h("HOSTNAME", "laptop");
    EXPECT_EQ(geraetename(), "laptop (linux)");
  }
  {
    Umgebung c("COMPUTERNAME", std::nullopt);
    Umgebung h("HOSTNAME", std::nullopt);
    // The name now comes from the machine running the test, so only its form is checked: no line
    // break, and something before the suffix.
    std::string name = geraetename();
    EXPECT_TRUE(name.ends_with(" (linux)"));
    EXPECT_EQ(name.find('\n'), std::string::npos);
    EXPECT_GT(name.size(), std::string(" (linux)").size());
  }
}

TEST(ShellHelfer, DataFolderFile) {
  Umgebung x("XDG_DATA_HOME", "/daten");
  EXPECT_EQ(datenordner_datei("Mein PC: #1_a.b-c"), std::filesystem::path("/daten/ch.korvane.download/geraet-meinpc1_a.b-c"));
  EXPECT_EQ(datenordner_datei("ÄÖÜ"), std::nullopt);
  EXPECT_EQ(datenordner_datei(""), std::nullopt);
  {
    Umgebung x2("XDG_DATA_HOME", std::nullopt);
    Umgebung h("HOME", "/home/u");
    EXPECT_EQ(datenordner_datei("a"), std::filesystem::path("/home/u/.local/share/ch.korvane.download/geraet-a"));
    // Takes HOME away again, so that APPDATA gets its turn; the guard after that removes the last
    // source.
    Umgebung h2("HOME", std::nullopt);
    Umgebung ad("APPDATA", "/roaming");
    EXPECT_EQ(datenordner_datei("a"), std::filesystem::path("/roaming/ch.korvane.download/geraet-a"));
    Umgebung ad2("APPDATA", std::nullopt);
    EXPECT_EQ(datenordner_datei("a"), std::nullopt);
  }
  // An empty or relative XDG_DATA_HOME is ignored, as the XDG rule says.
  Umgebung h("HOME", "/home/u");
  // HOME is set, so an ignored value shows up as the folder below it.
  for (const char* wert : {"", "relativ/daten", "./daten"}) {
    Umgebung x3("XDG_DATA_HOME", wert);
    EXPECT_EQ(datenordner_basis(), std::filesystem::path("/home/u/.local/share/ch.korvane.download")) << wert;
  }
}

}  // namespace
}  // namespace kv
