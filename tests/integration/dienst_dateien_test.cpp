// The file commands of the service (personal area, trash, archive and its
// trash, documents, notes) driven through the headless shell against the fake
// service's file tree.
#include <cctype>
#include <regex>

#include "dienst_hilfen.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

// Checks file commands from two sides: the answer the page gets, and what the fake service's tree
// holds or was asked afterwards. DateienAngemeldet hands each test a shell with anna signed in and
// an empty request log. Tests put files straight into the tree, which sends no request, then run
// commands through the shell and compare the answer, the tree and anfragen. An empty request list
// is the proof that a guard refused before the service was involved, so the log has to be cleared
// right before the steps it is meant to cover.
struct DateienAngemeldet : kvtest::Umfeld {
  // The description carries settings as text, such as perso_quota=100000 or moderator=1. The shell
  // is made before the body runs, so the user is registered while it is already up, but before the
  // sign-in needs it.
  explicit DateienAngemeldet(std::string beschreibung = "perso_quota=100000")
      : sh(shell()) {
    dienst.nutzer_anlegen("anna", {"pw", false, "", std::move(beschreibung)});
    // GoogleTest's ASSERT macros can't be used in a constructor, so a failed sign-in is recorded
    // and the test still runs on.
    EXPECT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
    // Keeps the sign-in's own requests out of what the tests count.
    dienst.mitschnitt_leeren();
  }
  kvfake::Dateibaum& baum() { return dienst.baum(); }
  // Requests to the file routes since the last clearing.
  std::vector<std::string> anfragen() {
    // Token requests are left out, as a renewal is not part of the command under test. Cutting 13
    // characters removes "/api/v2/user/", so "/api/v2/user/files" becomes "files"; a shorter path
    // would make substr throw. A request without a path parameter ends in a space, as in "GET
    // konto/player ".
    std::vector<std::string> out;
    for (const auto& m : dienst.mitschnitt())
      if (!m.pfad.ends_with("/token"))
        out.push_back(m.methode + " " + m.pfad.substr(13) + " " + (m.query.count("path") ? m.query.at("path") : "") +
                      (m.query.count("target") ? " > " + m.query.at("target") : ""));
    return out;
  }
  kvtest::Shell sh;
};

Json eintrag(const std::string& p, bool dir) { return {{"path", p}, {"isDir", dir}}; }

// Uses the local date, since the trash names its day folders by it. The ten characters of
// YYYY-MM-DD and the terminator fit into the 16 bytes.
std::string heute() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
  return b;
}

TEST(DienstDateien, ListingQuotaUsageFoldersRenameAndDelete) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  u.baum().datei("/Persoenlich/Fotos/a.jpg", "12345");
  u.baum().datei("/Persoenlich/b.txt", "xy");
  u.baum().link("/Persoenlich/link");
  u.baum().ordner("/Filme");
  auto r = sh.rufen("list_dir", {{"path", "/Persoenlich"}});
  ASSERT_EQ(r["ok"].size(), 2u) << r;  // the link is left out; objects and arrays both read
  EXPECT_EQ(r["ok"][0]["name"], "Fotos");
  // A folder reports size 0, although this one holds a file of 5 bytes.
  EXPECT_EQ(r["ok"][0]["size"], 0);
  EXPECT_EQ(r["ok"][1]["size"], 2);
  EXPECT_EQ(sh.rufen("list_dir", {{"path", "/"}})["ok"].size(), 3u);  // no area check
  EXPECT_EQ(sh.rufen("list_dir", {{"path", "/fehlt"}}), fehler("not_found", "Nicht gefunden: /fehlt"));
  EXPECT_EQ(sh.rufen("perso_quota"), Json({{"ok", 100000}}));
  // 5 bytes from a.jpg and 2 from b.txt; the link adds nothing.
  EXPECT_EQ(sh.rufen("perso_usage"), Json({{"ok", 7}}));

  EXPECT_EQ(sh.rufen("perso_mkdir", {{"path", "/Persoenlich/b.txt"}}),
            fehler("other", "Ein Eintrag mit diesem Namen existiert bereits."));
  // perso_mkdir makes a single level, so the missing parent x is an error; perso_mkdir_all below
  // makes both levels.
  EXPECT_EQ(sh.rufen("perso_mkdir", {{"path", "/Persoenlich/x/y"}}), fehler("not_found", "Nicht gefunden: /Persoenlich/x/y"));
  EXPECT_EQ(sh.rufen("perso_mkdir_all", {{"path", "/Persoenlich/x/y"}}), OK_NULL);
  EXPECT_TRUE(u.baum().ist_ordner("/Persoenlich/x/y"));

  // A case-only rename goes through a temporary name.
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(sh.rufen("perso_rename", {{"path", "/Persoenlich/b.txt"}, {"target", "/Persoenlich/B.txt"}, {"isDir", false}}), OK_NULL);
  auto a = u.anfragen();
  ASSERT_EQ(a.size(), 2u);
  // The digits differ from run to run, so the name is matched by pattern. The sweep check in the
  // documents test plants a leftover of this short form and expects it to be spared.
  EXPECT_TRUE(std::regex_match(a[0], std::regex(R"(PATCH files /Persoenlich/b\.txt > /Persoenlich/B\.txt\.kvtmp-\d{1,9})"))) << a[0];
  EXPECT_EQ(u.baum().inhalt("/Persoenlich/B.txt"), "xy");
  EXPECT_EQ(sh.rufen("perso_rename", {{"path", "/Persoenlich/Fotos"}, {"target", "/Persoenlich/x/Fotos"}, {"isDir", true}}), OK_NULL);
  EXPECT_EQ(u.baum().inhalt("/Persoenlich/x/Fotos/a.jpg"), "12345");

  // The service refuses a non-empty folder; the recursive delete empties it first.
  u.baum().datei("/Persoenlich/x/y/c.txt", "c");
  // Hits just the first delete; the retry further down works normally.
  u.dienst.stoerung("/api/v2/user/files", {.status = 500, .anzahl = 1});
  EXPECT_EQ(sh.rufen("perso_delete", {{"items", {eintrag("/Persoenlich/x/y/c.txt", false), eintrag("/Persoenlich/B.txt", false)}}}),
            fehler("http", "Serverfehler (HTTP 500)."));
  // B.txt was second in the selection: the first error ends the command and leaves the later
  // entries untouched.
  EXPECT_TRUE(u.baum().existiert("/Persoenlich/B.txt"));
  EXPECT_EQ(sh.rufen("perso_delete", {{"items", {eintrag("/Persoenlich/x", true), eintrag("/Persoenlich/B.txt", false)}}}), OK_NULL);
  EXPECT_EQ(u.baum().unter("/Persoenlich"), std::vector<std::string>{"/Persoenlich/link"});  // never listed

  // Inside the system backups' folder, and out of a folder that only starts like it, moves go on.
  u.baum().datei("/Persoenlich/Systemsicherung/alt/stand.bin", "s");
  u.baum().datei("/Persoenlich/Systemsicherung2/c.txt", "c");
  EXPECT_EQ(sh.rufen("perso_rename", {{"path", "/Persoenlich/Systemsicherung/alt/stand.bin"}, {"target", "/Persoenlich/Systemsicherung/stand.bin"}, {"isDir", false}}), OK_NULL);
  EXPECT_EQ(u.baum().inhalt("/Persoenlich/Systemsicherung/stand.bin"), "s");
  // A guard that compared plain string beginnings would take this folder for the protected one and
  // refuse the move.
  EXPECT_EQ(sh.rufen("perso_rename", {{"path", "/Persoenlich/Systemsicherung2/c.txt"}, {"target", "/Persoenlich/c.txt"}, {"isDir", false}}), OK_NULL);
  EXPECT_EQ(u.baum().inhalt("/Persoenlich/c.txt"), "c");
}

