// The vault's save core against the fake service: every request leaves a
// whole vault on the server, foreign changes are backed up and merged, and
// every failure keeps the state in "ungespeichert.kdbx".
#include <gtest/gtest.h>

#include <fstream>

#include "basis/sprache.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/kdbx/uuid.hpp"
#include "tresor/sicherheitsstopp.hpp"
#include "tresor/speichern.hpp"
#include "tresor_hilfen.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;

// Decrypts vault bytes as a test finds them on the server or on disk. A failure throws with the
// reader's message, so the test ends there with the cause instead of going on with an empty
// result.
kdbx::Database entschluesselt(std::string_view bytes, const TresorSchluessel& s = schluessel()) {
  auto db = tresor_entschluesseln(kdbx::as_bytes(bytes), s);
  if (!db) throw std::runtime_error(db.error().fehler.text);
  return std::move(*db);
}


TEST(TresorSpeichern, LockedAndReadOnlyVaultsAreRefusedBeforeAnything) {
  TresorUmgebung u;
  for (const char* sprache : {"de", "en"}) {
    kv::sprache_einstellen(sprache);
    auto r = tresor_speichern(u.h);
    ASSERT_FALSE(r);
    EXPECT_EQ(kv::fehler_json(r.error()).dump(), R"({"code":"other","message":"Tresor ist gesperrt."})");
  }
  kv::sprache_einstellen("de");
  u.oeffnen().nur_lesen = true;
  // Read-only is checked for the server vault, where ort is empty, as well as for a vault in a
  // local file. Neither may cause a request, a file or the unsaved flag.
  for (std::optional<fs::path> ort : {std::optional<fs::path>{}, std::optional(u.ordner.pfad() / "t.kdbx")}) {
    u.h.ort = ort;
    EXPECT_EQ(fehler(tresor_speichern(u.h)), "Offline geöffnet – nur lesen.");
  }
  EXPECT_EQ(u.dienst->anfragen, 0);
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
  EXPECT_FALSE(fs::exists(u.ordner.pfad() / "t.kdbx"));
  EXPECT_FALSE(u.z().ungespeichert);
}

