// Vault backups and the status against the fake service.
#include <gtest/gtest.h>

#include <fstream>

#include "basis/sprache.hpp"
#include "tresor/status.hpp"
#include "tresor_hilfen.hpp"

namespace kvtest {
namespace {

using namespace std::chrono;

// The hour defaults to noon and minutes and seconds are zero, so zeit(2026, 3, 12, 9) gives 12
// March 2026, 09:00:00 local time.
local_seconds zeit(int y, unsigned m, unsigned d, int h = 12) { return local_days{year{y} / m / d} + hours{h}; }

TEST(TresorSicherungen, WriterNamesUploadsPrunesAndSettlesWarnings) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  const kv::tresor::kdbx::Bytes bytes = {1, 2, 3};
  // One a day from 1 February to 12 March, and a foreign file.
  for (auto t = local_days{year{2026} / 2 / 1}; t <= local_days{year{2026} / 3 / 11}; t += days{1})
    u.fake.baum().datei(std::string(kSicherungsOrdner) + "/" + sicherung_dateiname(t + hours{9}, ""), "x");
  u.fake.baum().datei(std::string(kSicherungsOrdner) + "/notizen.txt", "x");

  // A notice with the warning sign is settled by a backup that succeeds; the plain text set
  // further down has to survive two successful backups.
  std::optional<std::string> hinweis = "⚠ früher";
  ASSERT_TRUE(tresor_sicherung_anlegen(*u.dienst, bytes, "", hinweis, zeit(2026, 3, 12, 9)));
  EXPECT_FALSE(hinweis);
  auto namen = u.sicherungen();
  // The loop made 39 files, 28 in February and 11 in March, and this backup is the fortieth.
  // Pruning drops the ten oldest, 1 to 10 February, so 11 February is the first that stays.
  EXPECT_EQ(namen.size(), 31u);  // 30 days and the foreign file
  EXPECT_EQ(namen.front(), "Korvane-Tresor-20260211-090000.kdbx");
  EXPECT_EQ(u.sicherung("Korvane-Tresor-20260312-090000.kdbx"), std::string("\1\2\3"));

  // The same second again moves on by a second instead of replacing.
  hinweis = "kein Warnhinweis";
  // The reason is part of the name, so the plain backup of 09:00:00 does not collide with this
  // one; only the second call with the same reason has to move to 09:00:01.
  ASSERT_TRUE(tresor_sicherung_anlegen(*u.dienst, bytes, "vor-ersetzen", hinweis, zeit(2026, 3, 12, 9)));
  ASSERT_TRUE(tresor_sicherung_anlegen(*u.dienst, bytes, "vor-ersetzen", hinweis, zeit(2026, 3, 12, 9)));
  EXPECT_EQ(hinweis, "kein Warnhinweis");
  for (const char* name : {"Korvane-Tresor-20260312-090000-vor-ersetzen.kdbx", "Korvane-Tresor-20260312-090001-vor-ersetzen.kdbx"})
    EXPECT_TRUE(u.sicherung(name)) << name;

  u.abmelden();
  EXPECT_FALSE(tresor_sicherung_anlegen(*u.dienst, bytes, "", hinweis, zeit(2026, 3, 13)));
  EXPECT_TRUE(hinweis && hinweis->starts_with("⚠ Sicherung fehlgeschlagen: ")) << hinweis.value_or("");
}

TEST(TresorSicherungen, ListAndLoad) {
  kv::sprache_einstellen("en");
  TresorUmgebung u;
  auto leer = sicherungen_auflisten(u.h);
  ASSERT_TRUE(leer);
  EXPECT_TRUE(leer->empty());  // no folder yet
  u.fake.baum().datei(std::string(kSicherungsOrdner) + "/Korvane-Tresor-20260101-080910-beschaedigt.kdbx", "alt");
  u.fake.baum().datei(std::string(kSicherungsOrdner) + "/Korvane-Tresor-20260301-235959.kdbx", "neuer");
  // A reason with a capital letter makes the name invalid, so this file is missing from the list
  // and cannot be loaded below.
  u.fake.baum().datei(std::string(kSicherungsOrdner) + "/Korvane-Tresor-20260101-080910-Gross.kdbx", "x");
  // None of these is a backup: other shapes, an impossible date, a folder.
  for (const char* name : {"notes.txt", "Korvane-Tresor-20240305-0708.kdbx", "Korvane-Tresor-20240305-070809-.kdbx",
                           "Korvane-Tresor-20241305-070809.kdbx"})
    u.fake.baum().datei(std::string(kSicherungsOrdner) + "/" + name, "x");
  u.fake.baum().ordner(std::string(kSicherungsOrdner) + "/Korvane-Tresor-20260401-080910.kdbx");
  auto liste = sicherungen_auflisten(u.h);
  ASSERT_TRUE(liste);
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const auto& e : *liste) j.push_back(sicherung_json(e));
  // Newest first, with the seconds dropped from the time and the size in bytes: 5 for "neuer" and
  // 3 for "alt". The date keeps its day.month.year form although the language is English.
  EXPECT_EQ(j.dump(), R"([{"name":"Korvane-Tresor-20260301-235959.kdbx","zeit":"01.03.2026 23:59","groesse":5,"anlass":""},)"
                      R"({"name":"Korvane-Tresor-20260101-080910-beschaedigt.kdbx","zeit":"01.01.2026 08:09","groesse":3,"anlass":"beschaedigt"}])");