TEST(DienstDateien, GuardsRefuseBeforeAnyRequest) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  const std::string persoText = "Aktion nur im persönlichen Bereich möglich.", archivText = "Aktion nur im Archiv möglich.";
  // Every path breaks a rule of the personal area: it lies outside, holds a ".." or an empty
  // segment, contains a control character, or ends in a slash with no name after it.
  for (std::string p : {"/Upload/x", "/Persoenlich/../x", "/Persoenlich//x", "/Persoenlich/a\nb", "/Filme/a", "/Persoenlich/"}) {
    // The source is a valid path, so the refusal has to come from the target.
    EXPECT_EQ(sh.rufen("perso_rename", {{"path", "/Persoenlich/a"}, {"target", p}, {"isDir", false}}), fehler("other", persoText)) << p;
    EXPECT_EQ(sh.rufen("perso_mkdir", {{"path", p}}), fehler("other", persoText)) << p;
    EXPECT_EQ(sh.rufen("perso_delete", {{"items", {eintrag(p, false)}}}), fehler("other", persoText)) << p;
    EXPECT_EQ(sh.rufen("perso_papierkorb", {{"items", {eintrag(p, false)}}}), fehler("other", persoText)) << p;
    // The guard must also hold for the joined path: "/Persoenlich/" plus "/a.pdf" gives
    // "/Persoenlich//a.pdf" with an empty segment. Overwriting is allowed here, so the save's own
    // state check can't be what refuses.
    EXPECT_EQ(sh.rufen("dokument_speichern", {{"path", p + "/a.pdf"}, {"datenB64", ""}, {"ueberschreiben", true}}),
              fehler("other", persoText)) << p;
  }
  for (std::string p : {"/", "/Upload/x", "/Persoenlich/x", "/A/../B", "/A//b", "/A/\x01"}) {
    // This user is no moderator, yet the answer speaks of the path and not of a missing right, so
    // the path is checked first.
    EXPECT_EQ(sh.rufen("mod_rename", {{"path", "/Filme/a"}, {"target", p}, {"isDir", false}}), fehler("other", archivText)) << p;
    EXPECT_EQ(sh.rufen("mod_mkdir", {{"path", p}}), fehler("other", archivText)) << p;
  }
  // Nothing leaves the system backups' folder, by rename or by move.
  const std::string sicherungText =
      "Systemsicherungen verwaltest du unter 💻 Computer-Backup – hier nichts ändern, sonst sind alle Stände dieses "
      "Geräts unbrauchbar.";
  // The targets include a sibling folder with the same beginning, the personal trash and, in the
  // last row, a new name for the protected folder itself, which counts as leaving it.
  for (auto [von, nach, ordner] : {std::tuple{"/Persoenlich/Systemsicherung/stand.bin", "/Persoenlich/stand.bin", false},
                                   {"/Persoenlich/Systemsicherung/snapshots", "/Persoenlich/Shared/snapshots", true},
                                   {"/Persoenlich/Systemsicherung/a", "/Persoenlich/Systemsicherung2/a", false},
                                   {"/Persoenlich/Systemsicherung/a", "/Persoenlich/_Papierkorb/a", false},
                                   {"/Persoenlich/Systemsicherung", "/Persoenlich/Alt", true}})
    EXPECT_EQ(sh.rufen("perso_rename", {{"path", von}, {"target", nach}, {"isDir", ordner}}), fehler("other", sicherungText))
        << von << " > " << nach;
  // Nor into the trash: a selection holding a system backup changes nothing, not even the day folder.
  EXPECT_EQ(sh.rufen("perso_papierkorb", {{"items", {eintrag("/Persoenlich/a.txt", false),
                                                     eintrag("/Persoenlich/Systemsicherung/stand.bin", false)}}}),
            fehler("other", sicherungText));
  // A personal entry sent to the moderation trash makes no folders for it.
  EXPECT_EQ(sh.rufen("mod_trash", {{"items", {eintrag("/Persoenlich/geheim/Steuer.pdf", false)}}}), fehler("other", archivText));
  // The area itself, written without the slash at the end, has a message of its own instead of the
  // general one.
  EXPECT_EQ(sh.rufen("perso_delete", {{"items", {eintrag("/Persoenlich", true)}}}),
            fehler("other", "Der persönliche Bereich selbst kann nicht gelöscht werden."));
  // An empty selection is a success with nothing to do.
  EXPECT_EQ(sh.rufen("perso_delete", {{"items", Json::array()}}), OK_NULL);
  // Covers all the commands above at once: the log was last cleared in the constructor, so a
  // request from any of them would show up here.
  EXPECT_EQ(u.anfragen(), std::vector<std::string>{});
}

