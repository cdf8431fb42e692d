// The run of a registry job against the fake service's download files over
// HTTPS: resume of a part file, checksum, final name and meta file.
#include <gtest/gtest.h>

#include "fake_dienst.hpp"
#include "lader/laden.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::lader {
namespace {

namespace fs = std::filesystem;

TEST(LaderLauf, ResumesChecksRenamesAndWritesTheMetaFile) {
  kv::testing::TempOrdner o;
  kvfake::FakeDienst dienst(o.pfad() / "dienst");
  const std::string inhalt(300000, 'k');
  dienst.client_datei("p.exe", inhalt);
  http::ClientKonfig k;
  k.ca_datei = dienst.zertifikate().ca.string();
  Lader l(nullptr, "software-fortschritt", *http::Client::bauen(k));
  LadeAuftrag a;
  a.job_id = "prog";
  a.url = dienst.basis() + "/client/p.exe";
  a.datei = "p.exe";
  a.ordner = o.pfad();
  a.groesse = inhalt.size();
  a.identitaet = {"prog", "Programm", "1.0"};
  a.pruefsumme = "00";
  ASSERT_TRUE(datei::atomar_schreiben(o.pfad() / "p.exe.part", inhalt.substr(0, 1000)));
  auto abbruch = auftrag_anlegen(l, LadeStatus{.id = "prog"});
  auto falsch = laden_software(l, a, *abbruch);
  ASSERT_FALSE(falsch);
  EXPECT_TRUE(falsch.error().text.starts_with("Prüfsumme stimmt nicht")) << falsch.error().text;
  EXPECT_FALSE(fs::exists(o.pfad() / "p.exe.part"));

  ASSERT_TRUE(datei::atomar_schreiben(o.pfad() / "quelle", inhalt));
  a.pruefsumme = *pruefsumme_bilden(o.pfad() / "quelle", "sha256", [](std::uint64_t) {});
  ASSERT_TRUE(datei::atomar_schreiben(o.pfad() / "p.exe.part", inhalt.substr(0, 1000)));
  auto pfad = laden_software(l, a, *abbruch);
  ASSERT_TRUE(pfad) << api_fehler_text(pfad.error());
  EXPECT_EQ(*datei::lesen(*pfad), inhalt);
  auto meta = nlohmann::ordered_json::parse(*datei::lesen(o.pfad() / "p.exe.korvane.json"));
  std::vector<std::string> schluessel;
  for (auto& [key, v] : meta.items()) schluessel.push_back(key);
  EXPECT_EQ(schluessel, (std::vector<std::string>{"datei", "pfad", "groesse", "id", "name", "version", "sha256",
                                                  "geprueft", "hinweis"}));
  EXPECT_EQ(meta["groesse"], inhalt.size());
  EXPECT_EQ(meta["hinweis"], "Prüfsumme aus dem Hersteller-Manifest bestätigt");
  EXPECT_EQ(auftraege_liste(l)[0].zustand, "pruefen");
  // The resumed request asked for the rest only.
  bool bereich = false;
  for (const auto& m : dienst.mitschnitt())
    if (m.pfad == "/client/p.exe" && m.kopf.count("range") && m.kopf.find("range")->second == "bytes=1000-") bereich = true;
  EXPECT_TRUE(bereich);
}

}  // namespace
}  // namespace kv::lader
