/*
 * Tests the three ways a name is treated: repaired into a suggestion, accepted or refused as
 * typed, and reduced to a part of a secret's name.
 */
#include "systemsicherung/geraet.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"

namespace kv::systemsicherung {
namespace {

TEST(SystemsicherungGeraet, SuggestionFromTheComputerName) {
  struct Fall {
    std::string roh;
    std::string erwartet;
  };
  // In the fourth row the 39 b's are followed by an umlaut that is dropped without counting, so
  // the hyphen becomes the 40th character and "xyz" is cut off.
  const Fall faelle[] = {
      {"DESKTOP-ÄB 1", "desktop-b1"},
      {".X", "computer"},
      {std::string(50, 'A'), std::string(40, 'a')},
      {std::string(39, 'b') + "Ä-xyz", std::string(39, 'b') + "-"},
      {"  Mein_PC.lan\n", "mein_pc.lan"},
      {"", "computer"},
      {" \t ", "computer"},
      {"ÄÖÜ", "computer"},
      {"Ä.pc", "computer"},
      // Full Unicode lower-casing: the Kelvin sign becomes k, the dotted capital I an i and a mark.
      {"\u212Aelvin-\u0130", "kelvin-i"},
      {"-a_b", "-a_b"},
  };
  for (const auto& f : faelle) EXPECT_EQ(geraet_vorschlag_aus(f.roh), f.erwartet) << f.roh;

  // With both variables set, the answer shows that COMPUTERNAME goes first; the space in it is
  // dropped.
  testing::Umgebung computer("COMPUTERNAME", "Buero 7");
  testing::Umgebung host("HOSTNAME", "anderer");
  EXPECT_EQ(geraet_vorschlag(), "buero7");
  testing::Umgebung ohne("COMPUTERNAME", std::nullopt);
  EXPECT_EQ(geraet_vorschlag(), "anderer");
}

TEST(SystemsicherungGeraet, TypedNamesAreTrimmedOrRefused) {
  EXPECT_EQ(geraet_annehmen(" mein-pc ").value(), "mein-pc");
  EXPECT_EQ(geraet_annehmen("\u00a0pc_2.lan\t").value(), "pc_2.lan");
  EXPECT_EQ(geraet_annehmen(std::string(40, 'x')).value(), std::string(40, 'x'));
  // "Mein-PC" is refused because typed names are not lower-cased, and 41 characters are one too
  // many. White space inside a name is not trimmed away, so it fails.
  for (const std::string name : {std::string("Mein-PC"), std::string(".pc"), std::string(41, 'x'), std::string("a/b"),
                                 std::string(""), std::string("  "), std::string("mein pc"), std::string("pc\n2"),
                                 std::string("gerät")}) {
    auto r = geraet_annehmen(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), ApiFehler::other("Ungültiger Gerätename (nur a–z, 0–9, „-“, „_“, „.“).")) << name;
  }
  SPRACHE_ENGLISCH = 1;
  EXPECT_EQ(geraet_annehmen("Mein-PC").error().text, "Invalid device name (only a–z, 0–9, “-”, “_”, “.”).");
  SPRACHE_ENGLISCH = 0;
}

TEST(SystemsicherungGeraet, SecretNameParts) {
  EXPECT_EQ(kennung_bereinigen("Max.Muster@Example-1_X"), "max.musterexample-1_x");
  // The umlaut and the space vanish, while the Kelvin sign survives because lower-casing turns it
  // into a plain k first.
  EXPECT_EQ(kennung_bereinigen("Jürg \u212A"), "jrgk");
  EXPECT_EQ(kennung_bereinigen("/../"), "..");
}

}  // namespace
}  // namespace kv::systemsicherung
