// Integration entries against the fake service: found by "Integ-Id", read
// with their blank rules, written back and read with keepassxc-cli.
#include <gtest/gtest.h>

#include "tresor/dienste_integ.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace kvtest {
namespace {

using namespace kv::tresor;

// Seeds a vault with two entries that share one "Integ-Id", then looks entries up, updates one,
// creates another and provokes refusals. The steps share the opened vault `u` and build on each
// other: the reads run on the seeded texts, both writes precede the export, and the closing
// no-change case relies on the entry that the second write created.
TEST(TresorDiensteInteg, ReadsByIdAndWritesOnlyWhatIsGiven) {
  std::string erster, zweiter;
  DienstTresor u([&](kdbx::Database& db) {
    auto& g = gruppe_in(db.root, "INTEGRATIONEN");
    erster = eintrag_in(g, {{"Title", "Nextcloud"}, {"Integ-Id", "nextcloud"}, {"Integ-Treiber", "form"},
                            {"Integ-Basis", "  https://cloud.lan  "}, {"UserName", "   "}, {"Password", "pw "},
                            {"Integ-Geheimnis", "{}"}, {"Notes", "notiz"}});
    // The same id a second time: lookup and write both take the first entry, and the export shows
    // this one without history or one-time key.
    zweiter = eintrag_in(g, {{"Title", "Doppelt"}, {"Integ-Id", "nextcloud"}, {"UserName", "zwei"}});
  });
  // Without the group (a root child of another name) nothing is found.
  u.z().db.root.groups[0].name = "Integrationen2";
  // The rename is made in the opened vault in memory. A missing group is a success with an empty
  // optional, not an error.
  auto nichts = integ_eintrag_lesen(u.h, "nextcloud");
  ASSERT_TRUE(nichts);
  EXPECT_FALSE(nichts->has_value());
  u.z().db.root.groups[0].name = "INTEGRATIONEN";

  auto z = integ_eintrag_lesen(u.h, "nextcloud");
  ASSERT_TRUE(z && z->has_value());
  // Blanks are treated per field: the base address is trimmed, a user name of three blanks counts
  // as absent, and the password keeps its trailing blank.
  EXPECT_EQ((*z)->basis.value_or("?"), "https://cloud.lan");
  EXPECT_FALSE((*z)->benutzer);
  EXPECT_EQ((*z)->passwort.value_or("?").str(), "pw ");
  EXPECT_EQ((*z)->geheimnis.value_or("?").str(), "{}");
  EXPECT_FALSE((*z)->otp);
  for (const char* anders : {"Nextcloud", "nextcloud ", ""}) {
    auto r = integ_eintrag_lesen(u.h, anders);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value()) << anders;
  }

  // Storing a one-time key keeps user name, password and secret.
  ASSERT_TRUE(integ_eintrag_schreiben(u.h, {.id = "nextcloud", .treiber = "form", .titel = "Nextcloud",
                                            .basis = "https://cloud.lan", .otp = kdbx::SecretString("otpauth://totp/x?secret=JBSWY3DP"),
                                            .zuletzt = 0}));
  ASSERT_TRUE(integ_eintrag_schreiben(u.h, {.id = "Nextcloud", .treiber = "oauth", .titel = " Neu ",
                                            .benutzer = " b ", .passwort = kdbx::SecretString(""),
                                            .geheimnis = kdbx::SecretString(" s "), .zuletzt = 1700000000}));
  auto kx = u.keepassxc();
  const KxEintrag& e = kx[erster];
  // Fields the write left out keep their text, so the user name is still three blanks, while the
  // given base address replaces the padded one. A last-used time of 0 is written as "0", not taken
  // as absent.
  const std::map<std::string, KxFeld> erwartet = {
      {"Title", {"Nextcloud", false}},         {"Integ-Id", {"nextcloud", false}},
      {"Integ-Treiber", {"form", false}},      {"Integ-Basis", {"https://cloud.lan", false}},
      {"UserName", {"   ", false}},            {"Password", {"pw ", true}},  // the vault protects every password
      {"Integ-Geheimnis", {"{}", false}},      {"otp", {"otpauth://totp/x?secret=JBSWY3DP", true}},
      {"Integ-Zuletzt", {"0", false}},         {"Notes", {"notiz", false}},
  };
  for (const auto& [name, feld] : erwartet) EXPECT_EQ(e.felder.at(name), feld) << name;
  // One item, because the second write went to another entry. It holds the state before the first
  // write, blanks included.
  ASSERT_EQ(e.historie.size(), 1u);
  EXPECT_EQ(e.historie[0].at("Integ-Basis").wert, "  https://cloud.lan  ");
  EXPECT_TRUE(kx[zweiter].historie.empty());
  EXPECT_EQ(kx[zweiter].wert("otp"), "<fehlt>");

  // An id that differs by case is another integration: a new entry, written unchanged.
  std::string neu;
  for (const auto& [id, k] : kx.eintraege)
    if (id != erster && id != zweiter) neu = id;
  ASSERT_FALSE(neu.empty());
  const std::map<std::string, KxFeld> neu_erwartet = {
      {"Title", {" Neu ", false}},      {"Integ-Id", {"Nextcloud", false}}, {"Integ-Treiber", {"oauth", false}},
      {"UserName", {" b ", false}},     {"Password", {"", true}},           {"Integ-Geheimnis", {" s ", true}},
      {"Integ-Zuletzt", {"1700000000", false}},
  };
  // The empty password was given, so the field exists. The secret is protected here, unlike the
  // one seeded as plain text above.
  for (const auto& [name, feld] : neu_erwartet) EXPECT_EQ(kx[neu].felder.at(name), feld) << name;
  EXPECT_EQ(kx[neu].gruppe, "INTEGRATIONEN");

  const std::string vorher = *u.server();
  // An id of blanks is refused like an empty one, and a missing driver gets the same text.
  struct Fall {
    IntegSchreiben s;
    std::string text;
  } faelle[] = {
      {{.id = " \t", .treiber = "form", .titel = "x"}, "Integration ohne Kennung."},
      {{.id = "x", .treiber = "", .titel = "x"}, "Integration ohne Kennung."},
      {{.id = "", .treiber = "form", .titel = "x"}, "Integration ohne Kennung."},
      // The same values again: nothing to write.
      {{.id = "Nextcloud", .treiber = "oauth", .titel = " Neu ", .zuletzt = 1700000000}, ""},
  };
  for (const auto& f : faelle) {
    auto r = integ_eintrag_schreiben(u.h, f.s);
    EXPECT_EQ(dienst_fehler(r), f.text) << f.s.id;
  }
  EXPECT_EQ(*u.server(), vorher);
  kv::sprache_einstellen("en");
  EXPECT_EQ(dienst_fehler(integ_eintrag_schreiben(u.h, faelle[0].s)), "Integration without id.");
}

}  // namespace
}  // namespace kvtest
