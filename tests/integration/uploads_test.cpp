// The upload list through the headless shell against the fake service: the
// picked-paths rule, the rules of both areas, one upload at a time, the
// service's refusals, cancel, clear and sign-out.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "dienst_hilfen.hpp"

// A namespace of its own: the unity build joins this file with others.
namespace upload_tests {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;
namespace fs = std::filesystem;

struct UploadUmfeld : kvtest::Umfeld {
  UploadUmfeld() : sh(shell()) {
    dienst.nutzer_anlegen("anna", {"pw", false, "", "perso_quota=100000000"});
    EXPECT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
    lokal = ordner.pfad() / "lokal";
    fs::create_directories(lokal);
  }
  std::string datei(const std::string& name, const std::string& inhalt) {
    fs::path p = lokal / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << inhalt;
    return p.string();
  }
  // The paths as the user's pick in an open dialog of ours.
  void waehlen(const std::vector<std::string>& pfade) {
    ASSERT_EQ(sh.dialog(pfade), OK_NULL);
    ASSERT_EQ(sh.rufen("dialog|open", {{"multiple", true}}), Json({{"ok", pfade}}));
  }
  // Polls the list until no entry is queued or running.
  Json fertige_liste() {
    for (int i = 0; i < 400; ++i) {
      auto l = sh.rufen("uploads")["ok"];
      bool offen = false;
      for (const auto& e : l) offen = offen || e["state"] == "queued" || e["state"] == "running";
      if (!offen) return l;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "uploads did not finish";
    return sh.rufen("uploads")["ok"];
  }
  Json warten_auf_zustand(std::uint64_t id, const std::string& zustand) {
    for (int i = 0; i < 400; ++i) {
      const Json liste = sh.rufen("uploads")["ok"];
      for (const auto& e : liste)
        if (e["id"] == id && e["state"] == zustand) return e;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "upload " << id << " never " << zustand << ": " << sh.rufen("uploads");
    return nullptr;
  }
  fs::path lokal;
  kvtest::Shell sh;
};

// name -> (state, message) of a list.
std::map<std::string, std::pair<std::string, Json>> nach_name(const Json& liste) {
  std::map<std::string, std::pair<std::string, Json>> m;
  for (const auto& e : liste) m[e["name"]] = {e["state"], e["message"]};
  return m;
}

TEST(Uploads, OnlyPickedPathsAreTakenEachForOneCall) {
  UploadUmfeld u;
  auto p = u.datei("Song.mp3", "abc");
  const Json nicht_gewaehlt = fehler("other", "Diese Datei wurde weder gewählt noch hineingezogen.");
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {p}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}}), nicht_gewaehlt);
  u.waehlen({p});
  // A pick admits its path once per call, in any spelling: the call is refused and the pick stays.
  const std::string punkt = (u.lokal / "." / "Song.mp3").string();
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {p, p, punkt}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}}),
            nicht_gewaehlt);
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {p, punkt}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}}),
            nicht_gewaehlt);
  // Lexically the same path.
  auto umweg = (u.lokal / "x" / ".." / "Song.mp3").string();
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {umweg}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}}),
            Json({{"ok", {{"accepted", 1}, {"skipped", 0}}}}));
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {p}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}}), nicht_gewaehlt);
  // A refused call leaves nothing queued.
  u.sh.rufen("sprache_setzen", {{"sprache", "en"}});
  auto q = u.datei("b.mp3", "b");
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {q}}, {"persoDir", nullptr}, {"free", nullptr}}),
            fehler("other", "This file was neither chosen nor dropped here."));
  EXPECT_EQ(u.fertige_liste().size(), 1u);

  // Files dropped on our window are picked as well, once; its page hears the drop.
  auto r = u.datei("r.mp3", "r");
  u.sh.ereignisse.clear();
  EXPECT_EQ(u.sh.ablegen("main", {r}), OK_NULL);
  Json gezogen;
  for (const auto& ev : u.sh.ereignisse)
    if (ev["event"] == "kv:ziehen") gezogen = ev;
  EXPECT_EQ(gezogen, Json({{"event", "kv:ziehen"},
                           {"payload", {{"type", "drop"}, {"paths", {r}}, {"position", {{"x", 0}, {"y", 0}}}}},
                           {"target", "main"}}));
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {r}}, {"persoDir", nullptr}, {"free", nullptr}}),
            Json({{"ok", {{"accepted", 1}, {"skipped", 0}}}}));
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {r}}, {"persoDir", nullptr}, {"free", nullptr}}),
            fehler("other", "This file was neither chosen nor dropped here."));
}

