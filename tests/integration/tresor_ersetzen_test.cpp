// Replacing the vault, changing its key and restoring a backup, against the
// fake service and keepassxc-cli.
#include <gtest/gtest.h>

#include <fstream>

#include "basis/sprache.hpp"
#include "tresor/ersetzen.hpp"
#include "tresor/speichern.hpp"
#include "tresor/wiederherstellen.hpp"
#include "tresor_hilfen.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;

// Empty text stands for success, so comparing with an expected message also fails when a call that
// should be refused goes through. Inside this unnamed namespace the template hides the overload
// for void results from tresor_hilfen.hpp, and it covers void as well.
template <class T>
std::string fehler(const std::expected<T, kv::ApiFehler>& r) {
  return r ? "" : r.error().text;
}

// Throws when the bytes do not open with the key. A call whose result is dropped is therefore a
// check of its own: GoogleTest reports the exception as a failure of the running test.
kdbx::Database oeffne(std::string_view bytes, const TresorSchluessel& s = schluessel()) {
  auto db = tresor_entschluesseln(kdbx::as_bytes(bytes), s);
  if (!db) throw std::runtime_error(db.error().fehler.text);
  return std::move(*db);
}

// Filters by the reason parsed out of each backup's file name. A name that does not parse is
// skipped, so stray files in the folder do not disturb the counts, and the order stays that of
// sicherungen().
std::vector<std::string> mit_anlass(TresorUmgebung& u, std::string_view anlass) {
  std::vector<std::string> out;
  for (auto& n : u.sicherungen())
    if (auto s = sicherung_name_lesen(n); s && s->anlass == anlass) out.push_back(n);
  return out;
}

TEST(TresorErsetzen, AKeepassxcFileOfFormat31BecomesTheVaultIn41) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  u.dienst->pruefen = false;  // each check would derive a 64 MiB key
  const fs::path datei = u.ordner.pfad() / "alt.kdbx";
  // Creating the database asks for the new password and its repetition, hence two lines on
  // standard input; adding an entry below unlocks once and needs one. The -t option sets a target
  // decryption time in milliseconds, so the file starts with key derivation settings of its own.
  auto made = kv::testing::run({"keepassxc-cli", "db-create", "-q", "-t", "100", "-p", datei.string()}, "drei\ndrei\n",
                               u.ordner.pfad());
  ASSERT_EQ(made.status, 0) << made.err;
  auto add = kv::testing::run({"keepassxc-cli", "add", "-q", "-u", "carol", datei.string(), "Shop"}, "drei\n",
                              u.ordner.pfad());
  ASSERT_EQ(add.status, 0) << add.err << add.out;

  // An open vault with unsaved changes, a server vault, an unsaved file of this device.
  u.oeffnen();
  ASSERT_TRUE(tresor_speichern(u.h));
  const std::string bisher = *u.server();
  // Added after the server bytes were taken and never saved. The backup compared with them further
  // down can then match only if it holds the server's bytes and not the database open in memory.
  eintrag_anlegen(u.z().db, "Nie gespeichert");
  fs::create_directories(u.ungespeichert().parent_path());
  // This text is no vault. It can arrive in the backups unchanged only if the waiting file is
  // copied as bytes, without being opened or merged.
  std::ofstream(u.ungespeichert()) << "wartende Änderungen";

  // One case per way the chosen file can fail: the password does not fit, the path does not exist,
  // the content is no KeePass file. The expected texts are searched as parts of the message, since
  // the last one continues with a detail after the colon.
  struct Fall {
    std::string local, master, fehler;
  } falsch[] = {
      {datei.string(), "falsch", "Master-Passwort oder Schlüsseldatei falsch."},
      {(u.ordner.pfad() / "fehlt.kdbx").string(), "drei", "No such file or directory"},
      {u.ungespeichert().string(), "drei", "Tresor kann nicht geöffnet werden: "},
  };
  for (const auto& f : falsch) {
    auto r = tresor_ersetzen(u.h, f.local, f.master, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find(f.fehler), std::string::npos) << r.error().text;
    ASSERT_TRUE(offen(u.h.zustand));  // untouched, still open
  }
  // The server side is an optional, so a vault that had vanished would fail here just like a
  // changed one.
  EXPECT_EQ(u.server(), bisher);

  auto r = tresor_ersetzen(u.h, datei.string(), "drei", std::nullopt);
  ASSERT_TRUE(r) << fehler(r);
  EXPECT_TRUE(r->open);
  EXPECT_EQ(r->entries, 1u);
  // The new vault keeps the password of the imported file; the key of the vault that was open
  // before no longer matters.
  auto server = oeffne(*u.server(), schluessel("drei"));
  // Version and key derivation must be the vault's own and not those of the imported file. The
  // memory is counted in bytes: 64 * 1024 * 1024 = 67108864.
  EXPECT_EQ(server.settings.version, (kdbx::FormatVersion{4, 1}));
  EXPECT_EQ(server.settings.kdf.kind, kdbx::KdfKind::argon2id);
  EXPECT_EQ(server.settings.kdf.memory, 64u * 1024 * 1024);
  EXPECT_EQ(server.settings.kdf.iterations, 10u);
  EXPECT_EQ(server.settings.kdf.parallelism, 2u);
  // Compared as a whole, not searched: a title left over from the old vault would show that the
  // two were merged instead of replaced.
  EXPECT_EQ(titel_von(server), "Shop;");
  keepassxc_oeffnet(u.lokal(), u.ordner.pfad(), "drei");
  auto vorher = mit_anlass(u, "vor-ersetzen");
  ASSERT_EQ(vorher.size(), 1u);
  EXPECT_EQ(u.sicherung(vorher[0]), bisher);
  auto wartend = mit_anlass(u, "ungespeichert");
  ASSERT_EQ(wartend.size(), 1u);
  EXPECT_EQ(u.sicherung(wartend[0]), "wartende Änderungen");
  // The waiting changes belong to the old vault. Left in place, they would be looked at again on
  // the next unlock, now against the new one.
  EXPECT_FALSE(fs::exists(u.ungespeichert()));

  // A path in the holder makes a local file the current vault, and replacing is refused for it
  // even though file and password are the ones that just worked.
  u.h.ort = datei;
  EXPECT_EQ(fehler(tresor_ersetzen(u.h, datei.string(), "drei", std::nullopt)), "Nur für den Tresor im persönlichen Bereich.");
}