TEST(DienstDateien, PersonalTrashMovesRestoresAndEmpties) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  const std::string tag = "/Persoenlich/_Papierkorb/" + heute();
  u.baum().datei("/Persoenlich/Fotos/2020/a.jpg", "1");
  // The path below the area is kept under the day folder, which is what later allows the file to
  // go back to its old place.
  EXPECT_EQ(sh.rufen("perso_papierkorb", {{"items", {eintrag("/Persoenlich/Fotos/2020/a.jpg", false)}}}), OK_NULL);
  EXPECT_EQ(u.baum().inhalt(tag + "/Fotos/2020/a.jpg"), "1");
  u.baum().datei("/Persoenlich/Fotos/2020/a.jpg", "2");
  // The same path is trashed a second time on the same day. The place under the day folder is
  // taken, so the newcomer gets six digits in brackets before its extension.
  EXPECT_EQ(sh.rufen("perso_papierkorb", {{"items", {eintrag("/Persoenlich/Fotos/2020/a.jpg", false)}}}), OK_NULL);
  auto drin = u.baum().unter(tag + "/Fotos/2020");
  ASSERT_EQ(drin.size(), 2u);
  // The suffixed name comes first because a space sorts before a dot.
  EXPECT_TRUE(std::regex_match(drin[0], std::regex(R"(.*/a \(\d{6}\)\.jpg)"))) << drin[0];

  // Restoring onto a taken place takes the suffixed name; the whole day folder.
  u.baum().datei("/Persoenlich/Fotos/2020/a.jpg", "3");
  // The count is of selected entries, not of files: the day folder holds two files and still
  // counts as 1.
  EXPECT_EQ(sh.rufen("perso_wiederherstellen", {{"items", {eintrag(tag, true)}}}), Json({{"ok", 1}}));
  EXPECT_FALSE(u.baum().existiert(tag));
  // Fotos was taken, so the day folder's Fotos came back under a suffixed name (times shown as "(t)").
  std::vector<std::string> perso;
  for (const auto& p : u.baum().unter("/Persoenlich")) perso.push_back(std::regex_replace(p, std::regex(R"( \(\d{6}\))"), " (t)"));
  // The suffix digits take part in the tree's own order. Sorting again after they are replaced
  // makes the comparison independent of the time of the run.
  std::sort(perso.begin(), perso.end());
  // A slash at the end marks a folder. Both trashed copies came back together inside the renamed
  // Fotos instead of being merged into the existing one, and the trash folder remains, now empty.
  EXPECT_EQ(perso, (std::vector<std::string>{"/Persoenlich/Fotos (t)/", "/Persoenlich/Fotos (t)/2020/",
                                             "/Persoenlich/Fotos (t)/2020/a (t).jpg", "/Persoenlich/Fotos (t)/2020/a.jpg",
                                             "/Persoenlich/Fotos/", "/Persoenlich/Fotos/2020/",
                                             "/Persoenlich/Fotos/2020/a.jpg", "/Persoenlich/_Papierkorb/"}));
  // The file that took the old place in the meantime keeps its content.
  EXPECT_EQ(u.baum().inhalt("/Persoenlich/Fotos/2020/a.jpg"), "3");
  // The trash folder is not an entry of itself and can't be restored.
  EXPECT_EQ(sh.rufen("perso_wiederherstellen", {{"items", {eintrag("/Persoenlich/_Papierkorb", true)}}}),
            fehler("other", "Nur Einträge im Papierkorb lassen sich wiederherstellen."));

  EXPECT_EQ(sh.rufen("perso_papierkorb", {{"items", {eintrag("/Persoenlich/Fotos", true)}}}), OK_NULL);
  EXPECT_EQ(sh.rufen("perso_papierkorb_leeren"), OK_NULL);
  // Emptying removes the trash folder too, not just what lies in it.
  EXPECT_FALSE(u.baum().existiert("/Persoenlich/_Papierkorb"));
  u.dienst.mitschnitt_leeren();
  // With no trash folder there, emptying is still a success, and the single request that finds
  // this out is all that is sent.
  EXPECT_EQ(sh.rufen("perso_papierkorb_leeren"), OK_NULL);
  EXPECT_EQ(u.anfragen().size(), 1u);
}

TEST(DienstDateien, ModeratorsReorganiseTheArchiveAndItsTrash) {
  DateienAngemeldet u("moderator=1");
  auto& sh = u.sh;
  EXPECT_EQ(sh.rufen("is_moderator"), Json({{"ok", true}}));
  // Makes the missing parents A and B as well, in contrast to perso_mkdir.
  EXPECT_EQ(sh.rufen("mod_mkdir", {{"path", "/A/B/C"}}), OK_NULL);
  // Asking for a folder that already exists is a success.
  EXPECT_EQ(sh.rufen("mod_mkdir", {{"path", "/A/B"}}), OK_NULL);
  // The target lies below the moved folder, so the move would cut B off from the tree.
  EXPECT_EQ(sh.rufen("mod_move", {{"items", {eintrag("/A/B", true)}}, {"target", "/A/B/C"}}),
            fehler("other", "„B“ kann nicht in sich selbst verschoben werden."));
  // B already lies in /A, so there is nothing to move and the count is 0 instead of an error.
  EXPECT_EQ(sh.rufen("mod_move", {{"items", {eintrag("/A/B", true)}}, {"target", "/A"}}), Json({{"ok", 0}}));
  EXPECT_EQ(sh.rufen("mod_move", {{"items", {eintrag("/A/B", true)}}, {"target", "/"}}), Json({{"ok", 1}}));
  EXPECT_TRUE(u.baum().ist_ordner("/B/C"));

  const std::string korb = "/_Papierkorb-Moderation/" + heute();
  u.baum().datei("/Filme/x.mkv", "1");
  EXPECT_EQ(sh.rufen("mod_trash", {{"items", {eintrag("/Filme/x.mkv", false)}}}), Json({{"ok", 1}}));
  EXPECT_EQ(u.baum().inhalt(korb + "/Filme/x.mkv"), "1");
  // A day folder of the moderation trash can't be trashed again.
  EXPECT_EQ(sh.rufen("mod_trash", {{"items", {eintrag(korb, true)}}}),
            fehler("other", "Liegt schon im Papierkorb (wird nach 30 Tagen gelöscht)."));
  u.baum().datei("/Zwischenspeicher-1/d/e.bin", "e");
  EXPECT_EQ(sh.rufen("mod_trash", {{"items", {eintrag("/Zwischenspeicher-1/d", true)}}}), Json({{"ok", 1}}));
  EXPECT_EQ(u.baum().unter("/Zwischenspeicher-1"), std::vector<std::string>{});
  // Its contents could be removed above, but the top folder itself is refused.
  EXPECT_EQ(sh.rufen("mod_trash", {{"items", {eintrag("/Zwischenspeicher-1", true)}}}),
            fehler("other", "Hier kann nichts gelöscht werden."));

  // Takes the old place again, so the trashed copy with content "1" has nowhere to return to.
  u.baum().datei("/Filme/x.mkv", "2");
  // In contrast to the personal trash, a taken place gives an error and no suffixed name.
  EXPECT_EQ(sh.rufen("mod_restore", {{"items", {eintrag(korb + "/Filme/x.mkv", false)}}}),
            fehler("other", "„/Filme/x.mkv“ gibt es schon – bitte zuerst dort umbenennen."));
  // The personal trash restores a whole day folder; here just entries inside one are accepted.
  EXPECT_EQ(sh.rufen("mod_restore", {{"items", {eintrag(korb, true)}}}),
            fehler("other", "Bitte Einträge innerhalb eines Datums-Ordners wählen."));
  // Restored to where it was; entries before a refused one stay restored.
  u.baum().datei("/Serien/S1/e.mkv", "e");
  EXPECT_EQ(sh.rufen("mod_trash", {{"items", {eintrag("/Serien/S1/e.mkv", false)}}}), Json({{"ok", 1}}));
  // The order matters: e.mkv goes back first, then x.mkv is refused. The answer carries the error
  // alone, so the two tree checks below are what show that the first move stood.
  EXPECT_EQ(sh.rufen("mod_restore", {{"items", {eintrag(korb + "/Serien/S1/e.mkv", false), eintrag(korb + "/Filme/x.mkv", false)}}}),
            fehler("other", "„/Filme/x.mkv“ gibt es schon – bitte zuerst dort umbenennen."));
  EXPECT_EQ(u.baum().inhalt("/Serien/S1/e.mkv"), "e");
  EXPECT_FALSE(u.baum().existiert(korb + "/Serien/S1/e.mkv"));
  // The folders of the old place are made again.
  u.baum().datei(korb + "/Musik/b.mp3", "b");
  EXPECT_EQ(sh.rufen("mod_restore", {{"items", {eintrag(korb + "/Musik/b.mp3", false)}}}), Json({{"ok", 1}}));
  EXPECT_EQ(u.baum().inhalt("/Musik/b.mp3"), "b");
  // Being a moderator doesn't loosen the guard on the personal area.
  EXPECT_EQ(sh.rufen("perso_delete", {{"items", {eintrag("/Persoenlich", true)}}})["err"]["code"], "other");
}