TEST(TresorSpeichern, FirstSaveCreatesTheVaultAndAnUnchangedServerIsNotDownloaded) {
  TresorUmgebung u;
  u.oeffnen();
  // The text after << is evaluated only when the assertion fails; it then runs a second save just
  // to get the message.
  ASSERT_TRUE(tresor_speichern(u.h)) << fehler(tresor_speichern(u.h));
  auto server = u.server();
  ASSERT_TRUE(server);
  keepassxc_oeffnet_bytes(*server, u.ordner.pfad());
  keepassxc_oeffnet(u.lokal(), u.ordner.pfad());
  EXPECT_EQ(kv::datei::lesen(u.lokal()).value(), *server);
  EXPECT_EQ(fs::status(u.lokal()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The save records what the server says about the stored file. The next save compares this with
  // the server and skips the download when nothing differs, which ladungen staying 0 shows below.
  ASSERT_TRUE(u.z().server_info);
  EXPECT_EQ(u.z().server_info->size, server->size());

  eintrag_anlegen(u.z().db, "Neu");
  ASSERT_TRUE(tresor_speichern(u.h));
  EXPECT_EQ(u.dienst->ladungen, 0);
  EXPECT_TRUE(u.sicherungen().empty());  // no local copy before the day's first save, no merge
  EXPECT_EQ(titel_von(entschluesselt(*u.server())), titel_von(u.z().db));
  EXPECT_EQ(u.server(kTresorNeuName), std::nullopt);
}

TEST(TresorSpeichern, TheFirstSaveOfADayBacksUpTheLocalCopyOnceIfItOpens) {
  TresorUmgebung u;
  u.oeffnen();
  ASSERT_TRUE(tresor_speichern(u.h));
  // A local copy that does not open is no backup; the day is decided all the same.
  const std::string gut = kv::datei::lesen(u.lokal()).value();
  // Half a file cannot be decrypted. The save must notice that, upload no backup, and still set
  // sicherung_tag so that the question is not asked again that day.
  ASSERT_TRUE(kv::datei::atomar_schreiben(u.lokal(), gut.substr(0, gut.size() / 2)));
  u.z().sicherung_tag.reset();
  ASSERT_TRUE(tresor_speichern(u.h));
  EXPECT_TRUE(u.sicherungen().empty());
  EXPECT_TRUE(u.z().sicherung_tag);

  // The save above has replaced the damaged copy with one that opens. These bytes are what the
  // next backup must contain: the state before "Heute", not the one being saved.
  const std::string gestern = kv::datei::lesen(u.lokal()).value();
  // The next opening of the vault starts without the day's decision.
  u.z().sicherung_tag.reset();
  eintrag_anlegen(u.z().db, "Heute");
  ASSERT_TRUE(tresor_speichern(u.h));
  auto namen = u.sicherungen();
  ASSERT_EQ(namen.size(), 1u);
  auto n = sicherung_name_lesen(namen[0]);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->anlass, "");
  EXPECT_EQ(u.sicherung(namen[0]), gestern);

  u.z().sicherung_tag.reset();  // a backup of today without reason is there already
  ASSERT_TRUE(tresor_speichern(u.h));
  EXPECT_EQ(u.sicherungen().size(), 1u);
}

TEST(TresorSpeichern, AServerCopyChangedElsewhereIsBackedUpAndMerged) {
  TresorUmgebung u;
  u.oeffnen();
  ASSERT_TRUE(tresor_speichern(u.h));
  // Another device is played by decrypting the server copy, adding an entry and uploading the
  // result past the open state, whose server_info is now out of date.
  auto fremd = entschluesselt(*u.server());
  eintrag_anlegen(fremd, "Fremd");
  const auto fremde_bytes = *tresor_serialisieren(fremd, schluessel());
  ASSERT_TRUE(server_tresor_hochladen(*u.dienst, fremde_bytes));

  eintrag_anlegen(u.z().db, "Hier");
  ASSERT_TRUE(tresor_speichern(u.h)) << fehler(tresor_speichern(u.h));
  EXPECT_EQ(u.dienst->ladungen, 1);
  std::optional<std::string> vorher;
  for (auto& name : u.sicherungen())
    if (sicherung_name_lesen(name)->anlass == "vor-zusammenfuehren") vorher = u.sicherung(name);
  ASSERT_TRUE(vorher);
  EXPECT_EQ(*vorher, std::string(fremde_bytes.begin(), fremde_bytes.end()));
  // The merge must reach the state in memory as well as the server; otherwise the next save would
  // drop "Fremd" again.
  for (const auto& db : {u.z().db, entschluesselt(*u.server())}) {
    const std::string titel = titel_von(db);
    EXPECT_NE(titel.find("Fremd;"), std::string::npos) << titel;
    EXPECT_NE(titel.find("Hier;"), std::string::npos) << titel;
  }
  keepassxc_oeffnet(u.lokal(), u.ordner.pfad());
}

TEST(TresorSpeichern, ADamagedServerFileIsOverwrittenOnlyAfterItsBackup) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  u.dienst->pruefen = false;  // the server holds a damaged vault on purpose
  u.oeffnen();
  auto gut = *tresor_serialisieren(u.z().db, schluessel());
  const std::string kaputt(reinterpret_cast<const char*>(gut.data()), gut.size() / 2);
  u.fake.baum().datei(std::string(kServerOrdner) + "/" + std::string(kTresorName), kaputt);

  // The backup folder is a file: the backup fails, nothing is overwritten.
  u.fake.baum().datei(std::string(kSicherungsOrdner), "kein Ordner");
  // Here the backup is a condition of the save: since the damaged file cannot be kept elsewhere,
  // it stays on the server and the change is held locally.
  auto r = tresor_speichern(u.h);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("nichts überschrieben"), std::string::npos) << r.error().text;
  EXPECT_EQ(u.server(), kaputt);
  EXPECT_TRUE(u.z().ungespeichert);
  EXPECT_TRUE(u.z().hinweis && u.z().hinweis->starts_with("⚠ Sicherung fehlgeschlagen: "));

  // Without the file in the way the backup's upload makes the folder.
  ASSERT_TRUE(u.dienst->loeschen("/Persoenlich/Passwörter", "Sicherungen"));
  ASSERT_TRUE(tresor_speichern(u.h)) << fehler(tresor_speichern(u.h));
  auto namen = u.sicherungen();
  ASSERT_EQ(namen.size(), 1u);
  EXPECT_EQ(sicherung_name_lesen(namen[0])->anlass, "beschaedigt");
  EXPECT_EQ(u.sicherung(namen[0]), kaputt);
  EXPECT_EQ(titel_von(entschluesselt(*u.server())), titel_von(u.z().db));
  EXPECT_FALSE(u.z().hinweis);  // the successful backup settled the warning
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
}