TEST(TresorErsetzen, ABackupFailureLeavesTheVaultLockedAndReplacesNothing) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  u.oeffnen();
  ASSERT_TRUE(tresor_speichern(u.h));
  const std::string bisher = *u.server();
  const fs::path datei = u.ordner.pfad() / "neu.kdbx";
  kdbx::Database neu = kdbx::test::sample_database();
  eintrag_anlegen(neu, "Neu");
  // Encrypted with the default key, so the file opens with the password given below and the
  // failure can come only from a later step.
  kv::datei::atomar_schreiben(datei, kdbx::as_text(*tresor_serialisieren(neu, schluessel())));

  // A plain file under the folder's name keeps the service from storing anything in it, which
  // makes the backup step fail.
  u.fake.baum().datei(std::string(kSicherungsOrdner), "kein Ordner");
  auto r = tresor_ersetzen(u.h, datei.string(), "Master Passwort 1", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Der bisherige Tresor konnte nicht gesichert werden – nichts ersetzt. ("))
      << r.error().text;
  // Unlike a file that does not open, which leaves the vault open, a failure at this stage comes
  // after the old vault was closed. The user has to unlock again, but the server copy is still the
  // old one.
  EXPECT_FALSE(offen(u.h.zustand));
  EXPECT_EQ(u.server(), bisher);

  // The new vault's upload fails after the backup: this device's unsaved
  // changes for the old vault stay where they are.
  u.fake.baum().entfernen(std::string(kSicherungsOrdner));
  fs::create_directories(u.ungespeichert().parent_path());
  std::ofstream(u.ungespeichert()) << "wartende Änderungen";
  // One upload is let through, the backup of the old vault; the next one, the new vault, gets the
  // 500.
  u.fake.stoerung("/api/v2/user/files/upload", {.status = 500, .koerper = "{}", .auslassen = 1});
  r = tresor_ersetzen(u.h, datei.string(), "Master Passwort 1", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(u.server(), bisher);
  EXPECT_EQ(kv::datei::lesen(u.ungespeichert()).value_or(""), "wartende Änderungen");
  // The waiting file may move to the backups only once the new vault is on the server. An entry
  // here would mean it was moved too early.
  EXPECT_TRUE(mit_anlass(u, "ungespeichert").empty());
}

TEST(TresorSchluesselAendern, AllThreeKeyFileModesAndTheirRefusals) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  const fs::path k1 = u.ordner.pfad() / "eins.key", k2 = u.ordner.pfad() / "zwei.key";
  std::ofstream(k1) << "erste Schluesseldatei";
  std::ofstream(k2) << "zweite Schluesseldatei";
  u.oeffnen();
  ASSERT_TRUE(tresor_speichern(u.h));
  const std::string pw = "Master Passwort 1";

  // An absent keyfile mode keeps the current key file, "neu" takes the one named in keyfile_neu,
  // and an empty new password keeps the old password. The fourth row has a wrong old password and
  // still expects "nothing changed", which fixes the order: the new key is compared with the
  // current one before the old password is checked.
  struct Fall {
    std::string alt, neu;
    std::optional<std::string> keyfile, keyfile_neu;
    std::string fehler;
  } abgelehnt[] = {
      {pw, "", "neu", std::nullopt, "Bitte die neue Schlüsseldatei wählen."},
      {pw, "", "neu", "  ", "Bitte die neue Schlüsseldatei wählen."},
      {pw, pw, std::nullopt, std::nullopt, "Es wurde nichts geändert."},
      {"falsch", pw, std::nullopt, std::nullopt, "Es wurde nichts geändert."},
      {pw, "kurz", std::nullopt, std::nullopt, "Das Master-Passwort muss mindestens 10 Zeichen haben."},
      {"falsch", "Ganz neues Passwort", std::nullopt, std::nullopt, "Das bisherige Master-Passwort stimmt nicht."},
  };
  const int anfragen = u.dienst->anfragen;
  for (const auto& f : abgelehnt) {
    EXPECT_EQ(fehler(tresor_schluessel_aendern(u.h, f.alt, f.neu, f.keyfile, f.keyfile_neu)), f.fehler);
  }
  EXPECT_EQ(u.dienst->anfragen, anfragen);  // not even a backup

  // Add a key file, change it, remove it, each proven by the server vault.
  struct Schritt {
    // The rows build on each other: each one starts from the key the row before it left, so they
    // cannot be reordered or run singly.
    std::string alt, neu;
    std::optional<std::string> keyfile, keyfile_neu;
    // The complete key expected after the step, including the part it did not touch. The second
    // row changes just the password, so k1 must still be needed.
    std::string master;
    std::optional<fs::path> datei;
  } schritte[] = {
      {pw, "", "neu", k1.string(), pw, k1},
      {pw, "Zweites Passwort", std::nullopt, std::nullopt, "Zweites Passwort", k1},
      {"Zweites Passwort", "", "neu", k2.string(), "Zweites Passwort", k2},
      {"Zweites Passwort", "", "entfernen", std::nullopt, "Zweites Passwort", std::nullopt},
  };
  for (const auto& s : schritte) {
    SCOPED_TRACE(s.master + " " + s.keyfile.value_or("-"));
    u.dienst->pruefen = false;  // the server vault changes its key
    auto r = tresor_schluessel_aendern(u.h, s.alt, s.neu, s.keyfile, s.keyfile_neu);
    ASSERT_TRUE(r) << fehler(r);
    EXPECT_EQ(r->mit_schluesseldatei, s.datei.has_value());
    TresorSchluessel erwartet = schluessel(s.master);
    if (s.datei) erwartet.keyfile = kv::tresor::schluesseldatei_lesen(s.datei->string()).value();
    // Both copies must have moved to the new key. If the local one stayed behind, it could not be
    // opened offline with the password now in force.
    oeffne(*u.server(), erwartet);
    oeffne(kv::datei::lesen(u.lokal()).value(), erwartet);
  }
  // One backup for each of the four steps; the refused attempts above added none.
  EXPECT_EQ(mit_anlass(u, "vor-kennwortwechsel").size(), 4u);

  // A key file only: removing it leaves no key.
  u.z().schluessel = schluessel("");
  u.z().schluessel.keyfile = kv::tresor::schluesseldatei_lesen(k1.string()).value();
  // With no password set and none given, dropping the key file would encrypt the vault with an
  // empty key. The refusal uses the text for a password that is too short.
  EXPECT_EQ(fehler(tresor_schluessel_aendern(u.h, "", "", "entfernen", std::nullopt)),
            "Das Master-Passwort muss mindestens 10 Zeichen haben.");
}

TEST(TresorSchluesselAendern, AFailedSaveWithTheNewKeyKeepsTheOldOne) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  u.oeffnen();
  ASSERT_TRUE(tresor_speichern(u.h));
  u.dienst->pruefen = false;
  // The backup folder cannot be written: nothing changes.
  u.fake.baum().datei(std::string(kSicherungsOrdner), "kein Ordner");
  EXPECT_EQ(fehler(tresor_schluessel_aendern(u.h, "Master Passwort 1", "Neues Passwort", std::nullopt, std::nullopt)),
            "Sicherung vor dem Wechsel fehlgeschlagen – Master-Passwort nicht geändert.");
  EXPECT_EQ(u.z().schluessel.master.view(), "Master Passwort 1");
  // Removes the blocking file, so the second half gets past the backup and fails at a later step.
  ASSERT_TRUE(u.dienst->loeschen(kServerOrdner, "Sicherungen"));

  // The upload with the new key fails: the save with the old key and the
  // backup before the change pass.
  u.fake.stoerung("/api/v2/user/files/upload", {.status = 500, .koerper = "{}", .auslassen = 2});
  auto r = tresor_schluessel_aendern(u.h, "Master Passwort 1", "Neues Passwort", std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Master-Passwort nicht geändert – es gilt weiter das bisherige. (")) << r.error().text;
  // The key in memory has to go back as well. Otherwise the next save would encrypt with a
  // password the user was just told is not in force.
  EXPECT_EQ(u.z().schluessel.master.view(), "Master Passwort 1");
  // The save with the old key already put everything on the server, so the failed attempt leaves
  // nothing pending, neither as a flag nor as a file.
  EXPECT_FALSE(u.z().ungespeichert);
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
  oeffne(*u.server());
}

// A local-file vault changes its key without the service: the file opens
// with the new key, its ".kdbx.bak" with the old one.
TEST(TresorSchluesselAendern, ALocalFileVaultChangesItsKeyWithoutTheService) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  const fs::path datei = u.ordner.pfad() / "Eigen.kdbx";
  u.h.ort = datei;
  // This fills the holder without writing Eigen.kdbx. The file first appears during the key
  // change, and the backup beside it can open with the old key only because a save with that key
  // comes before the one with the new key.
  u.oeffnen();
  eintrag_anlegen(u.z().db, "Eigener Eintrag");
  auto r = tresor_schluessel_aendern(u.h, "Master Passwort 1", "Neues Passwort 12", std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << fehler(r);
  EXPECT_EQ(r->ort, "lokal");
  EXPECT_EQ(u.z().schluessel.master.view(), "Neues Passwort 12");
  EXPECT_NE(titel_von(oeffne(kv::datei::lesen(datei).value(), schluessel("Neues Passwort 12"))).find("Eigener Eintrag;"),
            std::string::npos);
  fs::path bak = datei;
  // The old extension is swapped for a double one: Eigen.kdbx becomes Eigen.kdbx.bak.
  bak.replace_extension("kdbx.bak");
  oeffne(kv::datei::lesen(bak).value());
  keepassxc_oeffnet(datei, u.ordner.pfad(), "Neues Passwort 12");
  EXPECT_EQ(u.dienst->anfragen, 0);
  EXPECT_TRUE(u.sicherungen().empty());
  EXPECT_FALSE(fs::exists(u.lokal()));

}

TEST(TresorWiederherstellen, OpenAndLockedByteIdentical) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  u.oeffnen();
  eintrag_anlegen(u.z().db, "Erster Stand");
  ASSERT_TRUE(tresor_speichern(u.h));
  const auto erster = *u.server();
  // Dated one hour back, so the name differs from those of backups made while the test runs. The
  // empty reason keeps it out of the counts below.
  const std::string name = sicherung_dateiname(lokal_jetzt() - std::chrono::hours(1), "");
  ASSERT_TRUE(u.dienst->hochladen(kSicherungsOrdner, name, kdbx::as_bytes(erster)));
  eintrag_anlegen(u.z().db, "Zweiter Stand");
  ASSERT_TRUE(tresor_speichern(u.h));

  // Open: no password needed, a password sent along is ignored.
  auto r = tresor_sicherung_einsetzen(u.h, name, "irgendwas", std::nullopt);
  ASSERT_TRUE(r) << fehler(r);
  // Equality of bytes shows the backup is put in place as it is. Encrypting it anew would give
  // other bytes even for the same entries, since KDBX draws fresh random seeds on each write.
  EXPECT_EQ(u.server(), erster);
  EXPECT_EQ(kv::datei::lesen(u.lokal()).value(), erster);
  EXPECT_EQ(titel_von(u.z().db).find("Zweiter"), std::string::npos);
  ASSERT_EQ(mit_anlass(u, "vor-wiederherstellen").size(), 1u);
  // The state that was replaced is itself kept, so a restore can be undone.
  EXPECT_NE(titel_von(oeffne(*u.sicherung(mit_anlass(u, "vor-wiederherstellen")[0]))).find("Zweiter Stand"),
            std::string::npos);
  EXPECT_TRUE(u.z().sicherung_tag);

  // Locked: the key is needed and must fit.
  u.h.zustand = TresorGesperrt{};
  // No password at all asks for one, while an empty password without a key file, tested below,
  // counts as given but unusable and gets a different text.
  EXPECT_EQ(fehler(tresor_sicherung_einsetzen(u.h, name, std::nullopt, std::nullopt)), "Bitte Master-Passwort angeben.");
  EXPECT_EQ(fehler(tresor_sicherung_einsetzen(u.h, name, "falsch", std::nullopt)),
            "Diese Sicherung lässt sich mit dem aktuellen Schlüssel nicht öffnen (älteres Master-Passwort?).");
  EXPECT_EQ(fehler(tresor_sicherung_einsetzen(u.h, name, "", std::nullopt)),
            "Bitte Master-Passwort und/oder Schlüsseldatei angeben.");
  EXPECT_EQ(fehler(tresor_sicherung_einsetzen(u.h, "Korvane-Tresor-1.kdbx", "x", std::nullopt)), "Unbekannte Sicherung.");
  EXPECT_FALSE(offen(u.h.zustand));
  r = tresor_sicherung_einsetzen(u.h, name, "Master Passwort 1", std::nullopt);
  ASSERT_TRUE(r) << fehler(r);
  EXPECT_TRUE(r->open);
  EXPECT_EQ(u.server(), erster);

  // The current vault cannot be fetched (not a missing one): nothing is restored.
  const auto server_jetzt = u.server();
  const auto vor_wiederherstellen = mit_anlass(u, "vor-wiederherstellen").size();
  // The first listing passes and the later ones fail, which hits the fetch of the current vault.
  // The fault is lifted right after the call so that the next restore reaches the service again.
  u.fake.stoerung("/api/v2/user/files", {.status = 500, .koerper = "{}", .anzahl = -1, .auslassen = 1});
  auto abgebrochen = tresor_sicherung_einsetzen(u.h, name, std::nullopt, std::nullopt);
  u.fake.stoerungen_leeren("/api/v2/user/files");
  ASSERT_FALSE(abgebrochen);
  EXPECT_TRUE(abgebrochen.error().text.starts_with(
      "Der bisherige Stand ist nicht abrufbar – Wiederherstellen abgebrochen. ("))
      << abgebrochen.error().text;
  EXPECT_EQ(u.server(), server_jetzt);
  EXPECT_EQ(mit_anlass(u, "vor-wiederherstellen").size(), vor_wiederherstellen);

  // A backup that cannot be written (the storage is full) cancels the restore.
  u.fake.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.beschreibung = "perso_quota=1"; });
  const auto server_vorher = u.server();
  EXPECT_EQ(fehler(tresor_sicherung_einsetzen(u.h, name, std::nullopt, std::nullopt)),
            "Der bisherige Stand konnte nicht gesichert werden – Wiederherstellen abgebrochen.");
  EXPECT_EQ(u.server(), server_vorher);

  u.h.ort = u.ordner.pfad() / "t.kdbx";
  const int anfragen = u.dienst->anfragen;
  // Refused before any request goes out, as the unchanged counter below shows.
  EXPECT_EQ(fehler(tresor_sicherung_einsetzen(u.h, name, std::nullopt, std::nullopt)),
            "Nur für den Tresor im persönlichen Bereich.");
  EXPECT_EQ(u.dienst->anfragen, anfragen);
}

}  // namespace
}  // namespace kvtest
