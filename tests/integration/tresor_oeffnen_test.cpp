// Unlocking against the fake service: online, signed out, a damaged server
// copy, a chosen local file, and the unsaved changes of an earlier save.
#include <gtest/gtest.h>

#include <fstream>

#include "basis/sprache.hpp"
#include "tresor/entsperren.hpp"
#include "tresor/speichern.hpp"
#include "tresor_hilfen.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;

// The shared helper takes results without a value; unlocking returns a status, so it needs its
// own.
std::string oeffnen_fehler(const std::expected<TresorStatus, kv::ApiFehler>& r) { return r ? "" : r.error().text; }

// A missing or unreadable file gives an empty string, which no comparison with real content
// matches.
std::string datei_inhalt(const fs::path& p) {
  auto r = kv::datei::lesen(p);
  return r ? *r : "";
}

// A complete vault file as bytes, for placing on disk without going through a save. Failing to
// encrypt throws and so ends the test at once.
std::string verschluesselt(const kdbx::Database& db, const TresorSchluessel& s = schluessel()) {
  auto b = tresor_serialisieren(db, s);
  if (!b) throw std::runtime_error(b.error().text);
  return std::string(b->begin(), b->end());
}

// The folder has to be made first, because a stream does not create it. The temporary stream
// closes at the end of the statement, so the file is complete before the next call reads it.
void ablegen(const fs::path& p, std::string_view inhalt) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << inhalt;
}

// Backups taken just before waiting changes are merged into the server vault; an empty list means
// no merge was begun.
std::vector<std::string> vor_nachtrag(TresorUmgebung& u) {
  std::vector<std::string> out;
  for (auto& n : u.sicherungen())
    if (auto s = sicherung_name_lesen(n); s && s->anlass == "vor-nachtrag") out.push_back(n);
  return out;
}

// A server vault saved with the sample database; the vault is locked again.
std::string server_vault(TresorUmgebung& u) {
  u.oeffnen();
  // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
  // returns a string, hence the EXPECT with the error text.
  EXPECT_EQ(fehler(tresor_speichern(u.h)), "");
  u.h.sperren();
  return *u.server();
}

TEST(TresorOeffnen, OnlineRefreshesTheLocalCopyAndWrongKeysLeaveItLocked) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  const std::string server = server_vault(u);
  // Not a vault at all, so it shows plainly whether the local copy was overwritten and that its
  // content plays no part while the server answers.
  ablegen(u.lokal(), "veraltet");

  // A key file path of blanks counts as none, which with an empty password leaves no key. A path
  // that is named but missing is an error even when the password alone would fit.
  struct Fall {
    std::string master;
    std::optional<std::string> keyfile;
    std::string text;
  } falsch[] = {
      {"falsch", std::nullopt, "Master-Passwort oder Schlüsseldatei falsch."},
      {"", "   ", "Bitte Master-Passwort und/oder Schlüsseldatei angeben."},
      {"Master Passwort 1", (u.ordner.pfad() / "fehlt.key").string(), "liegt nicht mehr an ihrem Ort"},
  };
  for (const auto& f : falsch) {
    auto r = tresor_oeffnen(u.h, f.master, f.keyfile);
    EXPECT_NE(oeffnen_fehler(r).find(f.text), std::string::npos) << oeffnen_fehler(r);
    EXPECT_FALSE(offen(u.h.zustand));
  }
  // The local copy is replaced only after the key has opened the download; a failed unlock must
  // not touch it.
  EXPECT_EQ(datei_inhalt(u.lokal()), "veraltet");

  // Set an hour back, so the check below for less than one minute can hold only if unlocking
  // renews the time.
  u.h.letzte_aktivitaet = std::chrono::steady_clock::now() - std::chrono::hours(1);
  auto r = tresor_oeffnen(u.h, "Master Passwort 1", "  ");  // blanks: no key file
  ASSERT_TRUE(r) << oeffnen_fehler(r);
  EXPECT_TRUE(r->open);
  EXPECT_FALSE(r->readonly);
  EXPECT_FALSE(r->hinweis);
  EXPECT_EQ(r->entries, kdbx::count_entries(kdbx::test::sample_database().root));
  EXPECT_EQ(datei_inhalt(u.lokal()), server);
  EXPECT_TRUE(u.z().server_info);
  EXPECT_GT(u.h.letzte_aktivitaet, std::chrono::steady_clock::now() - std::chrono::minutes(1));

  // Open again with another key: refused, the open vault stays as it was.
  EXPECT_EQ(oeffnen_fehler(tresor_oeffnen(u.h, "anders", std::nullopt)), "Master-Passwort oder Schlüsseldatei falsch.");
  EXPECT_EQ(u.z().schluessel.master.view(), "Master Passwort 1");
}