TEST(DienstDateien, ServiceErrorsReachThePage) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  u.dienst.stoerung("/api/v2/user/dirs", {.status = 403});
  EXPECT_EQ(sh.rufen("list_dir", {{"path", "/Persoenlich"}}), fehler("forbidden", "Keine Berechtigung für diese Aktion."));
  // The entry has no name. One unusable entry spoils the whole listing, so the page gets an error
  // and no shortened list.
  u.dienst.stoerung("/api/v2/user/dirs", {.status = 200, .koerper = R"([{"size":1}])"});
  EXPECT_EQ(sh.rufen("list_dir", {{"path", "/Persoenlich"}})["err"]["code"], "network");
  // On this route a 404 stays a plain HTTP error, whereas a missing folder or file is reported as
  // not_found.
  u.dienst.stoerung("/api/v2/user/profile", {.status = 404});
  EXPECT_EQ(sh.rufen("is_moderator"), fehler("http", "Serverfehler (HTTP 404)."));
  // Status 413 on an upload is translated to a full storage space.
  u.dienst.stoerung("/api/v2/user/files/upload", {.status = 413});
  EXPECT_EQ(sh.rufen("notiz_speichern", {{"text", "x"}})["err"]["code"], "space_full");
}

TEST(DienstDateien, DocumentsSaveWithoutOverwritingInPlace) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  const std::string pfad = "/Persoenlich/Briefe/Antrag.docx";
  u.baum().datei(pfad, "alt");
  auto st = sh.rufen("dokument_stand", {{"path", pfad}})["ok"];
  ASSERT_EQ(st["groesse"], 3) << st;
  // A missing file in an existing folder is a normal answer, null, which is what a new document
  // starts from. In the next line the folder itself is missing, and the error names the folder,
  // not the file.
  EXPECT_EQ(sh.rufen("dokument_stand", {{"path", "/Persoenlich/Briefe/fehlt.pdf"}}), OK_NULL);
  EXPECT_EQ(sh.rufen("dokument_stand", {{"path", "/Persoenlich/Fehlt/a.pdf"}}), fehler("not_found", "Nicht gefunden: /Persoenlich/Fehlt"));

  // Guarded save against the state the editor started from.
  auto speichern = [&](const std::string& p, const std::string& b64, Json erwartet, bool ueber) {
    return sh.rufen("dokument_speichern", {{"path", p}, {"datenB64", b64}, {"erwartet", erwartet}, {"ueberschreiben", ueber}});
  };
  // The file hasn't changed since st was read, so the save goes through.
  EXPECT_EQ(speichern(pfad, "bmV1", st, false), Json({{"ok", "gespeichert"}}));
  EXPECT_EQ(u.baum().inhalt(pfad), "neu");
  // The same st is now out of date. "neu" is as long as "alt", so a comparison of sizes alone
  // would miss the change; the state has to carry more than groesse.
  EXPECT_EQ(speichern(pfad, "QQ==", st, false), Json({{"ok", "veraltet"}}));
  // Base64 without its padding is refused. The state is stale here too, so the data is decoded
  // before the states are compared.
  EXPECT_EQ(speichern(pfad, "QQ", st, false), fehler("other", "Dokument konnte nicht gelesen werden."));
  // With ueberschreiben set, the same stale state no longer stops the save.
  EXPECT_EQ(speichern(pfad, "QQ==", st, true), Json({{"ok", "gespeichert"}}));
  EXPECT_EQ(u.baum().inhalt(pfad), "A");
  // A new document or a copy never replaces an existing file.
  EXPECT_EQ(speichern(pfad, "Qg==", nullptr, false), Json({{"ok", "veraltet"}}));
  EXPECT_EQ(u.baum().inhalt(pfad), "A");
  // A state of null means that no file is expected there, which is true for this name.
  EXPECT_EQ(speichern("/Persoenlich/Briefe/Kopie.docx", "Qg==", nullptr, false), Json({{"ok", "gespeichert"}}));
  // Also shows that the saves so far left no temporary or backup file behind.
  EXPECT_EQ(u.baum().unter("/Persoenlich/Briefe"),
            (std::vector<std::string>{"/Persoenlich/Briefe/Antrag.docx", "/Persoenlich/Briefe/Kopie.docx"}));

  // The sweep spares the user's file left by a failed case-only rename and a
  // backup that is the only copy of its document.
  u.baum().datei("/Persoenlich/Briefe/Foto.JPG.kvtmp-5", "foto");
  u.baum().datei("/Persoenlich/Briefe/Weg.docx.kvbak-1000000000000000000", "einzig");
  u.baum().datei("/Persoenlich/Briefe/Antrag.docx.kvtmp-1000000000000000000", "rest");
  // The sweep is part of an ordinary save: storing Antrag.docx cleans up in its folder.
  EXPECT_EQ(speichern(pfad, "Qw==", nullptr, true), Json({{"ok", "gespeichert"}}));
  EXPECT_TRUE(u.baum().existiert("/Persoenlich/Briefe/Foto.JPG.kvtmp-5"));
  EXPECT_TRUE(u.baum().existiert("/Persoenlich/Briefe/Weg.docx.kvbak-1000000000000000000"));
  EXPECT_FALSE(u.baum().existiert("/Persoenlich/Briefe/Antrag.docx.kvtmp-1000000000000000000"));

  // Loading: bytes, not JSON; the area argument picks the guard.
  EXPECT_EQ(sh.rufen("dokument_laden", {{"bereich", "perso"}, {"path", pfad}})["ok"]["bytes_b64"], "Qw==");
  u.baum().datei("/Filme/x.pdf", "%PDF");
  // Cleared here so that the empty log below covers the three refusals that follow.
  u.dienst.mitschnitt_leeren();
  const Json archiv_laden = {{"bereich", "archiv"}, {"path", "/Filme/x.pdf"}};
  EXPECT_EQ(sh.rufen("dokument_laden", {{"bereich", "perso"}, {"path", "/Filme/x.pdf"}}),
            fehler("other", "Aktion nur im persönlichen Bereich möglich."));
  // The area name is matched by exact case; an unknown one is refused and doesn't fall back to a
  // default.
  EXPECT_EQ(sh.rufen("dokument_laden", {{"bereich", "Perso"}, {"path", pfad}}), fehler("other", "Unbekannter Bereich."));
  EXPECT_EQ(sh.rufen("dokument_laden", archiv_laden), fehler("forbidden", "Keine Berechtigung für diese Aktion."));
  EXPECT_TRUE(u.dienst.mitschnitt().empty());
  // The page's flag opens the way to the service, which decides.
  EXPECT_EQ(sh.rufen("media_archiv", {{"erlaubt", true}}), OK_NULL);
  EXPECT_EQ(sh.rufen("dokument_laden", {{"bereich", "archiv"}, {"path", pfad}}), fehler("other", "Aktion nur im Archiv möglich."));
  EXPECT_EQ(sh.rufen("dokument_laden", archiv_laden), fehler("forbidden", "Keine Berechtigung für diese Aktion."));
  // The log holds nothing but the question about the user's right: the guard's refusal sent no
  // request, and the denied right stopped the call before the file was asked for.
  EXPECT_EQ(u.anfragen(), std::vector<std::string>{"GET konto/player "});
  u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.archiv = true; });
  // The right was granted after a refusal and counts at once, so an earlier no is not remembered.
  EXPECT_EQ(sh.rufen("dokument_laden", archiv_laden)["ok"]["bytes_b64"], "JVBERg==");
}

