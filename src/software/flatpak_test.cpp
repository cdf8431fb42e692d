/*
 * Checks the text and matching steps around Flatpak with fixed inputs, without running flatpak
 * itself. The cases follow the data: id check, list parsing, argument and error texts, then the
 * match of parsed rows against catalogue programs. Lists are compared whole, so a change in their
 * order fails too.
 */
#include "software/flatpak.hpp"

#include <gtest/gtest.h>

#include "software/installiert.hpp"

namespace kv::software {
namespace {

TEST(SoftwareFlatpak, ApplicationIdsOfThreeOrMorePlainPartsOnly) {
  struct Fall {
    std::string kennung;
    bool gueltig;
  };
  // The length limit lies at 255: "a.b." plus 251 letters makes 255 and passes, one letter more
  // makes 256 and fails.
  const Fall faelle[] = {
      {"org.gimp.GIMP", true},      {"a.b.c_d-e.9", true},        {"org.gimp", false},
      {"org..GIMP", false},         {"-org.gimp.GIMP", false},    {"org.gümp.GIMP", false},
      {"org.gimp.GIMP ", false},    {"", false},                  {"a.b." , false},
      {"a.b." + std::string(251, 'c'), true},                     {"a.b." + std::string(252, 'c'), false},
  };
  for (const auto& f : faelle) EXPECT_EQ(flatpak_kennung_gueltig(f.kennung), f.gueltig) << f.kennung;
}

TEST(SoftwareFlatpak, ListLinesAreCutAtTabsAndBadIdsSkipped) {
  // In the second row blanks are trimmed and a fourth column is ignored. org.c drops out for
  // having two parts, and org.d.D without tabs gets an empty version and doesn't count as a user
  // installation.
  EXPECT_EQ(flatpak_zeilen_lesen("org.a.A\t1.0\tuser\n org.b.B \t 2 \t system \t x\norg.c\t1\tuser\norg.d.D\n\n"
                                 "org.e.E\t\tuser\r\n"),
            (std::vector<FlatpakAnwendung>{{"org.a.A", "1.0", true}, {"org.b.B", "2", false}, {"org.d.D", "", false},
                                           {"org.e.E", "", true}}));
}

TEST(SoftwareFlatpak, ArgumentListsAndTheLastErrorLine) {
  using V = std::vector<std::string>;
  EXPECT_EQ(flatpak_argumente("installieren", "org.a.A", true), (V{"install", "--user", "-y", "--noninteractive", "flathub", "org.a.A"}));
  EXPECT_EQ(flatpak_argumente("aktualisieren", "org.a.A", true), (V{"update", "--system", "-y", "--noninteractive", "org.a.A"}));
  EXPECT_EQ(flatpak_argumente("deinstallieren", "org.a.A", false), (V{"uninstall", "--user", "-y", "--noninteractive", "org.a.A"}));
  EXPECT_EQ(flatpak_fehlertext("Info: x\r\nerror: No remote refs found\r\n   \r\n"), "error: No remote refs found");
  EXPECT_EQ(flatpak_fehlertext(" \n\n"), "unbekannter Fehler");
  EXPECT_EQ(flatpak_fehlertext(std::string(500, 'x')), std::string(300, 'x'));
  EXPECT_EQ(flatpak_fehlertext(std::string(400, 'x') + std::string(50, 'y') + "\xff"), std::string(300, 'x'));
  // The cut counts characters: "ä" takes two bytes but only one of the 300 places, so 299 letters
  // follow it.
  EXPECT_EQ(flatpak_fehlertext("ä" + std::string(400, 'b')), "ä" + std::string(299, 'b'));
}

TEST(SoftwareFlatpak, AUserInstallationIsNeverReplacedBySystemOne) {
  Programm p{.id = "g", .name = "GIMP", .kategorie = "k"};
  p.linux = LinuxPaket{.flatpak = "org.gimp.GIMP", .version = "2.10"};
  Programm ohne{.id = "o", .name = "O", .kategorie = "k"};
  const std::vector<Programm> katalog{p, ohne};
  // The user row replaces the system row before it, and the system row after it can't take its
  // place.
  auto s = flatpak_zuordnen(katalog, {{"org.gimp.GIMP", "2.8", false}, {"org.gimp.GIMP", "2.9", true}, {"org.gimp.GIMP", "3", false}});
  ASSERT_EQ(s.size(), 1u);
  // 2.10 is offered over 2.9 because the parts compare as numbers; as plain text 2.9 would be the
  // greater.
  EXPECT_EQ(s[0], (SoftwareStatus{"g", "2.9", "GIMP", "org.gimp.GIMP", true, false, std::nullopt, std::nullopt, "2.10"}));
  s = flatpak_zuordnen(katalog, {{"org.gimp.GIMP", "", false}});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].version, std::nullopt);
  EXPECT_EQ(s[0].update, std::nullopt);
  EXPECT_FALSE(s[0].hkcu);
  EXPECT_TRUE(flatpak_zuordnen(katalog, {{"org.gimp.gimp", "1", true}}).empty()) << "ids compare byte for byte";
}

}  // namespace
}  // namespace kv::software