TEST(TresorSpeichern, AServerFileOfAnUnknownFormOrAnotherKeyStopsTheSave) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  u.dienst->pruefen = false;
  u.oeffnen();
  auto gut = *tresor_serialisieren(u.z().db, schluessel());
  std::string version5(gut.begin(), gut.end());
  // A KDBX header begins with two four-byte signatures and a two-byte minor version, so index 10
  // is the low byte of the major version.
  version5[10] = 5;  // major format version
  auto anderer = *tresor_serialisieren(u.z().db, schluessel("Anderes Passwort"));
  struct Fall {
    std::string datei;
    std::string text;
  } faelle[] = {
      {version5, "Der Tresor auf dem Server hat eine Form, die dieses Programm nicht liest – nichts überschrieben"},
      {std::string(anderer.begin(), anderer.end()),
       "Der Tresor auf dem Server lässt sich mit deinem Schlüssel nicht mehr öffnen"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    u.fake.baum().datei(std::string(kServerOrdner) + "/" + std::string(kTresorName), f.datei);
    // Without recorded server_info the save cannot assume that the server file is its own and has
    // to download and inspect it.
    u.z().server_info.reset();
    eintrag_anlegen(u.z().db, "Ungespeichert");
    auto r = tresor_speichern(u.h);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with("Nicht gespeichert: " + f.text)) << r.error().text;
    EXPECT_TRUE(r.error().text.ends_with("(„Erneut speichern“ oder beim nächsten Öffnen).")) << r.error().text;
    // Unlike a damaged file, these two may be intact vaults, so the save neither overwrites them
    // nor merges, and server_info stays empty so that the next save looks again.
    EXPECT_EQ(u.server(), f.datei);
    EXPECT_TRUE(u.z().ungespeichert);
    EXPECT_FALSE(u.z().server_info);
    auto bytes = kv::datei::lesen(u.ungespeichert());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(titel_von(entschluesselt(*bytes)), titel_von(u.z().db));
  }
  keepassxc_oeffnet(u.ungespeichert(), u.ordner.pfad());
}

TEST(TresorSpeichern, FullStorageAndSignedOutKeepTheChangeOnThisDevice) {
  kv::sprache_einstellen("de");
  TresorUmgebung u({"Passwort 1", false, "", "perso_quota=2000"});
  u.oeffnen();
  auto r = tresor_speichern(u.h);
  ASSERT_FALSE(r);
  EXPECT_EQ(kv::api_fehler_code(r.error()), "other");
  EXPECT_TRUE(r.error().text.starts_with("Nicht gespeichert: Dein Speicher ist voll")) << r.error().text;
  EXPECT_TRUE(u.z().ungespeichert && u.z().speicher_voll);
  EXPECT_FALSE(u.server());

  u.abmelden();
  r = tresor_speichern(u.h);
  ASSERT_FALSE(r);
  EXPECT_EQ(kv::api_fehler_code(r.error()), "not_logged_in");
  EXPECT_TRUE(u.z().ungespeichert);
  // speicher_voll describes the latest failure only: the signed-out save has another cause and
  // clears it, while ungespeichert stays set.
  EXPECT_FALSE(u.z().speicher_voll);
  EXPECT_EQ(titel_von(entschluesselt(kv::datei::lesen(u.ungespeichert()).value())), titel_von(u.z().db));
}