TEST(DienstDateien, DocumentsSaveFromARawBody) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  const std::string pfad = "/Persoenlich/Briefe/Antrag.docx";
  u.baum().datei(pfad, "alt");
  const Json st = sh.rufen("dokument_stand", {{"path", pfad}})["ok"];
  ASSERT_EQ(st["groesse"], 3) << st;
  // The stand as the page sends it: JSON text, URI-component-encoded.
  std::string stand_text;
  // Each byte that is not an ASCII letter or digit becomes a percent sign and two upper-case hex
  // digits, so "{" with the value 0x7B turns into "%7B". The unsigned type keeps isalnum defined
  // and the table index from going negative for bytes above 127.
  for (unsigned char c : st.dump()) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    if (std::isalnum(c)) stand_text.push_back(static_cast<char>(c));
    else stand_text += {'%', HEX[c >> 4], HEX[c & 15]};
  }
  // Arguments that can't be read give a plain text under err, not the object with code and message
  // that fehler builds.
  const auto fehler_rahmen = [](const std::string& text) { return Json{{"err", text}}; };
  struct Fall {
    Json kopf;
    std::string b64;
    Json erwartet;
    // What the file must hold after the row, whether or not that row saved anything.
    std::string inhalt;
  };
  // The rows run in order on one file and build on each other. The first row with stand_text saves
  // "neu", which makes the same state stale for the row after it. The last row leaves out the
  // erwartet header, which is accepted while overwriting. Its content starts with a null byte, so
  // the expected string needs its length of 3 spelled out.
  for (const auto& f : std::vector<Fall>{
           {{{"path", pfad}, {"erwartet", "null"}, {"ueberschreiben", "ja"}}, "bmV1",
            fehler_rahmen("invalid args `ueberschreiben` for command `dokument_speichern`: expected true or false"), "alt"},
           {{{"erwartet", "null"}, {"ueberschreiben", "true"}}, "bmV1",
            fehler_rahmen("invalid args `path` for command `dokument_speichern`: missing header"), "alt"},
           {{{"path", pfad}, {"erwartet", "%7B"}, {"ueberschreiben", "false"}}, "bmV1",
            fehler_rahmen("invalid args `erwartet` for command `dokument_speichern`: not JSON"), "alt"},
           {{{"path", pfad}, {"erwartet", stand_text}, {"ueberschreiben", "false"}}, "bmV1", Json({{"ok", "gespeichert"}}), "neu"},
           {{{"path", pfad}, {"erwartet", stand_text}, {"ueberschreiben", "false"}}, "QQ==", Json({{"ok", "veraltet"}}), "neu"},
           {{{"path", pfad}, {"erwartet", "null"}, {"ueberschreiben", "false"}}, "Qg==", Json({{"ok", "veraltet"}}), "neu"},
           {{{"path", "/Filme/a.docx"}, {"erwartet", "null"}, {"ueberschreiben", "true"}}, "Qg==",
            fehler("other", "Aktion nur im persönlichen Bereich möglich."), "neu"},
           {{{"path", pfad}, {"ueberschreiben", "true"}}, "AAEC", Json({{"ok", "gespeichert"}}), std::string("\0\1\2", 3)},
       }) {
    EXPECT_EQ(sh.roh_rufen("dokument_speichern", f.b64, f.kopf), f.erwartet) << f.kopf;
    EXPECT_EQ(u.baum().inhalt(pfad), f.inhalt) << f.kopf;
  }
}

// A name beyond ASCII as the page's bridge sends it: its UTF-8 bytes
// URI-component-encoded in the header; the file lands under that name.
TEST(DienstDateien, ADocumentWithANameBeyondAsciiIsSavedUnderItsName) {
  DateienAngemeldet u;
  const std::string pfad = "/Persoenlich/Briefe/Grüße.txt";
  u.baum().datei("/Persoenlich/Briefe/alt.txt", "x");
  std::string kodiert;
  // Works on bytes, not characters: "ü" is stored as C3 BC and becomes "%C3%BC".
  for (unsigned char c : pfad) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    if (std::isalnum(c) || c == '.') kodiert.push_back(static_cast<char>(c));
    else kodiert += {'%', HEX[c >> 4], HEX[c & 15]};
  }
  // Pins the test's own encoder first, so that a failure further down points at the command.
  ASSERT_EQ(kodiert, "%2FPersoenlich%2FBriefe%2FGr%C3%BC%C3%9Fe.txt");
  EXPECT_EQ(u.sh.roh_rufen("dokument_speichern", "R3LDvMOfZQ==", {{"path", kodiert}, {"erwartet", "null"}, {"ueberschreiben", "false"}}),
            Json({{"ok", "gespeichert"}}));
  EXPECT_EQ(u.baum().inhalt(pfad), "Grüße");
  const Json zeilen = u.sh.rufen("list_dir", {{"path", "/Persoenlich/Briefe"}})["ok"];
  std::vector<std::string> namen;
  for (const auto& z : zeilen) namen.push_back(z["name"]);
  EXPECT_NE(std::find(namen.begin(), namen.end(), "Grüße.txt"), namen.end()) << zeilen;
  // The size counts bytes: G, r and e take one each, "ü" and "ß" two each, which makes 7.
  EXPECT_EQ(u.sh.rufen("dokument_stand", {{"path", pfad}})["ok"]["groesse"], 7);
}