TEST(Uploads, FreeAreaTakesOnlyMediaAndNamesWhyAFileWasRefused) {
  UploadUmfeld u;
  std::vector<std::string> pfade;
  for (auto n : {"Song.MP3", "setup.exe", "clip.exe.mp4", "notes.txt", "README", ".hidden.mp3"})
    pfade.push_back(u.datei(n, std::string("inhalt von ") + n));
  u.datei("Musik/b.mp3", "b");
  u.datei("Musik/a.mp3", "a");
  u.datei("Musik/notes.txt", "t");
  u.datei("Musik/.x/c.mp3", "c");
  pfade.push_back((u.lokal / "Musik").string());
  u.waehlen(pfade);
  u.sh.ereignisse.clear();
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", pfade}, {"persoDir", nullptr}, {"free", nullptr}}),
            Json({{"ok", {{"accepted", 3}, {"skipped", 2}}}}));
  auto liste = u.fertige_liste();
  using P = std::pair<std::string, Json>;
  EXPECT_EQ(nach_name(liste), (std::map<std::string, P>{
                                  {"Song.MP3", P{"done", "Erfolgreich hochgeladen – danke!"}},
                                  {"setup.exe", P{"rejected", "Programme und Skripte sind nicht erlaubt."}},
                                  {"clip.exe.mp4", P{"rejected", "Programme und Skripte sind nicht erlaubt."}},
                                  {"notes.txt", P{"rejected", "Nur Audio- und Videodateien sind erlaubt."}},
                                  {"README", P{"rejected", "Datei ohne Endung."}},
                                  {".hidden.mp3", P{"rejected", "Versteckte Dateien sind nicht erlaubt."}},
                                  {"Musik/a.mp3", P{"done", "Erfolgreich hochgeladen – danke!"}},
                                  {"Musik/b.mp3", P{"done", "Erfolgreich hochgeladen – danke!"}},
                              }))
      << liste;
  // List order, ids rising, every entry of the free area, the whole file sent.
  EXPECT_EQ(liste[6]["name"], "Musik/a.mp3");
  for (std::size_t i = 1; i < liste.size(); ++i) EXPECT_GT(liste[i]["id"], liste[i - 1]["id"]);
  for (const auto& e : liste) EXPECT_EQ(e["area"], "upload");
  EXPECT_EQ(liste[0]["sent"], liste[0]["size"]);
  EXPECT_EQ(liste[0]["size"], std::string("inhalt von Song.MP3").size());
  // One batch folder for the call, the bytes as they were.
  auto unter = u.dienst.baum().unter("/Upload", "");
  ASSERT_EQ(unter.size(), 5u) << ::testing::PrintToString(unter);
  EXPECT_TRUE(std::regex_match(unter[0], std::regex("/Upload/u[0-9a-z]{12}/"))) << unter[0];
  EXPECT_EQ(u.dienst.baum().inhalt(unter[0].substr(0, unter[0].size() - 1) + "/Song.MP3", ""), "inhalt von Song.MP3");
  EXPECT_EQ(u.dienst.baum().inhalt(unter[0].substr(0, unter[0].size() - 1) + "/Musik/a.mp3", ""), "a");
  bool gemeldet = false;
  for (const auto& e : u.sh.ereignisse) gemeldet = gemeldet || e["event"] == "uploads-changed";
  EXPECT_TRUE(gemeldet);

  // Clearing keeps only unfinished entries.
  EXPECT_EQ(u.sh.rufen("clear_uploads"), OK_NULL);
  EXPECT_EQ(u.sh.rufen("uploads"), Json({{"ok", Json::array()}}));
  EXPECT_EQ(u.sh.rufen("upload_endungen")["ok"].size(), 36u);
}