TEST(TresorOeffnen, SignedOutOpensTheLocalCopyReadOnly) {
  kv::sprache_einstellen("en");
  TresorUmgebung u;
  // Saving also leaves the local copy that the rest of the test depends on.
  server_vault(u);
  ASSERT_TRUE(fs::exists(u.lokal()));
  u.abmelden();
  EXPECT_EQ(oeffnen_fehler(tresor_oeffnen(u.h, "falsch", std::nullopt)), "Master password or key file wrong.");
  EXPECT_FALSE(offen(u.h.zustand));
  auto r = tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt);
  ASSERT_TRUE(r) << oeffnen_fehler(r);
  EXPECT_TRUE(r->readonly);
  EXPECT_FALSE(r->hinweis);
  // Without the server there is no state to compare with on a later save, which fits the refusal
  // to save that follows.
  EXPECT_FALSE(u.z().server_info);
  EXPECT_EQ(fehler(tresor_speichern(u.h)), "Opened offline – read only.");

  fs::remove(u.lokal());
  u.h.sperren();
  EXPECT_EQ(oeffnen_fehler(tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt)),
            "Server not reachable and no local copy available.");
}

TEST(TresorOeffnen, NoServerVaultIgnoresTheLocalCopy) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  // The copy is intact and fits the password, so the refusal can come only from the server's
  // answer. A server that has no vault is not treated like one that cannot be reached.
  ablegen(u.lokal(), verschluesselt(kdbx::test::sample_database()));
  EXPECT_EQ(oeffnen_fehler(tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt)), "Noch kein Tresor vorhanden.");
  EXPECT_FALSE(offen(u.h.zustand));
}

TEST(TresorOeffnen, ADamagedServerCopyFallsBackToTheLocalCopyReadOnly) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  // The upload below puts a broken vault on the server on purpose, and the check after each
  // request would report it as a failure.
  u.dienst->pruefen = false;
  server_vault(u);
  const std::string lokal = datei_inhalt(u.lokal());
  ASSERT_TRUE(u.dienst->hochladen(kServerOrdner, kTresorName, kdbx::as_bytes(std::string_view("kein Tresor"))));

  auto r = tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt);
  ASSERT_TRUE(r) << oeffnen_fehler(r);
  EXPECT_TRUE(r->readonly);
  EXPECT_EQ(r->hinweis, "Die Tresor-Datei auf dem Server ist beschädigt. Geöffnet wurde die Kopie auf diesem Gerät (nur "
                        "lesen). Unter „Sicherungen“ lässt sich der Tresor wiederherstellen.");
  // The server did answer, which sets this case apart from opening while signed out, although both
  // end read only.
  EXPECT_TRUE(u.z().server_info);
  // The damaged download must not overwrite the one copy that still opens.
  EXPECT_EQ(datei_inhalt(u.lokal()), lokal);

  u.h.sperren();
  fs::remove(u.lokal());
  auto ohne = tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix; a
  // detail follows the colon.
  EXPECT_EQ(oeffnen_fehler(ohne).rfind("Tresor kann nicht geöffnet werden: ", 0), 0u) << oeffnen_fehler(ohne);
  EXPECT_FALSE(offen(u.h.zustand));
}