TEST(DienstDateien, AFailedSaveLeavesTheDocumentAsItWas) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  const std::string ordner = "/Persoenlich/Briefe", pfad = ordner + "/Antrag.docx";
  u.baum().datei(pfad, "alt");
  auto st = sh.rufen("dokument_stand", {{"path", pfad}})["ok"];
  auto speichern = [&](Json erwartet, bool ueber) {
    return sh.rufen("dokument_speichern", {{"path", pfad}, {"datenB64", "bmV1"}, {"erwartet", erwartet}, {"ueberschreiben", ueber}});
  };
  // Any temporary or backup file left in the folder would make the comparisons with this list
  // fail.
  const std::vector<std::string> nur_dokument{pfad};

  // The listing after the upload shows another state: the upload is removed again.
  u.dienst.stoerung("/api/v2/user/dirs", {.status = 200, .koerper = R"([{"name":"Antrag.docx","size":9,"mode":420}])",
                                          .auslassen = 1});
  // auslassen lets the first listing through and falsifies the second. That one claims 9 bytes for
  // a document of 3, as if someone had changed it during the upload.
  EXPECT_EQ(speichern(st, false), Json({{"ok", "veraltet"}}));
  EXPECT_EQ(u.baum().inhalt(pfad), "alt");
  EXPECT_EQ(u.baum().unter(ordner), nur_dokument);

  // Moving the new file into place fails: the old one is moved back, the upload removed.
  u.dienst.stoerung("/api/v2/user/files", {.status = 500, .koerper = "{}", .auslassen = 1});
  // The skipped request is the one that moves the old file aside; the 500 then hits the move of
  // the upload into its place.
  EXPECT_EQ(speichern(st, false), fehler("http", "Serverfehler (HTTP 500)."));
  EXPECT_EQ(u.baum().inhalt(pfad), "alt");
  EXPECT_EQ(u.baum().unter(ordner), nur_dokument);
  auto a = u.anfragen();
  // Has to stop the test here, since the next lines index from the end of the list.
  ASSERT_GE(a.size(), 4u);
  // The backup goes back before the upload is deleted, so the document is in place again before
  // any cleaning up.
  EXPECT_TRUE(std::regex_match(a[a.size() - 2], std::regex(R"(PATCH files /Persoenlich/Briefe/Antrag\.docx\.kvbak-\d+ > /Persoenlich/Briefe/Antrag\.docx)")))
      << a[a.size() - 2];
  EXPECT_TRUE(std::regex_match(a.back(), std::regex(R"(DELETE files /Persoenlich/Briefe/Antrag\.docx\.kvtmp-\d+)"))) << a.back();

  // Moving the old file aside fails: the document stays, the upload is removed.
  u.dienst.stoerung("/api/v2/user/files", {.status = 403, .koerper = "{}"});
  // Without auslassen the first move is hit, so there is no backup yet that would have to go back.
  EXPECT_EQ(speichern(nullptr, true), fehler("forbidden", "Keine Berechtigung für diese Aktion."));
  EXPECT_EQ(u.baum().inhalt(pfad), "alt");
  EXPECT_EQ(u.baum().unter(ordner), nur_dokument);
}

TEST(DienstDateien, NotesAreReadAndWrittenWhole) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  // A notes file that doesn't exist yet reads as empty text, and the single request shows that
  // reading doesn't create it.
  EXPECT_EQ(sh.rufen("notiz_lesen"), Json({{"ok", ""}}));
  EXPECT_EQ(u.anfragen().size(), 1u);
  // Windows line ends and letters beyond ASCII have to come back unchanged.
  EXPECT_EQ(sh.rufen("notiz_speichern", {{"text", "# Hallo\r\nä"}}), OK_NULL);
  EXPECT_EQ(sh.rufen("notiz_lesen"), Json({{"ok", "# Hallo\r\nä"}}));
  // The byte FF is not valid UTF-8. Reading replaces it with U+FFFD instead of failing, so the
  // notes stay readable.
  u.baum().datei("/Persoenlich/Notizen/Notizen.md", "a\xff");
  EXPECT_EQ(sh.rufen("notiz_lesen"), Json({{"ok", "a\uFFFD"}}));
  u.dienst.mitschnitt_leeren();
  std::string gross;
  // "ä" takes two bytes in UTF-8, so this makes 1,048,578 bytes, two above 1 MiB, from little more
  // than half as many characters. The limit therefore counts bytes, and it is checked before
  // anything is sent.
  for (int i = 0; i < 524289; ++i) gross += "ä";
  EXPECT_EQ(sh.rufen("notiz_speichern", {{"text", gross}}), fehler("other", "Die Notizen sind zu gross (max. 1 MB)."));
  EXPECT_EQ(u.anfragen(), std::vector<std::string>{});
  // One byte above 1 MiB: the same limit holds for reading a file that came from elsewhere.
  u.baum().datei("/Persoenlich/Notizen/Notizen.md", std::string(1048577, 'x'));
  EXPECT_EQ(sh.rufen("notiz_lesen"), fehler("other", "Die Notizen sind zu gross (max. 1 MB)."));
}

}  // namespace

namespace {

const std::string FORMAT_TEXT = "Dieses Format kann die Vorschau nicht anzeigen – bitte herunterladen.";
std::string bild_zu_gross(int mb) {
  return "Das Bild ist zu gross für die Vorschau (" + std::to_string(mb) + " MB, höchstens 50 MB) – bitte herunterladen.";
}
Json bild(const std::string& bereich, const std::string& pfad) { return {{"bereich", bereich}, {"path", pfad}}; }

}  // namespace