TEST(Uploads, PersonalUploadsSkipSystemFilesAndCheckTheSpace) {
  UploadUmfeld u;
  for (auto n : {"Thumbs.db", "desktop.ini", ".DS_Store", ".gitignore", "tool.exe"}) u.datei(std::string("Ordner/") + n, n);
  const std::string ordner = (u.lokal / "Ordner").string();
  u.waehlen({ordner});
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {ordner}}, {"persoDir", "/Persoenlich/Ziel"}, {"free", 17}}),
            fehler("other", "Nicht genug Platz: 18 B ausgewählt, 17 B frei."));
  u.waehlen({ordner});
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {ordner}}, {"persoDir", "/Filme"}, {"free", nullptr}}),
            fehler("other", "Aktion nur im persönlichen Bereich möglich."));
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {ordner}}, {"persoDir", "/Persoenlich/Ziel"}, {"free", 18}}),
            Json({{"ok", {{"accepted", 2}, {"skipped", 3}}}}));
  auto liste = u.fertige_liste();
  ASSERT_EQ(liste.size(), 2u);
  for (const auto& e : liste) {
    EXPECT_EQ(e["state"], "done");
    EXPECT_EQ(e["message"], "Hochgeladen");
    EXPECT_EQ(e["area"], "perso");
  }
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/Ordner/.gitignore"), ".gitignore");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/Ordner/tool.exe"), "tool.exe");
}

// The service's refusals end in the entry, by area; a 401 is not renewed.
TEST(Uploads, TheServicesRefusalsEndInTheEntry) {
  UploadUmfeld u;
  struct Fall {
    int status;
    std::vector<std::pair<std::string, std::string>> kopf;
    bool persoenlich;
    const char* meldung;
  };
  const Fall faelle[] = {
      {401, {}, true, "Nicht angemeldet."},
      {403, {{"x-kv-2fa", "erforderlich"}}, true, "2-Faktor-Anmeldung nötig."},
      {403, {}, true, "Vom Server abgelehnt (Dateiname nicht erlaubt)."},
      {403, {}, false, "Vom Server abgelehnt – nur Audio- und Videodateien sind erlaubt."},
      {413, {}, true, "Speicher voll – nicht genug Platz frei."},
      {413, {}, false, "Datei ist zu gross für den Server."},
      {500, {}, true, "Serverfehler (HTTP 500)."},
  };
  const auto tokens_vorher = u.dienst.anzahl("/api/v2/user/token");
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::to_string(f.status) + " " + f.meldung);
    auto p = u.datei("lied.mp3", "inhalt");
    u.waehlen({p});
    u.dienst.stoerung("/api/v2/user/files/upload", {.status = f.status, .kopf = f.kopf, .anzahl = 1});
    const Json ziel = f.persoenlich ? Json("/Persoenlich") : Json(nullptr);
    ASSERT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {p}}, {"persoDir", ziel}, {"free", nullptr}})["ok"]["accepted"], 1);
    auto liste = u.fertige_liste();
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0]["state"], "error");
    EXPECT_EQ(liste[0]["message"], f.meldung);
    EXPECT_EQ(liste[0]["speed"], 0);
    EXPECT_EQ(u.sh.rufen("clear_uploads"), OK_NULL);
  }
  EXPECT_EQ(u.dienst.anzahl("/api/v2/user/token"), tokens_vorher);
  // Exactly the upload's own headers: no language, no wait for a continue.
  for (const auto& m : u.dienst.mitschnitt()) {
    if (m.pfad != "/api/v2/user/files/upload") continue;
    EXPECT_EQ(m.kopf.count("accept-language"), 0u);
    EXPECT_EQ(m.kopf.count("expect"), 0u);
    EXPECT_EQ(m.kopf.find("content-type")->second, "application/octet-stream");
    EXPECT_TRUE(m.kopf.find("authorization")->second.starts_with("Bearer "));
    EXPECT_EQ(m.query.at("mkdir_parents"), "true");
  }
}