// Another state's unsaved file goes into an "ungespeichert" backup; only when
// that fails does it stay on this device under a side name, and the status says so.
TEST(TresorSpeichern, OnlyItsOwnUnsavedFileIsDeletedAnyOtherGoesIntoABackup) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  u.oeffnen();
  fs::create_directories(u.ungespeichert().parent_path());
  std::ofstream(u.ungespeichert()) << "unsaved changes of another key";
  // The state did not write this file, so simply deleting it would lose changes. The save puts its
  // content into a backup and leaves no unsaved file behind.
  ASSERT_TRUE(tresor_speichern(u.h));
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
  std::vector<std::string> gesichert;
  for (const auto& n : u.sicherungen())
    if (auto t = sicherung_name_lesen(n); t && t->anlass == "ungespeichert") gesichert.push_back(n);
  ASSERT_EQ(gesichert.size(), 1u);
  EXPECT_EQ(u.sicherung(gesichert[0]), "unsaved changes of another key");
  auto beiseite = [&] {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(u.ungespeichert().parent_path()))
      if (e.path().filename().string().starts_with("ungespeichert-")) out.push_back(e.path());
    return out;
  };
  EXPECT_TRUE(beiseite().empty());

  std::ofstream(u.ungespeichert()) << "more unsaved changes of another key";
  // Marks the file on disk as not written by this state. Below, a file named like the backup
  // folder makes the backup fail, so the side name is the last resort.
  u.z().ungespeichert_eigen = false;
  u.fake.baum().entfernen(std::string(kSicherungsOrdner));
  u.fake.baum().datei(std::string(kSicherungsOrdner), "kein Ordner");
  // This failed backup does not stop the save, since nothing on the server is at risk; only a
  // notice names the side file.
  ASSERT_TRUE(tresor_speichern(u.h));
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
  ASSERT_EQ(beiseite().size(), 1u);
  EXPECT_EQ(kv::datei::lesen(beiseite()[0]).value(), "more unsaved changes of another key");
  EXPECT_EQ(u.z().hinweis, "⚠ Nicht gespeicherte Änderungen dieses Geräts liessen sich nicht sichern; sie liegen als „" +
                               beiseite()[0].filename().string() + "“ neben der Kopie auf diesem Gerät.");
  u.fake.baum().entfernen(std::string(kSicherungsOrdner));

  u.abmelden();
  eintrag_anlegen(u.z().db, "Offline");
  // This time the state writes the unsaved file itself, so the next successful save may delete it:
  // its content is part of what reaches the server.
  ASSERT_FALSE(tresor_speichern(u.h));
  ASSERT_TRUE(fs::exists(u.ungespeichert()));
  u.anmelden();
  ASSERT_TRUE(tresor_speichern(u.h));
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
  EXPECT_FALSE(u.z().ungespeichert || u.z().speicher_voll);
  EXPECT_NE(titel_von(entschluesselt(*u.server())).find("Offline;"), std::string::npos);
}

// A group chain deeper than the file's reader takes never gets in through
// the group command; a state the self-check refuses anyway is not written
// as "ungespeichert.kdbx" (it would not open), and the answer promises nothing.
TEST(TresorSpeichern, DeepGroupsAreRefusedAndAnUnsavedFileIsWrittenOnlyWhenItOpens) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  // Nests tiefe groups below the root, each inside the one before, and returns the UUID of the
  // deepest. It uses create_group directly, so the depth limit of the group command does not
  // apply.
  auto kette = [](kdbx::Database& db, int tiefe) {
    kdbx::Group* g = &db.root;
    for (int i = 0; i < tiefe; ++i) g = &kdbx::create_group(*g, "Ebene " + std::to_string(i + 1), kdbx::test::at(1700000000));
    return kdbx::uuid_to_text(g->uuid);
  };
  kdbx::Database db = kdbx::test::sample_database();
  const std::string tiefe_99 = kette(db, 99);
  u.oeffnen(db);
  ASSERT_TRUE(tresor_speichern(u.h));
  // Level 100 is also added past the command. A child of it would be level 101 and is refused,
  // while a child of level 99 lands on level 100 and is accepted.
  const std::string tiefe_100 = kdbx::uuid_to_text(
      kdbx::create_group(*kdbx::find_group(u.z().db.root, *kdbx::uuid_from_text(tiefe_99)), "Ebene 100",
                         kdbx::test::at(1700000000))
          .uuid);
  EXPECT_EQ(fehler(kv::tresor::gruppe_anlegen(u.h, "Zu tief", tiefe_100)),
            "Gruppen lassen sich höchstens 100 Ebenen tief verschachteln.");
  ASSERT_TRUE(kv::tresor::gruppe_anlegen(u.h, "Gerade noch", tiefe_99));
  EXPECT_NO_THROW(entschluesselt(*u.server()));  // a chain of 100 groups below the root still opens

  const auto gespeichert = u.server();
  kdbx::Database zu_tief = kdbx::test::sample_database();
  // Far beyond the limit, the written file cannot be read back, so the save's self-check fails
  // before the server copy is touched.
  kette(zu_tief, 300);
  u.oeffnen(zu_tief);
  auto r = tresor_speichern(u.h);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Nicht gespeichert: Selbstprüfung fehlgeschlagen")) << r.error().text;
  EXPECT_TRUE(r.error().text.ends_with(" – auch auf diesem Gerät liess sich die Änderung nicht sichern.")) << r.error().text;
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
  // The flag promises a file that holds the change. None was written, so it stays false although
  // the change is not saved.
  EXPECT_FALSE(u.z().ungespeichert);
  EXPECT_EQ(u.server(), gespeichert);
}