TEST(DienstDateien, ImagePreviewChecksAreaGuardAndTypeBeforeAnyRequest) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  u.baum().datei("/Persoenlich/Fotos/Bild.JPG", "JPG");
  u.baum().datei("/Persoenlich/.png", "PNG");
  u.baum().datei("/Bilder/Berg.png", "BERG");
  u.baum().datei("/Bilder/Liesmich.txt", "txt");
  const std::string perso = "Aktion nur im persönlichen Bereich möglich.", archiv = "Aktion nur im Archiv möglich.";
  struct Fall {
    Json args;
    Json antwort;
  };
  // README has no extension. In the second row the one dot belongs to the folder Fotos.alt, so the
  // extension has to be taken from the last path segment. The Perso row names a valid image and
  // still fails, on the area alone.
  const Fall ohne_anfrage[] = {
      {bild("perso", "/Persoenlich/Fotos/README"), fehler("other", FORMAT_TEXT)},
      {bild("perso", "/Persoenlich/Fotos.alt/README"), fehler("other", FORMAT_TEXT)},
      {bild("perso", "/Persoenlich/Bild.tiff"), fehler("other", FORMAT_TEXT)},
      {bild("perso", "/Persoenlich/Bild.heic"), fehler("other", FORMAT_TEXT)},
      {bild("Perso", "/Persoenlich/Fotos/Bild.JPG"), fehler("other", "Unbekannter Bereich.")},
      {bild("perso", "/Bilder/Berg.png"), fehler("other", perso)},
      {bild("perso", "/Persoenlich/../Bilder/Berg.png"), fehler("other", perso)},
      // The archive is closed until the page opens it, whatever the type.
      {bild("archiv", "/Bilder/Liesmich.txt"), fehler("forbidden", "Keine Berechtigung für diese Aktion.")},
      {bild("archiv", "/Bilder/Berg.png"), fehler("forbidden", "Keine Berechtigung für diese Aktion.")},
  };
  for (const auto& f : ohne_anfrage) EXPECT_EQ(sh.rufen("bild_laden", f.args), f.antwort) << f.args;
  EXPECT_EQ(u.anfragen(), std::vector<std::string>{});

  // The upper-case extension is accepted as an image type.
  EXPECT_EQ(sh.rufen("bild_laden", bild("perso", "/Persoenlich/Fotos/Bild.JPG"))["ok"]["bytes_b64"], "SlBH");
  // A name that consists of nothing but the extension still counts as a PNG.
  EXPECT_EQ(sh.rufen("bild_laden", bild("perso", "/Persoenlich/.png"))["ok"]["bytes_b64"], "UE5H");

  // Once the page opened the archive: guard, then the service's word, then the type.
  EXPECT_EQ(sh.rufen("media_archiv", {{"erlaubt", true}}), OK_NULL);
  EXPECT_EQ(sh.rufen("bild_laden", bild("archiv", "/Persoenlich/.png")), fehler("other", archiv));
  // A text file in the archive is answered with the missing right, not with the format message, so
  // a user without the right learns nothing about the type check.
  EXPECT_EQ(sh.rufen("bild_laden", bild("archiv", "/Bilder/Liesmich.txt")), fehler("forbidden", "Keine Berechtigung für diese Aktion."));
  u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.archiv = true; });
  EXPECT_EQ(sh.rufen("bild_laden", bild("archiv", "/Bilder/Liesmich.txt")), fehler("other", FORMAT_TEXT));
  EXPECT_EQ(sh.rufen("bild_laden", bild("archiv", "/Bilder/Berg.png"))["ok"]["bytes_b64"], "QkVSRw==");

  // Failures of the service reach the page as errors, never as image data.
  EXPECT_EQ(sh.rufen("bild_laden", bild("archiv", "/Bilder/Fehlt.png")), fehler("not_found", "Nicht gefunden: /Bilder/Fehlt.png"));
  // The error page's HTML body must not reach the page as the image's bytes.
  u.dienst.stoerung("/api/v2/user/files", {.status = 500, .koerper = "<html>kaputt</html>", .typ = "text/html"});
  EXPECT_EQ(sh.rufen("bild_laden", bild("archiv", "/Bilder/Berg.png")), fehler("http", "Serverfehler (HTTP 500)."));

  EXPECT_EQ(sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  EXPECT_EQ(sh.rufen("bild_laden", bild("perso", "/Persoenlich/Bild.tiff")),
            fehler("other", "The preview can't show this format – please download the file."));
}

TEST(DienstDateien, ImagePreviewLoadsUpTo50MiBAndRefusesMore) {
  DateienAngemeldet u("perso_quota=1000000000");
  auto& sh = u.sh;
  // 50 times 1,048,576 bytes. A file of exactly this size must still load.
  const std::uint64_t grenze = 52'428'800;
  std::string gross(grenze, '\0');
  // Writes a running number at the start of each 4096-byte block, so the content is not one
  // constant. The first number is 0, which leaves the start all zeros: six zero bytes encode to
  // the eight letters A compared below.
  for (std::size_t i = 0; i < gross.size(); i += 4096) gross[i] = static_cast<char>(i / 4096);
  u.baum().datei("/Persoenlich/Voll.png", std::move(gross));
  auto r = sh.rufen("bild_laden", bild("perso", "/Persoenlich/Voll.png"));
  // Cut to 300 characters, as the full answer would put some 70 MB into the failure message.
  ASSERT_TRUE(r.contains("ok")) << r.dump().substr(0, 300);
  const auto b64 = r["ok"]["bytes_b64"].get<std::string>();
  // Base64 turns each started group of 3 bytes into 4 characters: 17,476,267 groups make
  // 69,905,068 characters. The exact length shows that nothing was cut off.
  EXPECT_EQ(b64.size(), (grenze + 2) / 3 * 4);
  EXPECT_EQ(b64.substr(0, 8), "AAAAAAAA");

  // An announced length above the limit fails before the body is read: the
  // body breaks off after one byte, which a reader would see as a network error.
  struct Fall {
    kvfake::Stoerung stoerung;
    std::string text;
  };
  std::vector<Fall> faelle;
  // One byte over the limit is already refused, although the message, in whole megabytes, still
  // says 50.
  faelle.push_back({{.koerper = "x", .laenge = grenze + 1}, bild_zu_gross(50)});
  faelle.push_back({{.koerper = "x", .laenge = 80ull * 1048576}, bild_zu_gross(80)});
  // Without a length the chunks are read until the next would pass the limit.
  faelle.push_back({{.koerper = std::string(60ull * 1048576, 'b'), .ohne_laenge = true}, bild_zu_gross(50)});
  // Not const, because the canned reply with its large body is moved out of the row.
  for (auto& f : faelle) {
    u.dienst.stoerung("/api/v2/user/files", std::move(f.stoerung));
    EXPECT_EQ(sh.rufen("bild_laden", bild("perso", "/Persoenlich/Voll.png")), fehler("other", f.text));
  }
  // The same announced body without the limit would have been a network failure.
  u.dienst.stoerung("/api/v2/user/files", {.koerper = "x", .laenge = 10});
  EXPECT_EQ(sh.rufen("bild_laden", bild("perso", "/Persoenlich/Voll.png"))["err"]["code"], "network");
}