TEST(Uploads, CancelAndSignOutEndInTheEntry) {
  UploadUmfeld u;
  std::vector<std::string> pfade;
  for (auto n : {"c.mp3", "d.mp3", "e.mp3"}) pfade.push_back(u.datei(n, n));
  u.waehlen(pfade);
  // A slow receiver keeps c running; canceling it starts d at once, and a
  // canceled entry stays canceled.
  u.dienst.stoerung("/api/v2/user/files/upload", {.status = 201, .verzoegerung = std::chrono::seconds(30), .anzahl = 2});
  ASSERT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", pfade}, {"persoDir", "/Persoenlich"}, {"free", nullptr}})["ok"]["accepted"], 3);
  const Json liste = u.sh.rufen("uploads")["ok"];
  ASSERT_EQ(liste.size(), 3u);
  const std::uint64_t c = liste[0]["id"], d = liste[1]["id"];
  EXPECT_EQ(liste[0]["state"], "running");
  EXPECT_EQ(liste[1]["state"], "queued");
  EXPECT_EQ(u.sh.rufen("cancel_upload", {{"id", c}}), OK_NULL);
  u.warten_auf_zustand(d, "running");
  auto l2 = u.sh.rufen("uploads")["ok"];
  EXPECT_EQ(l2[0]["state"], "canceled");
  EXPECT_EQ(l2[0]["message"], "Abgebrochen");
  EXPECT_EQ(l2[2]["state"], "queued");
  EXPECT_EQ(u.sh.rufen("cancel_upload", {{"id", 999999}}), OK_NULL);

  // Signing out cancels the running and the queued entry, starts nothing and tells the page.
  u.sh.ereignisse.clear();
  EXPECT_EQ(u.sh.rufen("logout", {{"forget", false}}), OK_NULL);
  auto l3 = u.sh.rufen("uploads")["ok"];
  for (auto i : {1, 2}) {
    EXPECT_EQ(l3[i]["state"], "canceled") << l3;
    EXPECT_EQ(l3[i]["message"], "Abgebrochen (abgemeldet)");
  }
  Json gemeldet;
  for (const auto& ev : u.sh.ereignisse)
    if (ev["event"] == "uploads-changed") gemeldet = ev["payload"];
  EXPECT_EQ(gemeldet, l3);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(u.sh.rufen("uploads")["ok"], l3);  // a stopped worker writes nothing
  // The stopped workers end with the program; none outlives it.
  EXPECT_EQ(u.sh.beenden(), 0);
}

// Bad input: a target outside the personal area, vanished paths, links and
// mistyped ids each get their reply and change nothing.
TEST(Uploads, BadInputChangesNothing) {
  UploadUmfeld u;
  auto a = u.datei("Baum/a.mp3", "a");
  u.datei("Baum/unter/b.mp3", "b");
  fs::create_symlink(a, u.lokal / "Baum" / "verweis.mp3");
  fs::create_symlink(u.lokal / "fehlt.mp3", u.lokal / "Baum" / "ins-leere.mp3");
  fs::create_symlink(u.lokal / "Baum", u.lokal / "Baumverweis");
  auto weg = u.datei("weg.mp3", "w");
  const std::string baum = (u.lokal / "Baum").string(), baumverweis = (u.lokal / "Baumverweis").string();
  const Json ausserhalb = fehler("other", "Aktion nur im persönlichen Bereich möglich.");
  for (const char* ziel : {"/Filme", "/Upload", "Persoenlich", "", "/Persoenlich/../Filme", "/Persoenlich/", "/Persoenlich//x",
                           "/Persoenlich/a\\b"}) {
    u.waehlen({baum});
    EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {baum}}, {"persoDir", ziel}, {"free", nullptr}}), ausserhalb) << ziel;
  }
  EXPECT_EQ(u.sh.rufen("uploads"), Json({{"ok", Json::array()}}));

  // Links are left out, inside a folder and as the picked item; a picked
  // path that vanished gives nothing and is not counted.
  u.waehlen({baum, baumverweis, weg});
  fs::remove(weg);
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {baum, baumverweis, weg}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}}),
            Json({{"ok", {{"accepted", 2}, {"skipped", 0}}}}));
  auto liste = u.fertige_liste();
  ASSERT_EQ(liste.size(), 2u) << liste;
  EXPECT_EQ(liste[0]["name"], "Baum/a.mp3");
  EXPECT_EQ(liste[1]["name"], "Baum/unter/b.mp3");

  // Ids of another type, missing or out of range: the bridge's argument error, the list as it was.
  for (const Json& args : {Json::object(), Json({{"id", -1}}), Json({{"id", "1"}}), Json({{"id", 1.5}}), Json({{"id", nullptr}}),
                           Json({{"id", Json::array()}})}) {
    EXPECT_TRUE(u.sh.rufen("cancel_upload", args).contains("err")) << args;
  }
  EXPECT_EQ(u.sh.rufen("uploads")["ok"], liste);
  for (const Json& args : {Json::object(), Json({{"paths", "x"}, {"persoDir", nullptr}, {"free", nullptr}}),
                           Json({{"paths", {1}}, {"persoDir", nullptr}, {"free", nullptr}}),
                           Json({{"paths", Json::array()}, {"persoDir", 3}, {"free", nullptr}}),
                           Json({{"paths", Json::array()}, {"persoDir", nullptr}, {"free", -5}})}) {
    EXPECT_TRUE(u.sh.rufen("enqueue_uploads", args).contains("err")) << args;
  }
  EXPECT_EQ(u.sh.rufen("uploads")["ok"], liste);
}

