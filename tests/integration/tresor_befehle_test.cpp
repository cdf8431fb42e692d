// The vault commands through the headless shell against the fake service: a
// vault file picked in the open dialog becomes the vault, then the entry
// commands with their refusals and argument errors; the status in every state
// it reports, and the import and new key files only at paths picked in our
// dialogs.
#include <gtest/gtest.h>

#include "dienst_hilfen.hpp"
#include "programm_lauf.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/tresor_datei.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;

// Builds the whole refusal reply, so that comparing with it also fails on a changed code or an
// extra key. Refusals for an unknown entry pass "not_found" instead of the default.
Json err(const std::string& message, const std::string& code = "other") {
  return Json{{"err", {{"code", code}, {"message", message}}}};
}

// Leaves an encrypted vault file on disk and an account on the service, but nobody signed in and
// no vault chosen. Each test has to sign in and pick the file itself before entry commands work.
struct MitTresor : Umfeld {
  MitTresor() : Umfeld(false) {
    dienst.nutzer_anlegen("anna", {"pw", false, "", ""});
    kdbx::Database db = kdbx::test::sample_database();
    auto& web = kdbx::create_group(db.root, "Web", kdbx::test::at(1700000000));
    // The ids are kept as text because the database is a local that ends with the constructor;
    // later calls can only name its groups and entry by id.
    web_id = kdbx::uuid_to_text(web.uuid);
    root_id = kdbx::uuid_to_text(db.root.uuid);
    auto& e = kdbx::create_entry(web, kdbx::test::at(1700000000));
    kdbx::set_field(e, "Title", "Mail", false);
    // None of the entry commands sent below carries this field, so its value in the final server
    // vault shows that an update keeps fields it was not given.
    kdbx::set_field(e, "otp", "JBSWY3DPEHPK3PXP", true);
    mail_id = kdbx::uuid_to_text(e.uuid);
    kv::tresor::TresorSchluessel s;
    s.master.assign("Master Passwort 1");
    datei = ordner.pfad() / "mein.kdbx";
    // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and cannot
    // be used in a constructor. A failed write is reported and the test body still runs.
    EXPECT_TRUE(kv::datei::atomar_schreiben(datei, kdbx::as_text(*kv::tresor::tresor_serialisieren(db, s))));
  }
  std::filesystem::path datei;
  std::string web_id, root_id, mail_id;
};

// A pick in the open dialog allows one read of that path. The test goes through no pick, a pick
// spent on a wrong password, a spent pick, and a fresh pick that succeeds.
TEST(TresorBefehle, AFilePickedInTheOpenDialogBecomesTheVault) {
  MitTresor u;
  Shell sh = u.shell();
  ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  const Json args = {{"local", u.datei.string()}, {"master", "Master Passwort 1"}, {"keyfile", nullptr}};
  // File, password and sign-in are all right here, so the missing pick is the only reason left for
  // the refusal.
  auto nicht_gewaehlt = sh.rufen("tresor_ersetzen", args);
  EXPECT_EQ(nicht_gewaehlt, err("Bitte die Datei über die Auswahl dieses Programms wählen.")) << nicht_gewaehlt.dump();
  // Sets the path that the next dialog call answers with; the dialog command in turn is what makes
  // the path count as picked.
  sh.dialog({u.datei.string()});
  ASSERT_EQ(sh.rufen("dialog|open", Json::object()), Json({{"ok", u.datei.string()}}));
  // The key file is left out here and null in the other calls. The reply is about the password and
  // not about the arguments, so both forms are accepted.
  auto falsch = sh.rufen("tresor_ersetzen", {{"local", u.datei.string()}, {"master", "falsch"}});
  EXPECT_EQ(falsch, err("Master-Passwort oder Schlüsseldatei falsch."));
  // The read used the pick up.
  EXPECT_EQ(sh.rufen("tresor_ersetzen", args), err("Bitte die Datei über die Auswahl dieses Programms wählen."));
  sh.dialog({u.datei.string()});
  ASSERT_EQ(sh.rufen("dialog|open", Json::object()), Json({{"ok", u.datei.string()}}));
  auto status = sh.rufen("tresor_ersetzen", args);
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_EQ(status["ok"]["open"], true);
  EXPECT_EQ(status["ok"]["ort"], "server");
  // Compared with the reply of the replacement and not with a fixed number, so the sample database
  // may grow without touching this test.
  auto s = sh.rufen("tresor_status");
  EXPECT_EQ(s["ok"]["entries"], status["ok"]["entries"]);
  EXPECT_TRUE(u.dienst.baum().existiert("/Persoenlich/Passwörter/Korvane-Tresor.kdbx"));
  EXPECT_EQ(sh.beenden(), 0);
}