TEST(TresorSpeichern, ALocalFileVaultIsRewrittenWithoutTheServer) {
  TresorUmgebung u;
  const fs::path datei = u.ordner.pfad() / "Mein.kdbx";
  u.h.ort = datei;
  u.oeffnen();
  ASSERT_TRUE(tresor_speichern(u.h));
  const std::string erste = kv::datei::lesen(datei).value();
  eintrag_anlegen(u.z().db, "Zweite");
  ASSERT_TRUE(tresor_speichern(u.h));
  keepassxc_oeffnet(datei, u.ordner.pfad());
  fs::path bak = datei;
  // Only the last extension is replaced, so "Mein.kdbx" becomes "Mein.kdbx.bak". It holds the
  // state before the latest save.
  bak.replace_extension("kdbx.bak");
  EXPECT_EQ(kv::datei::lesen(bak).value(), erste);
  EXPECT_EQ(u.dienst->anfragen, 0);
  EXPECT_FALSE(fs::exists(u.ungespeichert()));

  u.h.ort = u.ordner.pfad() / "fehlt" / "Mein.kdbx";
  auto r = tresor_speichern(u.h);
  ASSERT_FALSE(r);
  EXPECT_EQ(kv::api_fehler_code(r.error()), "io");
  EXPECT_FALSE(u.z().ungespeichert);
}

TEST(TresorSpeichern, ALostTwoFactorKeyStopsTheSaveAndTheMerge) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  u.oeffnen();
  auto mail = eintrag_anlegen(u.z().db, "Mail", "AAAA");
  ASSERT_TRUE(tresor_speichern(u.h));
  const auto gespeichert = u.server();

  // The save check: a recorded key moved into the trash.
  auto& korb = kdbx::create_group(u.z().db.root, "Papierkorb", kdbx::test::at(1700000000));
  // The baseline lists the keys the vault held before the change. The move below deletes nothing,
  // but a key in the trash counts as lost against it.
  u.z().otp_grundstand = otp_schluessel_sammeln(u.z().db);
  kdbx::move_entry(u.z().db.root, mail, korb.uuid, kdbx::test::at(1700000001));
  auto r = tresor_speichern(u.h);
  ASSERT_FALSE(r);
  // No promise to add the stopped state later: the user is to reopen the vault.
  EXPECT_EQ(r.error().text,
            "Nicht gespeichert: Sicherheitsstopp – nichts gespeichert: Dabei wären 2FA-Schlüssel verloren gegangen "
            "(Mail). Bitte den Tresor sperren, neu öffnen und dem Support melden.");
  EXPECT_EQ(u.server(), gespeichert);
  EXPECT_TRUE(fs::exists(u.ungespeichert()));
  // With the entry back in place and the baseline gone, the first check has nothing to object to,
  // so the second failure can come only from the merge.
  kdbx::move_entry(u.z().db.root, mail, u.z().db.root.uuid, kdbx::test::at(1700000002));
  u.z().otp_grundstand.reset();

  // The merge check: both sides hold the key, the merged result does not.
  u.z().server_info.reset();
  // The deletion is dated far after the entry's changes, so the merge lets it win and drops "Mail"
  // although both sides still hold the entry. Resetting server_info above is what makes the save
  // merge at all.
  u.z().db.deleted_objects.push_back({mail, kdbx::test::at(4000000000)});
  r = tresor_speichern(u.h);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Nicht gespeichert: Sicherheitsstopp beim Abgleich")) << r.error().text;
  EXPECT_EQ(u.server(), gespeichert);
}