TEST(TresorOeffnen, AChosenLocalFileOpensWithoutTheService) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  const fs::path datei = u.ordner.pfad() / "eigen" / "mein.kdbx";
  ablegen(datei, verschluesselt(kdbx::test::sample_database()));
  u.h.ort = datei;
  u.abmelden();
  auto r = tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt);
  ASSERT_TRUE(r) << oeffnen_fehler(r);
  // Writable although nobody is signed in, since a chosen file does not depend on the service.
  EXPECT_FALSE(r->readonly);
  EXPECT_EQ(r->ort, "lokal");
  EXPECT_EQ(u.dienst->anfragen, 0);

  u.h.ort = u.ordner.pfad() / "fehlt" / "mein.kdbx";
  EXPECT_EQ(oeffnen_fehler(tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt)),
            "Die KeePass-Datei ist nicht erreichbar – ist das Laufwerk (z. B. VeraCrypt) eingehängt?");
  EXPECT_TRUE(offen(u.h.zustand));  // the previous vault stays open
}

TEST(TresorOeffnen, UnsavedChangesAreMergedBackedUpFirstAndTheFileGoes) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  const std::string server = server_vault(u);
  // The local copy cannot be written: the backup holds the downloaded bytes all the same.
  fs::remove(u.lokal());
  // A folder under the file's name makes writing the local copy fail.
  fs::create_directories(u.lokal());
  auto db = kdbx::test::sample_database();
  eintrag_anlegen(db, "Nur hier");
  // Same key as the server vault, the condition for merging the waiting changes.
  ablegen(u.ungespeichert(), verschluesselt(db));

  auto r = tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt);
  ASSERT_TRUE(r) << oeffnen_fehler(r);
  EXPECT_EQ(r->hinweis, "Früher nicht gespeicherte Änderungen wurden jetzt nachgetragen.");
  EXPECT_FALSE(r->ungespeichert);
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
  auto sicherungen = vor_nachtrag(u);
  ASSERT_EQ(sicherungen.size(), 1u);
  // The backup holds the server's bytes from before the merge, so the merge can be undone.
  EXPECT_EQ(u.sicherung(sicherungen[0]), server);
  // Read back from the server and not from the open vault: unlocking must itself have saved the
  // merged entry.
  auto neu = tresor_entschluesseln(kdbx::as_bytes(*u.server()), schluessel());
  ASSERT_TRUE(neu);
  EXPECT_NE(titel_von(*neu).find("Nur hier;"), std::string::npos);
}

TEST(TresorOeffnen, UnsavedChangesOfAnotherKeyOrWhileOfflineStayUntouched) {
  kv::sprache_einstellen("en");
  TresorUmgebung u;
  server_vault(u);
  // A valid vault whose key alone differs, so what is tested is the wrong key and not a broken
  // file.
  const std::string fremd = verschluesselt(kdbx::test::sample_database(), schluessel("anderes Passwort"));
  ablegen(u.ungespeichert(), fremd);

  auto r = tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt);
  ASSERT_TRUE(r) << oeffnen_fehler(r);
  EXPECT_TRUE(r->ungespeichert);
  EXPECT_EQ(r->hinweis, "This device holds unsaved changes with a different master password. They are kept – please "
                        "contact support if they are missing.");
  EXPECT_EQ(datei_inhalt(u.ungespeichert()), fremd);
  // A later save moves the other key's file aside instead of deleting it.
  EXPECT_FALSE(u.z().ungespeichert_eigen);

  u.h.sperren();
  // This time the key fits, which leaves being signed out as the one reason the changes are not
  // merged. They wait, flagged in the status but without a hint.
  const std::string gleich = verschluesselt(kdbx::test::sample_database());
  ablegen(u.ungespeichert(), gleich);
  u.abmelden();
  r = tresor_oeffnen(u.h, "Master Passwort 1", std::nullopt);
  ASSERT_TRUE(r) << oeffnen_fehler(r);
  EXPECT_TRUE(r->readonly);
  EXPECT_TRUE(r->ungespeichert);
  EXPECT_FALSE(r->hinweis);
  EXPECT_EQ(datei_inhalt(u.ungespeichert()), gleich);
  EXPECT_TRUE(vor_nachtrag(u).empty());
}

}  // namespace
}  // namespace kvtest