// The steps share one shell and one vault and build on each other: the history count and the last
// deleted object checked at the end depend on every save and delete before them. Inserting another
// change to the Mail entry can shift those results.
TEST(TresorBefehle, EntryCommandsWithEveryRefusal) {
  MitTresor u;
  Shell sh = u.shell();
  // Checked before the vault is looked at.
  EXPECT_EQ(sh.rufen("tresor_save_entry", {{"entry", {{"group", u.web_id}, {"title", "   "}}}}),
            err("Bitte einen Titel angeben."));
  // The id is valid and present in the file on disk, but no vault has been opened yet, so the lock
  // is reported and not a missing entry.
  EXPECT_EQ(sh.rufen("tresor_entry", {{"id", u.mail_id}}), err("Tresor ist gesperrt."));
  // A name of blanks counts as empty. The vault is still locked at this point, so the reply shows
  // that the name is checked before the lock.
  EXPECT_EQ(sh.rufen("tresor_add_group", {{"name", " "}, {"parent", u.root_id}}),
            err("Bitte einen Namen (1–100 Zeichen) angeben."));
  ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  sh.dialog({u.datei.string()});
  ASSERT_TRUE(sh.rufen("dialog|open", Json::object()).contains("ok"));
  // A successful replacement leaves the vault open, which all entry commands from here on rely on.
  ASSERT_TRUE(sh.rufen("tresor_ersetzen", {{"local", u.datei.string()}, {"master", "Master Passwort 1"}}).contains("ok"));

  // Ids in every spelling; other texts are refused.
  std::string gross = u.mail_id;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold.
  for (char& c : gross) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string bloss = u.mail_id;
  std::erase(bloss, '-');
  for (const std::string& id : {u.mail_id, gross, "{" + u.mail_id + "}", "urn:uuid:" + u.mail_id, bloss}) {
    auto r = sh.rufen("tresor_entry", {{"id", id}});
    ASSERT_TRUE(r.contains("ok")) << id << r.dump();
    // The reply repeats the id in the spelling of the request, whereas the group comes back in the
    // canonical lower-case form with hyphens.
    EXPECT_EQ(r["ok"]["id"], id);
    EXPECT_EQ(r["ok"]["group"], u.web_id);
    EXPECT_EQ(r["ok"]["title"], "Mail");
    EXPECT_EQ(r["ok"]["url"], "");
  }
  // Near misses of the accepted spellings: nothing at all, letters that are not hex, one digit too
  // many, and an opening brace without its closing one.
  for (const std::string& id : std::vector<std::string>{"", "kaputt", u.mail_id + "0", "{" + u.mail_id})
    EXPECT_EQ(sh.rufen("tresor_entry", {{"id", id}}), err("Ungültige Kennung.")) << id;
  // Well formed but not in the vault, so it passes the id check and gets the "not_found" code. The
  // same id serves below as an unknown group.
  const std::string fremd = "00000000-0000-4000-8000-000000000000";
  EXPECT_EQ(sh.rufen("tresor_entry", {{"id", fremd}}), err("Nicht gefunden: " + fremd, "not_found"));

  // Create, update with an upper-case id, move, no-change.
  auto neu = sh.rufen("tresor_save_entry", {{"entry", {{"id", nullptr}, {"group", u.root_id}, {"title", " Shop "},
                                                        {"username", " carol "}, {"password", "pw "}, {"url", " https://x "}}}});
  ASSERT_TRUE(neu.contains("ok")) << neu.dump();
  const std::string shop = neu["ok"];
  // The canonical form has 32 hex digits and 4 hyphens, and the letters are lower case.
  EXPECT_EQ(shop.size(), 36u);
  EXPECT_EQ(shop.find_first_of("ABCDEF"), std::string::npos);
  auto gelesen = sh.rufen("tresor_entry", {{"id", shop}})["ok"];
  // Title and address lose their outer blanks, while user name and password keep theirs, since a
  // blank can be part of a credential: "pw " stays "pw ". Notes were not sent and read as empty
  // text.
  EXPECT_EQ(gelesen, Json({{"id", shop}, {"group", u.root_id}, {"title", "Shop"}, {"username", " carol "},
                           {"password", "pw "}, {"url", "https://x"}, {"notes", ""}}));
  // The only save in this test that changes the contents of the Mail entry, and so the source of
  // its single history item. The id is found despite its upper case and returned as sent.
  EXPECT_EQ(sh.rufen("tresor_save_entry", {{"entry", {{"id", gross}, {"group", u.web_id}, {"title", "Mail 2"}}}}),
            Json({{"ok", gross}}));
  // The same values again change nothing and add no history item.
  EXPECT_EQ(sh.rufen("tresor_save_entry", {{"entry", {{"id", u.mail_id}, {"group", u.web_id}, {"title", "Mail 2"}}}}),
            Json({{"ok", u.mail_id}}));
  // The new title is sent along with the unknown group so that a half-applied save would show up
  // in the next read.
  EXPECT_EQ(sh.rufen("tresor_save_entry", {{"entry", {{"id", u.mail_id}, {"group", fremd}, {"title", "Mail 3"}}}}),
            err("Gruppe nicht gefunden."));
  EXPECT_EQ(sh.rufen("tresor_entry", {{"id", u.mail_id}})["ok"]["title"], "Mail 2");  // nothing changed by the refusal
  // Null and empty text differ: a null id creates an entry, an empty one is refused as malformed.
  EXPECT_EQ(sh.rufen("tresor_save_entry", {{"entry", {{"id", ""}, {"group", u.web_id}, {"title", "x"}}}}),
            err("Ungültige Kennung."));

  // Argument errors name the key.
  for (const Json& args : {Json{{"eintrag", {{"group", u.web_id}, {"title", "x"}}}},
                           Json{{"entry", {{"group", u.web_id}, {"title", 5}}}},
                           Json{{"entry", {{"title", "x"}}}}}) {
    // The three requests have a wrong outer key, a number as title, and no group. Such errors
    // arrive as plain text under "err", not as an object with code and message. "eintrag" does not
    // contain "entry", so the first message must name the key that was expected.
    auto r = sh.rufen("tresor_save_entry", args);
    ASSERT_TRUE(r["err"].is_string()) << r.dump();
    EXPECT_NE(r["err"].get<std::string>().find("entry"), std::string::npos) << r.dump();
  }

  // Groups: 100 characters with umlauts, 101 refused.
  EXPECT_EQ(sh.rufen("tresor_add_group", {{"name", std::string(50, 'a') + [] { std::string s; for (int i = 0; i < 50; ++i) s += "ä"; return s; }()},
                                          {"parent", u.root_id}}),
            OK_NULL);
  // The name accepted just before has 100 characters but 150 bytes, as each "ä" takes two bytes in
  // UTF-8. The limit therefore counts characters, and 101 plain letters are one too many.
  EXPECT_EQ(sh.rufen("tresor_add_group", {{"name", std::string(101, 'a')}, {"parent", u.root_id}}),
            err("Bitte einen Namen (1–100 Zeichen) angeben."));
  EXPECT_EQ(sh.rufen("tresor_add_group", {{"name", "Neu"}, {"parent", fremd}}), err("Gruppe nicht gefunden."));

  // Delete: into the trash, then for good, then not found.
  EXPECT_EQ(sh.rufen("tresor_delete_entry", {{"id", shop}}), OK_NULL);
  // The same request has a different effect each time, depending on where the entry lies, and the
  // first two replies are equal. Only the third shows that the entry has really gone.
  EXPECT_EQ(sh.rufen("tresor_delete_entry", {{"id", shop}}), OK_NULL);
  EXPECT_EQ(sh.rufen("tresor_delete_entry", {{"id", shop}}), err("Nicht gefunden: " + shop, "not_found"));

  // A move alone stamps the place, not the contents: no history item.
  EXPECT_EQ(sh.rufen("tresor_save_entry", {{"entry", {{"id", u.mail_id}, {"group", u.root_id}, {"title", "Mail 2"}}}}),
            Json({{"ok", u.mail_id}}));

  // The server vault holds every change.
  kv::tresor::TresorSchluessel s;
  s.master.assign("Master Passwort 1");
  // Reads the stored file straight from the service and decrypts it here, so the checks do not
  // depend on what the shell holds in memory.
  auto bytes = u.dienst.baum().inhalt("/Persoenlich/Passwörter/Korvane-Tresor.kdbx");
  ASSERT_TRUE(bytes);
  auto db = kv::tresor::tresor_entschluesseln(kdbx::as_bytes(*bytes), s);
  ASSERT_TRUE(db) << db.error().fehler.text;
  auto mail = kdbx::find_entry(db->root, *kdbx::uuid_from_text(u.mail_id));
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->value("Title"), "Mail 2");
  EXPECT_EQ(mail->value("otp"), "JBSWY3DPEHPK3PXP");  // other fields stay
  // One item from renaming "Mail" to "Mail 2". The identical save, the refused save and the move
  // add none.
  EXPECT_EQ(mail->history.size(), 1u);
  EXPECT_EQ(kdbx::parent_of_entry(db->root, mail->uuid)->uuid, db->root.uuid);
  // The move follows the rename, but both can fall into the same second, so equal stamps must
  // pass: with both at 1000, 1000 > 999 holds. A place stamp a full second or more older than the
  // contents fails.
  EXPECT_GT(mail->times.location_changed, mail->times.last_modification - std::chrono::seconds(1));
  // Rules out that both stamps simply kept the creation time, a case the comparison above would
  // let through.
  EXPECT_GT(mail->times.location_changed, kdbx::test::at(1700000000));
  EXPECT_FALSE(kdbx::find_entry(db->root, *kdbx::uuid_from_text(shop)));
  // Deleting for good records the id among the deleted objects; it is the last one because nothing
  // was removed after it.
  EXPECT_EQ(db->deleted_objects.back().uuid, *kdbx::uuid_from_text(shop));
  EXPECT_EQ(sh.beenden(), 0);
}