// Every write of the replacement fails once, and the line is cut after every
// number of requests of a save; the checker sees a whole vault after every
// request, and the next save always succeeds with everything in it.
TEST(TresorSpeichern, AFailureAtAnyStepLeavesAVaultThatTheNextSaveCompletes) {
  using F = kvfake::Dateibaum::Schreibfehler;
  TresorUmgebung u;
  u.oeffnen();
  ASSERT_TRUE(tresor_speichern(u.h));
  const std::string neu(kTresorNeuName), seite(kTresorAltName), vault(kTresorName);
  // Each row is armed as a whole before one save; the fifth has two faults, so that a second move
  // is refused after the first.
  const std::vector<std::vector<std::pair<F, std::string>>> stoerungen = {
      {{F::UploadAbgebrochen, neu}},
      {{F::UploadGekuerzt, neu}},
      {{F::VerschiebenVerweigert, vault}},
      {{F::VerschiebenVerweigert, neu}},
      {{F::VerschiebenVerweigert, neu}, {F::VerschiebenVerweigert, seite}},
      {{F::LoeschenVerweigert, seite}},
  };
  int nummer = 0;
  auto pruefen = [&](const std::string& was) {
    SCOPED_TRACE(was);
    // A title of its own per round lets the final check prove that this round's entry arrived. The
    // semicolon matters: "Eintrag 1;" does not match "Eintrag 10;".
    const std::string titel = "Eintrag " + std::to_string(++nummer);
    eintrag_anlegen(u.z().db, titel);
    (void)tresor_speichern(u.h);
    // The first save may fail or succeed, so its result is ignored. The line is restored before
    // the second save, which must succeed.
    u.dienst->abbruch_nach.reset();
    ASSERT_TRUE(tresor_speichern(u.h)) << fehler(tresor_speichern(u.h));
    EXPECT_NE(titel_von(entschluesselt(*u.server())).find(titel + ";"), std::string::npos);
    EXPECT_FALSE(fs::exists(u.ungespeichert()));
  };
  for (const auto& f : stoerungen) {
    for (const auto& [art, name] : f) u.fake.baum().schreibfehler(art, name);
    pruefen("fault on " + f.front().second);
  }
  // The new vault stands; the listing after the move fails or shows another
  // size: that save succeeds with a warning, and the next one merges.
  using N = PruefDienst::NachEinsetzen;
  for (N n : {N::Lesefehler, N::FalscheGroesse}) {
    u.dienst->nach_einsetzen = n;
    eintrag_anlegen(u.z().db, "Vor der Störung");
    ASSERT_TRUE(tresor_speichern(u.h));
    // The fault has fired and reset itself, so the saves in pruefen run without it.
    EXPECT_EQ(u.dienst->nach_einsetzen, N::Nichts);
    EXPECT_TRUE(u.z().hinweis && u.z().hinweis->starts_with("⚠ Gespeichert, aber ")) << u.z().hinweis.value_or("");
    pruefen(n == N::Lesefehler ? "listing fails after the move" : "listing shows another size after the move");
  }
  for (int n = 0; n < 12; ++n) {
    // Counted from the requests made so far: with 40 behind it and n = 3, the limit is 43. For n =
    // 0 the first request already fails; once n exceeds what a save needs, the first save goes
    // through.
    u.dienst->abbruch_nach = u.dienst->anfragen + n;
    pruefen("cut after " + std::to_string(n) + " requests");
  }
}

}  // namespace
}  // namespace kvtest