  auto geladen = sicherung_finden(*u.dienst, "Korvane-Tresor-20260101-080910-beschaedigt.kdbx");
  ASSERT_TRUE(geladen);
  EXPECT_EQ(std::string(geladen->begin(), geladen->end()), "alt");
  const int vorher = u.dienst->anfragen;
  auto fremd = sicherung_finden(*u.dienst, "Korvane-Tresor-20260101-080910-Gross.kdbx");
  ASSERT_FALSE(fremd);
  EXPECT_EQ(fremd.error().text, "Unknown backup.");
  EXPECT_EQ(u.dienst->anfragen, vorher);
  auto fehlt = sicherung_finden(*u.dienst, "Korvane-Tresor-20260101-080911.kdbx");
  ASSERT_FALSE(fehlt);
  EXPECT_EQ(kv::api_fehler_code(fehlt.error()), "not_found");  // the service client's word for a 404

  // A vault in a local file has no backups on the server: the list is empty without a request, and
  // the one request counted below belongs to the lookup just before.
  u.h.ort = u.ordner.pfad() / "t.kdbx";
  EXPECT_TRUE(sicherungen_auflisten(u.h)->empty());
  EXPECT_EQ(u.dienst->anfragen, vorher + 1);
}

TEST(TresorStatus, LockedServerVaultOnlineOfflineAndWithUnsavedChanges) {
  TresorUmgebung u;
  // The server will hold the word "vault" instead of a real database, which the fake's check would
  // reject.
  u.dienst->pruefen = false;
  auto s = tresor_status_ermitteln(u.h);
  EXPECT_FALSE(s.exists || s.unklar || s.open || s.ungespeichert);
  EXPECT_EQ(s.path, "/Persoenlich/Passwörter/Korvane-Tresor.kdbx");
  EXPECT_EQ(s.ort, "server");

  u.fake.baum().datei(std::string(kServerOrdner) + "/" + std::string(kTresorName), "vault");
  fs::create_directories(u.ungespeichert().parent_path());
  std::ofstream(u.ungespeichert()) << "x";
  s = tresor_status_ermitteln(u.h);
  EXPECT_TRUE(s.exists && s.ungespeichert);
  EXPECT_FALSE(s.unklar);

  u.abmelden();
  // Offline the status cannot tell whether the vault exists, so it reports unklar instead of a
  // plain no; the path is still given.
  s = tresor_status_ermitteln(u.h);
  EXPECT_FALSE(s.exists);
  EXPECT_TRUE(s.unklar);
  EXPECT_EQ(s.path, "/Persoenlich/Passwörter/Korvane-Tresor.kdbx");

  // An open vault counts as existing even without a connection, and its own flags decide. A full
  // storage is reported only together with unsaved changes, so speicher_voll stays hidden until
  // ungespeichert is set.
  auto& z = u.oeffnen();
  z.ungespeichert = false;
  z.speicher_voll = true;
  s = tresor_status_ermitteln(u.h);
  EXPECT_TRUE(s.exists && s.open);
  EXPECT_FALSE(s.ungespeichert || s.speicher_voll || s.unklar);
  z.ungespeichert = true;
  EXPECT_TRUE(tresor_status_ermitteln(u.h).speicher_voll);
}

}  // namespace
}  // namespace kvtest
