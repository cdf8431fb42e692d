// The integration catalogue in the running program: a partner origin moved
// by the test setting to an http address costs that manifest alone, with
// one line on standard error.
#include <gtest/gtest.h>

#include "dienst_hilfen.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

TEST(IntegKatalog, AnHttpPartnerOriginIsLeftOutWithOneProblemLine) {
  Umfeld u(false);
  u.umgebung.emplace_back("KORVANE_TOLVARIN_BASIS", "http://x.example");
  const auto fehler_datei = u.ordner.pfad() / "stderr.txt";
  std::string fehler;
  {
    // Standard error into a file, standard input and output on the shell's pipes.
    Shell sh({"sh", "-c", "exec \"$@\" 2>\"$0\"", fehler_datei.string()}, u.ordner.pfad() / "daten", u.umgebung);
    ASSERT_TRUE(sh.rufen("tresor_ort", {{"pfad", (u.ordner.pfad() / "tresor.kdbx").string()}}).contains("ok"));
    auto angelegt = sh.rufen("tresor_create", {{"master", "Master Passwort 1"}, {"keyfile", nullptr}});
    ASSERT_TRUE(angelegt.contains("ok")) << angelegt.dump();
    auto liste = sh.rufen("integ_liste");
    ASSERT_TRUE(liste.contains("ok") && liste["ok"].is_array()) << liste.dump();
    EXPECT_EQ(liste["ok"].size(), 94u);
    for (const auto& zeile : liste["ok"]) EXPECT_NE(zeile.value("id", ""), "tolvarin");
    EXPECT_EQ(liste["ok"][0].value("id", ""), "nextcloud");
    // The catalogue is built once: a second list writes nothing more.
    EXPECT_EQ(sh.rufen("integ_liste")["ok"].size(), 94u);
    EXPECT_EQ(sh.beenden(), 0);
  }
  fehler = kv::datei::lesen(fehler_datei).value_or("");
  EXPECT_NE(fehler.find("Integrationen: Ursprung muss https sein: http://x.example\n"), std::string::npos) << fehler;
  std::size_t zeilen = 0;
  for (std::size_t p = 0; (p = fehler.find("Integrationen: ", p)) != std::string::npos; ++p) ++zeilen;
  EXPECT_EQ(zeilen, 1u) << fehler;
}

}  // namespace
}  // namespace kvtest
