/*
 * Pins down the JSON records by exact text, so a changed key order or spacing fails even where
 * reading back would still work. The read tests cover defaults, the array form and the inputs that
 * must be refused. The last test moves the system root into a temporary folder and checks the
 * paths and the replacement of status.json there.
 */
#include "systemsicherung_win/datensaetze.hpp"

#include <gtest/gtest.h>

#include "systemsicherung_win/ordner.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::systemsicherung_win {
namespace {

TEST(HelferDatensaetze, WrittenCompactWithEveryKeyInOrderAndNullWhereAbsent) {
  // The quote inside the password shows that values are escaped.
  EXPECT_EQ(geheim_json({"pc-1", "pw\"x", "S-1-5-21"}), R"({"geraet":"pc-1","passwort":"pw\"x","sid":"S-1-5-21"})");
  Auftrag a{"id1", "loeschen", "rest:http://a:b@127.0.0.1:1/x/", {7, 4, 12}, "abcdef12"};
  EXPECT_EQ(auftrag_json(a), R"({"id":"id1","aktion":"loeschen","repo":"rest:http://a:b@127.0.0.1:1/x/","behalten":[7,4,12],"stand":"abcdef12"})");
  a.stand.reset();
  // The tail compared has 13 characters, the length of "stand":null with its closing brace.
  EXPECT_EQ(auftrag_json(a).substr(auftrag_json(a).size() - 13), R"("stand":null})");
  // The negative time needs a signed field, and the ellipsis must come out as UTF-8 rather than as
  // an escape.
  HelferStatus s{"i", "laeuft", "Schritt …", 5, 9, -3, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(helfer_status_json(s),
            R"({"id":"i","zustand":"laeuft","schritt":"Schritt …","fertig":5,"gesamt":9,"zeit":-3,"meldung":null,"ergebnis":null,"neu":null})");
  s.meldung = "m";
  s.ergebnis = "[]";
  // 2^64 - 1, the largest value of the field; a detour through a signed or floating-point number
  // would alter it.
  s.neu = 18446744073709551615ull;
  EXPECT_EQ(helfer_status_json(s), R"({"id":"i","zustand":"laeuft","schritt":"Schritt …","fertig":5,"gesamt":9,"zeit":-3,"meldung":"m","ergebnis":"[]","neu":18446744073709551615})");
  EXPECT_EQ(eingerichtet_schreiben({"pc", "1"}), R"({"geraet":"pc","version":"1"})");
  // Each reads back as written.
  EXPECT_EQ(helfer_status_lesen(helfer_status_json(s)).value(), s);
  a.stand = "ff";
  EXPECT_EQ(auftrag_lesen(auftrag_json(a)).value(), a);
}

TEST(HelferDatensaetze, AuftragIsReadTolerantly) {
  // Only one known key: the rest take their defaults and the foreign key is ignored.
  auto nur_aktion = auftrag_lesen(R"({"aktion":"sichern","fremd":[1]})");
  ASSERT_TRUE(nur_aktion) << nur_aktion.error();
  EXPECT_EQ(*nur_aktion, (Auftrag{"", "sichern", "", {0, 0, 0}, std::nullopt}));
  auto liste = auftrag_lesen(R"(["i","loeschen","r",[1,2,3],"ab"])");
  ASSERT_TRUE(liste) << liste.error();
  EXPECT_EQ(*liste, (Auftrag{"i", "loeschen", "r", {1, 2, 3}, "ab"}));
  EXPECT_EQ(auftrag_lesen(R"({"stand":null})").value().stand, std::nullopt);
  // Refused lists have two or four entries, or one outside uint32: -3, 3.5 and 4294967296, which
  // is 2^32 and so one too large. The others are wrong types, a repeated key, broken JSON and a
  // bare string.
  for (const char* schlecht : {R"({"behalten":[1,2]})", R"({"behalten":[1,2,3,4]})", R"({"behalten":[1,2,-3]})",
                               R"({"behalten":[1,2,4294967296]})", R"({"behalten":[1,2,3.5]})", R"({"aktion":1})",
                               R"({"aktion":"a","aktion":"b"})", "nicht json", R"("sichern")", R"({"stand":5})"})
    EXPECT_FALSE(auftrag_lesen(schlecht)) << schlecht;
}

TEST(HelferDatensaetze, StatusGeheimAndEingerichtetReadRules) {
  auto ohne_zeit = helfer_status_lesen(R"({"zustand":"fertig","id":"x","unbekannt":true})");
  ASSERT_TRUE(ohne_zeit);
  EXPECT_EQ(ohne_zeit->zeit, 0);
  EXPECT_EQ(ohne_zeit->zustand, "fertig");
  EXPECT_EQ(ohne_zeit->neu, std::nullopt);
  // Seven of the nine values: a shorter array is accepted, and the fields at its end keep their
  // defaults.
  EXPECT_EQ(helfer_status_lesen(R"(["i","fehler","",1,2,3,"m"])").value().meldung, "m");
  for (const char* schlecht : {R"({"zustand":"a","zustand":"b"})", R"({"fertig":-1})", R"({"zeit":"1"})", "[1"})
    EXPECT_FALSE(helfer_status_lesen(schlecht)) << schlecht;

  auto g = helfer_geheim_lesen(R"({"sid":"s","passwort":"p","geraet":"g","vierter":1})");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->geraet, "g");
  EXPECT_EQ(g->passwort, "p");
  // Unlike the other records, this one has no defaults and no array form, so a missing sid and a
  // plain list both fail.
  for (const char* schlecht : {R"({"geraet":"g","passwort":"p"})", R"({"geraet":"g","passwort":"p","sid":1})",
                               R"({"geraet":"g","geraet":"h","passwort":"p","sid":"s"})", R"(["g","p","s"])"})
    EXPECT_FALSE(helfer_geheim_lesen(schlecht)) << schlecht;

  EXPECT_EQ(eingerichtet_lesen(R"(["pc","1"])").value(), (Eingerichtet{"pc", "1"}));
  // The empty version shows that the reader does not fall back on the struct's own "1".
  EXPECT_EQ(eingerichtet_lesen(R"({"x":1})").value(), (Eingerichtet{"", ""}));
  EXPECT_FALSE(eingerichtet_lesen(R"({"geraet":"pc","version":1})"));
}

TEST(HelferDatensaetze, DeviceNameRule) {
  // Exactly the longest name allowed; one more letter below makes 41 and is refused.
  const std::string vierzig(40, 'a');
  for (std::string gut : {std::string("a"), vierzig, std::string("pc-1_b.2"), std::string("9")})
    EXPECT_TRUE(geraetename_pruefen(gut)) << gut;
  for (std::string schlecht : {std::string(""), std::string(".pc"), std::string("Pc"), std::string("p c"), std::string("p/c"),
                               std::string("pä"), vierzig + "a"})
    EXPECT_FALSE(geraetename_pruefen(schlecht)) << schlecht;
}

TEST(HelferDatensaetze, InstallFolderAndStatusFile) {
  testing::TempOrdner w;
  // Has to be set before the path functions are called, since they are expected to answer below
  // the temporary folder.
  testing::Umgebung wurzel("KORVANE_SYSTEMWURZEL", w.pfad().string());
  EXPECT_EQ(helfer_installationsordner(), w.pfad() / "opt/korvane-systemsicherung");
  EXPECT_EQ(helfer_auftragsordner(), w.pfad() / "opt/korvane-systemsicherung/daten/auftrag");
  EXPECT_EQ(helfer_ausgabeordner(), w.pfad() / "opt/korvane-systemsicherung/daten/ausgabe");
  HelferStatus s{"i", "laeuft", "", 0, 0, 1, std::nullopt, std::nullopt, std::nullopt};
  helfer_status_schreiben(s);  // no output folder yet: dropped
  EXPECT_FALSE(fs::exists(helfer_ausgabeordner() / "status.json"));
  fs::create_directories(helfer_ausgabeordner());
  helfer_status_schreiben(s);
  EXPECT_EQ(datei::lesen(helfer_ausgabeordner() / "status.json").value(), helfer_status_json(s));
  // The temporary name is gone because it was renamed, not copied.
  EXPECT_FALSE(fs::exists(helfer_ausgabeordner() / "status.tmp"));
}

}  // namespace
}  // namespace kv::systemsicherung_win