TEST(DienstDateien, FolderSizesAndPatternSearchForModeratorsOverTheTree) {
  DateienAngemeldet u("moderator=1");
  auto& sh = u.sh;
  u.baum().datei("/Filme/a.mkv", "123");
  u.baum().datei("/Filme/Serie/S1/B.MKV", "12345");
  u.baum().datei("/Filme/Serie/c.srt", "12");
  auto mod = [&](const std::string& pfad, Json body) {
    return sh.rufen("mod_ki", {{"method", "POST"}, {"path", pfad}, {"body", std::move(body)}});
  };
  auto g = mod("groesse", {{"pfad", "/Filme"}})["ok"];
  // 3 bytes of a.mkv, 5 of B.MKV and 2 of c.srt.
  EXPECT_EQ(g["bytes"], 10);
  EXPECT_EQ(g["dateien"], 3);
  // Serie and S1; the folder asked about is not counted itself.
  EXPECT_EQ(g["ordner"], 2);
  EXPECT_EQ(g["unvollstaendig"], false);
  // Just the direct children are listed, each with the total of everything below it: Serie has 5
  // bytes from S1/B.MKV and 2 from c.srt.
  EXPECT_EQ(g["kinder"], Json::parse(R"([{"name":"Serie","bytes":7,"dateien":2,"ist_ordner":true},
                                         {"name":"a.mkv","bytes":3,"dateien":1,"ist_ordner":false}])"));
  auto namen = [&](const std::string& muster) {
    std::vector<std::string> out;
    auto r = mod("suche", {{"pfad", "/Filme"}, {"muster", muster}});
    for (const auto& t : r["ok"]["treffer"]) out.push_back(t["pfad"]);
    return out;
  };
  using V = std::vector<std::string>;
  // Letter case is ignored, so B.MKV matches too.
  EXPECT_EQ(namen("*.mkv"), (V{"/Filme/Serie/S1/B.MKV", "/Filme/a.mkv"}));
  EXPECT_EQ(namen("?.mkv"), (V{"/Filme/Serie/S1/B.MKV", "/Filme/a.mkv"}));
  EXPECT_EQ(namen("SERIE"), (V{"/Filme/Serie"}));
  // With a wildcard the whole name has to match and "?" stands for one character: S1 fits, while
  // Serie is too long and c.srt merely contains such a pair.
  EXPECT_EQ(namen("s?"), (V{"/Filme/Serie/S1"}));
  // Without a wildcard a part of the name is enough: "c" finds c.srt.
  auto t = mod("suche", {{"pfad", "/Filme/Serie"}, {"muster", "c"}})["ok"]["treffer"][0];
  EXPECT_EQ(t["name"], "c.srt");
  EXPECT_EQ(t["groesse"], 2);
  EXPECT_TRUE(t["geaendert"].is_string());

  // The right is withdrawn in the middle of the session, and the next call is refused without a
  // new sign-in.
  u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.beschreibung = ""; });
  EXPECT_EQ(mod("groesse", {{"pfad", "/Filme"}}), fehler("other", "Nur für Moderatoren"));
}

TEST(DienstDateien, SharedLinksAreListedCreatedAndDeleted) {
  DateienAngemeldet u;
  auto& sh = u.sh;
  u.baum().datei("/Persoenlich/Shared/Bericht.pdf", "%PDF");
  u.baum().datei("/Persoenlich/Anderes.pdf", "%PDF");
  auto konto = [&](const std::string& methode, const std::string& pfad, Json body = nullptr) {
    return sh.rufen("konto", {{"method", methode}, {"path", pfad}, {"body", std::move(body)}});
  };
  // tage lists the lifetimes that may be asked for; the rejected value 2 below is not among them.
  EXPECT_EQ(konto("GET", "konto/shared"), Json({{"ok", {{"links", Json::array()}, {"tage", {1, 7, 30}}}}}));
  // No tage is given, so the service picks the lifetime. The comparison below requires it to be
  // shorter than 7 days. "geheim" has exactly the 6 characters that a password needs at least.
  auto eins = konto("POST", "konto/shared", {{"pfad", "/Persoenlich/Shared/Bericht.pdf"}, {"kennwort", "geheim"}})["ok"];
  EXPECT_EQ(eins["name"], "Bericht.pdf");
  EXPECT_TRUE(eins["link"].get<std::string>().starts_with("https://"));
  // 72 characters is the longest password allowed.
  auto sieben = konto("POST", "konto/shared", {{"pfad", "/Persoenlich/Shared/Bericht.pdf"}, {"kennwort", std::string(72, 'k')}, {"tage", 7}});
  EXPECT_GT(sieben["ok"]["ablauf"].get<std::string>(), eins["ablauf"].get<std::string>());
  auto links = konto("GET", "konto/shared")["ok"]["links"];
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0]["pfad"], "/Persoenlich/Shared/Bericht.pdf");

  // 5 and 73 characters lie just outside the limits. Anderes.pdf does exist, so it is refused for
  // its folder and not as missing.
  const std::pair<Json, std::string> falsch[] = {
      {{{"pfad", "/Persoenlich/Shared/Bericht.pdf"}, {"kennwort", "12345"}}, "Kennwort: 6 bis 72 Zeichen."},
      {{{"pfad", "/Persoenlich/Shared/Bericht.pdf"}, {"kennwort", std::string(73, 'k')}}, "Kennwort: 6 bis 72 Zeichen."},
      {{{"pfad", "/Persoenlich/Anderes.pdf"}, {"kennwort", "geheim"}}, "Nur Dateien im Ordner „Shared“ können geteilt werden."},
      {{{"pfad", "/Persoenlich/Shared/Fehlt.pdf"}, {"kennwort", "geheim"}}, "Datei nicht gefunden"},
      {{{"pfad", "/Persoenlich/Shared/Bericht.pdf"}, {"kennwort", "geheim"}, {"tage", 2}}, "Ungültige Gültigkeit"},
  };
  for (const auto& [body, text] : falsch) EXPECT_EQ(konto("POST", "konto/shared", body), fehler("other", text)) << body;

  // Deletes the first link in the list. The one that remains has the expiry of the 7-day link, so
  // the list is in order of creation.
  EXPECT_EQ(konto("POST", "konto/shared/" + links[0]["id"].get<std::string>() + "/loeschen"), Json({{"ok", Json::object()}}));
  links = konto("GET", "konto/shared")["ok"]["links"];
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["ablauf"], sieben["ok"]["ablauf"]);
}