// The keys of the status that differ from a locked server vault.
Json gesperrt(Json anders) {
  // The keys are all listed so that the comparison covers the whole status: a flag that is raised
  // unexpectedly fails the test even where the test is about another one.
  Json s = {{"exists", false},
            {"open", false},
            {"readonly", false},
            {"entries", 0},
            {"path", "/Persoenlich/Passwörter/Korvane-Tresor.kdbx"},
            {"ort", "server"},
            {"lokalFehlt", false},
            {"ungespeichert", false},
            {"speicherVoll", false},
            {"hinweis", nullptr},
            {"unklar", false},
            {"mitSchluesseldatei", false},
            {"schluesselIstTresor", false}};
  // Overwrites only the keys given: with "unklar" set to true, the other twelve keep the values
  // above. Open vaults are described the same way, by overriding "open" and "entries".
  s.update(anders);
  return Json{{"ok", s}};
}

// Each state grows out of the one before: signed out, no vault, unsaved copy, imported, locked,
// chosen file, file gone, folder gone. Files made on the way are used again later, so the order
// matters.
TEST(TresorStatusShell, EveryStateAndPickedPathsOnly) {
  Umfeld u(false);
  u.dienst.nutzer_anlegen("anna", {"pw", false, "", ""});
  namespace fs = std::filesystem;
  const fs::path daten = u.ordner.pfad() / "daten";
  Shell sh = u.shell();

  // Signed out: whether a vault exists is unknown.
  EXPECT_EQ(sh.rufen("tresor_status"), gesperrt({{"unklar", true}}));
  ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  EXPECT_EQ(sh.rufen("tresor_status"), gesperrt(Json::object()));
  fs::create_directories(daten / "tresor");
  // The content is no vault at all; the presence of a file with this name in the data folder is
  // enough to raise the flag.
  kv::datei::atomar_schreiben(daten / "tresor" / "ungespeichert.kdbx", "x");
  EXPECT_EQ(sh.rufen("tresor_status"), gesperrt({{"ungespeichert", true}}));
  // Taken away again because the later expectations all have the flag at false.
  fs::remove(daten / "tresor" / "ungespeichert.kdbx");

  // A key file only where the save dialog picked, once.
  const fs::path key = u.ordner.pfad() / "neu.keyx";
  const Json key_args = {{"path", key.string()}};
  EXPECT_EQ(sh.rufen("tresor_keyfile_create", key_args),
            err("Dieser Pfad wurde nicht im Speichern-Dialog gewählt."));
  EXPECT_FALSE(fs::exists(key));
  sh.dialog({key.string()});
  // The reply is the path set through the dialog call above, not the suggested file name from the
  // arguments.
  ASSERT_EQ(sh.rufen("dialog|save", {{"defaultPath", "neu.keyx"}}), Json({{"ok", key.string()}}));
  EXPECT_EQ(sh.rufen("tresor_keyfile_create", key_args), OK_NULL);
  // Compares the permission bits exactly: reading and writing for the owner, nothing for group or
  // others, since the file is a secret.
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Kept for two uses: to show that a refused second creation leaves the file as it was, and as
  // the key of the vault that is imported below.
  const auto inhalt = kv::datei::lesen(key);
  // The file exists by now, yet the reply is about the dialog: the first creation spent the pick,
  // and the pick is checked before the file.
  EXPECT_EQ(sh.rufen("tresor_keyfile_create", key_args),
            err("Dieser Pfad wurde nicht im Speichern-Dialog gewählt."));
  sh.dialog({key.string()});
  ASSERT_TRUE(sh.rufen("dialog|save").contains("ok"));
  // With a fresh pick the call gets as far as the existing file and still refuses, so picking a
  // path in the save dialog does not permit overwriting.
  EXPECT_EQ(sh.rufen("tresor_keyfile_create", key_args),
            err("Diese Datei gibt es schon – bitte einen neuen Namen wählen."));
  EXPECT_EQ(kv::datei::lesen(key), inhalt);

  // The import reads only a file picked in the open dialog.
  kv::tresor::TresorSchluessel s;
  s.master.assign("abc");
  // The vault is encrypted with password and key file together, so the import has to read the key
  // file as well to open it.
  s.keyfile.emplace(inhalt->begin(), inhalt->end());
  const fs::path datei = u.ordner.pfad() / "mein.kdbx";
  kv::datei::atomar_schreiben(datei, kdbx::as_text(*kv::tresor::tresor_serialisieren(kdbx::test::sample_database(), s)));
  const Json import_args = {{"local", datei.string()}, {"master", "abc"}, {"keyfile", key.string()}};
  EXPECT_EQ(sh.rufen("tresor_import", import_args),
            err("Bitte die Datei über die Auswahl dieses Programms wählen."));
  // A refused import must not have uploaded anything.
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Passwörter/Korvane-Tresor.kdbx"));
  sh.dialog({datei.string()});
  ASSERT_EQ(sh.rufen("dialog|open", Json::object()), Json({{"ok", datei.string()}}));
  const std::size_t eintraege = kdbx::count_entries(kdbx::test::sample_database().root);
  EXPECT_EQ(sh.rufen("tresor_import", import_args),
            gesperrt({{"exists", true}, {"open", true}, {"entries", eintraege}, {"mitSchluesseldatei", true}}));
  auto baum = sh.rufen("tresor_tree");
  ASSERT_TRUE(baum.contains("ok")) << baum.dump();
  EXPECT_EQ(baum["ok"]["entries"].size(), eintraege);
  EXPECT_EQ(baum["ok"]["groups"][0]["depth"], 0);
  EXPECT_EQ(sh.rufen("tresor_lock"), OK_NULL);
  // Locking keeps "exists" but puts the entry count back to 0 and the key file flag to false; both
  // are reported only for an open vault.
  EXPECT_EQ(sh.rufen("tresor_status"), gesperrt({{"exists", true}}));
  EXPECT_EQ(sh.rufen("tresor_tree"), err("Tresor ist gesperrt."));

  // A chosen file: deleted in its folder, then on a drive that is gone.
  const fs::path laufwerk = u.ordner.pfad() / "laufwerk";
  fs::create_directories(laufwerk);
  const std::string ort = (laufwerk / "tresor.kdbx").string();
  // Expected status of a chosen path without a vault; the argument says whether its folder is
  // missing too.
  auto lokal = [&](bool fehlt) {
    return gesperrt({{"path", ort}, {"ort", "lokal"}, {"lokalFehlt", fehlt}});
  };
  // The folder exists and the file does not, which is a place for a new vault and not a missing
  // drive. The server vault no longer shows in the status.
  EXPECT_EQ(sh.rufen("tresor_ort", {{"pfad", ort}}), lokal(false));
  // An empty master password is accepted together with a key file, which then protects the vault
  // alone.
  EXPECT_EQ(sh.rufen("tresor_create", {{"master", ""}, {"keyfile", key.string()}}),
            gesperrt({{"exists", true}, {"open", true}, {"path", ort}, {"ort", "lokal"}, {"mitSchluesseldatei", true}}));
  EXPECT_EQ(sh.rufen("tresor_lock"), OK_NULL);
  EXPECT_EQ(sh.rufen("tresor_status"), gesperrt({{"exists", true}, {"path", ort}, {"ort", "lokal"}}));
  fs::remove(ort);
  EXPECT_EQ(sh.rufen("tresor_status"), lokal(false));
  // Without its folder the file counts as out of reach, unlike the deleted file just before, whose
  // folder was still there.
  fs::remove_all(laufwerk);
  EXPECT_EQ(sh.rufen("tresor_status"), lokal(true));

  // A KDBX 3.1 file of keepassxc-cli as the chosen file: saving again writes it
  // as KDBX 4.1 (and the shell's exit code shows anything the save leaked).
  fs::create_directories(laufwerk);
  // The folder was removed above and had to be made again first. The new password is read twice
  // from standard input, the second time as confirmation.
  ASSERT_EQ(kv::testing::run({"keepassxc-cli", "db-create", "-q", "-t", "100", "-p", ort}, "abc\nabc\n", u.ordner.pfad()).status, 0);
  // The version follows two signatures of four bytes each, hence offset 8. An unreadable file
  // gives an empty string, for which substr throws, so the test fails instead of comparing
  // nonsense.
  const auto version = [&] { return kv::datei::lesen(ort).value_or("").substr(8, 4); };
  // Minor and major number, 16 bits each with the low byte first: 01 00 03 00 is 3.1. The length 4
  // is needed because the text contains zero bytes and would otherwise end after the first byte.
  ASSERT_EQ(version(), std::string("\x01\x00\x03\x00", 4));
  const Json offen_lokal = gesperrt({{"exists", true}, {"open", true}, {"path", ort}, {"ort", "lokal"}});
  EXPECT_EQ(sh.rufen("tresor_open", {{"master", "abc"}}), offen_lokal);
  EXPECT_EQ(sh.rufen("tresor_erneut_speichern"), offen_lokal);
  EXPECT_EQ(version(), std::string("\x01\x00\x04\x00", 4));
  EXPECT_EQ(sh.beenden(), 0);
}

}  // namespace
}  // namespace kvtest