// A file that became shorter after it was listed fails; nothing is stored.
TEST(Uploads, AFileThatShrankBeforeItsTurnFailsAndIsNotStored) {
  UploadUmfeld u;
  auto lang = u.datei("lang.mp3", "x");
  auto kurz = u.datei("kurz.mp3", std::string(300'000, 'k'));
  u.waehlen({lang, kurz});
  u.dienst.stoerung("/api/v2/user/files/upload", {.status = 201, .verzoegerung = std::chrono::seconds(30)});
  ASSERT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {lang, kurz}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}})["ok"]["accepted"], 2);
  fs::resize_file(kurz, 1000);
  const std::uint64_t erstes = u.sh.rufen("uploads")["ok"][0]["id"];
  EXPECT_EQ(u.sh.rufen("cancel_upload", {{"id", erstes}}), OK_NULL);
  auto liste = u.fertige_liste();
  EXPECT_EQ(liste[1]["state"], "error") << liste;
  EXPECT_EQ(liste[1]["message"], "Dateifehler: Die Datei wurde während des Hochladens kürzer.");
  EXPECT_LE(liste[1]["sent"].get<std::uint64_t>(), 300'000u);
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/kurz.mp3"));
}

// The list's texts in English: results, refusals, the space check, cancel and sign-out.
TEST(Uploads, ListTextsInEnglish) {
  UploadUmfeld u;
  EXPECT_EQ(u.sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  std::vector<std::string> pfade;
  for (auto n : {"Song.mp3", "setup.exe", "notes.txt", "README", ".hidden.mp3"}) pfade.push_back(u.datei(n, n));
  u.waehlen(pfade);
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", pfade}, {"persoDir", nullptr}, {"free", nullptr}})["ok"]["accepted"], 1);
  using P = std::pair<std::string, Json>;
  EXPECT_EQ(nach_name(u.fertige_liste()), (std::map<std::string, P>{
                                              {"Song.mp3", P{"done", "Uploaded successfully – thank you!"}},
                                              {"setup.exe", P{"rejected", "Programs and scripts are not allowed."}},
                                              {"notes.txt", P{"rejected", "Only audio and video files are allowed."}},
                                              {"README", P{"rejected", "File without extension."}},
                                              {".hidden.mp3", P{"rejected", "Hidden files are not allowed."}},
                                          }));
  EXPECT_EQ(u.sh.rufen("clear_uploads"), OK_NULL);
  u.waehlen({pfade[0]});
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {pfade[0]}}, {"persoDir", "/Persoenlich"}, {"free", 7}}),
            fehler("other", "Not enough space: 8 B selected, 7 B free."));

  u.dienst.stoerung("/api/v2/user/files/upload", {.status = 201, .verzoegerung = std::chrono::seconds(30), .anzahl = 2});
  u.waehlen({pfade[0], pfade[2]});
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {pfade[0], pfade[2]}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}})["ok"]["accepted"], 2);
  const std::uint64_t erstes = u.sh.rufen("uploads")["ok"][0]["id"];
  EXPECT_EQ(u.sh.rufen("cancel_upload", {{"id", erstes}}), OK_NULL);
  EXPECT_EQ(u.sh.rufen("logout", {{"forget", false}}), OK_NULL);
  EXPECT_EQ(nach_name(u.sh.rufen("uploads")["ok"]), (std::map<std::string, P>{
                                                       {"Song.mp3", P{"canceled", "Canceled"}},
                                                       {"notes.txt", P{"canceled", "Canceled (signed out)"}},
                                                   }));
}

// Clearing while an upload runs takes only finished entries; the running and
// the queued one go on as before, the running one's worker finds its entry.
TEST(Uploads, ClearingWhileAnUploadRunsKeepsTheUnfinished) {
  UploadUmfeld u;
  auto fertig = u.datei("fertig.mp3", "f");
  u.waehlen({fertig});
  ASSERT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {fertig}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}})["ok"]["accepted"], 1);
  ASSERT_EQ(u.fertige_liste()[0]["state"], "done");

  std::vector<std::string> pfade{u.datei("c.mp3", "c"), u.datei("d.mp3", "d")};
  u.waehlen(pfade);
  u.dienst.stoerung("/api/v2/user/files/upload", {.status = 201, .verzoegerung = std::chrono::seconds(30), .anzahl = 1});
  ASSERT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", pfade}, {"persoDir", "/Persoenlich"}, {"free", nullptr}})["ok"]["accepted"], 2);
  EXPECT_EQ(u.sh.rufen("clear_uploads"), OK_NULL);
  const Json liste = u.sh.rufen("uploads")["ok"];
  ASSERT_EQ(liste.size(), 2u) << liste;
  EXPECT_EQ(liste[0]["name"], "c.mp3");
  EXPECT_EQ(liste[0]["state"], "running");
  EXPECT_EQ(liste[1]["state"], "queued");
  // The held request ends with the cancel, the next one runs to its end. The
  // cancel waits until c's request is held: cancelled before it was sent,
  // the hold would fall on d's.
  for (int i = 0; i < 400 && u.dienst.anzahl("/api/v2/user/files/upload") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(u.dienst.anzahl("/api/v2/user/files/upload"), 2u);
  EXPECT_EQ(u.sh.rufen("cancel_upload", {{"id", liste[0]["id"]}}), OK_NULL);
  const Json ende = u.fertige_liste();
  EXPECT_EQ(nach_name(ende), (std::map<std::string, std::pair<std::string, Json>>{
                                 {"c.mp3", {"canceled", "Abgebrochen"}}, {"d.mp3", {"done", "Hochgeladen"}}}));
  EXPECT_TRUE(u.dienst.baum().existiert("/Persoenlich/d.mp3"));
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/c.mp3"));
}

// A FIFO and a socket in a picked folder are no files to send: only the
// regular file is queued, the queue ends, and so does the program.
TEST(Uploads, AFolderWithAFifoAndASocketUploadsItsFilesAndTheProgramEnds) {
  UploadUmfeld u;
  u.datei("Ordner/a.mp3", "a");
  ASSERT_EQ(::mkfifo((u.lokal / "Ordner" / "b-fifo").c_str(), 0644), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (u.lokal / "Ordner" / "c-socket").c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(s);
  const std::string ordner = (u.lokal / "Ordner").string();
  u.waehlen({ordner});
  EXPECT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {ordner}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}}),
            Json({{"ok", {{"accepted", 1}, {"skipped", 0}}}}));
  EXPECT_EQ(nach_name(u.fertige_liste()),
            (std::map<std::string, std::pair<std::string, Json>>{{"Ordner/a.mp3", {"done", "Hochgeladen"}}}));
  EXPECT_EQ(u.sh.beenden(), 0);
}

// While a request runs the page hears the list on every progress tick (500 ms
// apart, so never more often), and sent never passes size.
TEST(Uploads, ARunningUploadIsReportedOnEveryTickWithSentNotBeyondSize) {
  UploadUmfeld u;
  const std::uint64_t groesse = 3'000'000;
  auto p = u.datei("gross.mp3", std::string(groesse, 'g'));
  u.waehlen({p});
  u.dienst.stoerung("/api/v2/user/files/upload", {.status = 201, .verzoegerung = std::chrono::seconds(3), .anzahl = 1});
  u.sh.ereignisse.clear();
  const auto anfang = std::chrono::steady_clock::now();
  ASSERT_EQ(u.sh.rufen("enqueue_uploads", {{"paths", {p}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}})["ok"]["accepted"], 1);
  u.fertige_liste();
  const auto dauer = std::chrono::steady_clock::now() - anfang;
  std::size_t laufend = 0;
  for (const auto& ev : u.sh.ereignisse) {
    if (ev["event"] != "uploads-changed") continue;
    ASSERT_EQ(ev["payload"].size(), 1u);
    const Json& e = ev["payload"][0];
    EXPECT_EQ(e["size"], groesse);
    EXPECT_LE(e["sent"].get<std::uint64_t>(), groesse) << e;
    if (e["state"] == "running") ++laufend;
  }
  // The service holds the reply 3 s: several ticks, at most one per 500 ms and the first at once.
  EXPECT_GE(laufend, 3u);
  EXPECT_LE(laufend, static_cast<std::size_t>(dauer / std::chrono::milliseconds(500)) + 2);
}

}  // namespace upload_tests
