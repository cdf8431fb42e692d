// The fake's download-service routes driven through the download-service
// pass-through: state per area, the ids in the forms the client accepts,
// bodies checked, requests recorded, and the injected faults.
#include "api/konto.hpp"
#include "dienst_hilfen.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;

// Exercises the mod_ki pass-through against a fake that keeps state, so a change made by one
// request shows up in the next. The fixture registers the moderator mia and the ordinary user udo
// and signs in as mia. Requests go through mod(), which returns the raw reply; ok() builds on it
// and unwraps the value, and warten_auf_status() polls through ok(). Tests also reach into the
// fake directly to prepare jobs, files and messages or to inspect the outcome.
struct ModAngemeldet : kvtest::Umfeld {
  ModAngemeldet() : sh(shell()) {
    dienst.nutzer_anlegen("mia", {"pw", false, "", "moderator=1"});
    dienst.nutzer_anlegen("udo", {"pw", false, ""});
    EXPECT_EQ(sh.rufen("login", {{"username", "mia"}, {"password", "pw"}, {"remember", false}}), kvtest::OK_NULL);
  }
  // The path is first checked against the client's own route list, so a mistyped path in a test is
  // reported as such. The check does not stop the test, and the request is sent regardless.
  Json mod(const std::string& methode, const std::string& pfad, Json koerper = nullptr) {
    EXPECT_TRUE(kv::api::mod_route_erlaubt(pfad)) << pfad;
    return sh.rufen("mod_ki", {{"method", methode}, {"path", pfad}, {"body", std::move(koerper)}});
  }
  // The answer's value; fails the test on an error.
  Json ok(const std::string& methode, const std::string& pfad, Json koerper = nullptr) {
    Json r = mod(methode, pfad, std::move(koerper));
    EXPECT_TRUE(r.contains("ok")) << pfad << ": " << r.dump();
    // After an error the caller gets a null value, so the test runs on with the failure already
    // recorded.
    return r.contains("ok") ? r["ok"] : Json();
  }
  // Polls up to 200 times with 50 ms pauses, roughly ten seconds plus the request times. The last
  // answer is returned even when the status was never reached, so the caller has to check it.
  Json warten_auf_status(const std::string& id, const std::string& status) {
    Json a;
    for (int i = 0; i < 200; ++i) {
      a = ok("GET", "auftraege/" + id);
      if (a["status"] == status) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return a;
  }
  kvtest::Shell sh;
};

TEST(DienstMod, ARenamingJobPlansRenamesInTheArchiveUndoesAndIsReplacedByAChangeRequest) {
  ModAngemeldet u;
  // Holding the plan back for 300 ms leaves time to see the job as running and to have an early
  // acceptance refused. A much shorter delay would make those two checks a race.
  u.dienst.mod().plan_ms = std::chrono::milliseconds(300);
  u.dienst.baum().datei("/Serien/Kap/a.mkv", "A");
  u.dienst.baum().datei("/Serien/Kap/b.mkv", "B");
  u.dienst.baum().datei("/Serien/Kap/info.txt", "?");
  // Refused are a source without TLS, a source with nothing but a blank after the scheme, the root
  // folder and the upload folder.
  for (const auto& [quelle, ordner] : {std::pair{"http://wiki.example/k", "/Serien/Kap"}, {"https:// ", "/Serien/Kap"},
                                       {"https://wiki.example/k", "/"}, {"https://wiki.example/k", "/Upload"}})
    EXPECT_TRUE(u.mod("POST", "auftraege", {{"quelle", quelle}, {"ordner", ordner}}).contains("err")) << quelle << ordner;
  EXPECT_EQ(u.mod("POST", "auftraege", {{"quelle", "https://wiki.example/k"}}), fehler("other", "Angaben fehlen."));

  const Json neu = u.ok("POST", "auftraege", {{"quelle", "https://wiki.example/k"}, {"ordner", "/Serien/Kap"}});
  const std::string id = neu["id"];
  EXPECT_EQ(u.ok("GET", "auftraege/" + id)["status"], "laeuft");
  EXPECT_TRUE(u.mod("POST", "auftraege/" + id + "/annehmen").contains("err")) << "no plan yet";
  Json a = u.warten_auf_status(id, "plan");
  // Stops here on a timeout, since the checks below read into the plan.
  ASSERT_EQ(a["status"], "plan");
  EXPECT_EQ(a["plan"]["umbenennen"].size(), 2u);
  EXPECT_EQ(a["plan"]["unklar"], Json::array({"info.txt"}));
  // The new name is built from the folder name and a running episode number: a.mkv becomes E01 and
  // b.mkv E02, while the text file lands in unklar.
  EXPECT_EQ(a["plan"]["umbenennen"][0]["neu"], "Kap - S01E01.mkv");

  // One rename is made to fail. The job still counts as carried out, a.mkv is renamed, and the
  // failed pair stays listed in offen.
  u.dienst.mod().umbenennen_scheitert = {"b.mkv"};
  EXPECT_TRUE(u.ok("POST", "auftraege/" + id + "/annehmen").contains("meldung"));
  a = u.ok("GET", "auftraege/" + id);
  EXPECT_EQ(a["status"], "ausgefuehrt");
  EXPECT_EQ(a["offen"], Json::array({Json{{"alt", "b.mkv"}, {"neu", "Kap - S01E02.mkv"}}}));
  EXPECT_EQ(u.dienst.baum().inhalt("/Serien/Kap/Kap - S01E01.mkv"), "A");
  // The injected failure has to be lifted first, or the repeat would run into it again.
  u.dienst.mod().umbenennen_scheitert.clear();
  u.ok("POST", "auftraege/" + id + "/wiederholen");
  EXPECT_EQ(u.ok("GET", "auftraege/" + id)["offen"], Json::array());
  EXPECT_EQ(u.dienst.baum().inhalt("/Serien/Kap/Kap - S01E02.mkv"), "B");
  // Undoing covers both renames, including the one that only succeeded on the repeat.
  u.ok("POST", "auftraege/" + id + "/rueckgaengig");
  EXPECT_EQ(u.ok("GET", "auftraege/" + id)["status"], "rueckgaengig");
  EXPECT_EQ(u.dienst.baum().inhalt("/Serien/Kap/a.mkv"), "A");
  EXPECT_EQ(u.dienst.baum().inhalt("/Serien/Kap/b.mkv"), "B");
  EXPECT_FALSE(u.dienst.baum().existiert("/Serien/Kap/Kap - S01E01.mkv"));

  EXPECT_EQ(u.mod("POST", "auftraege/" + id + "/nachfragen", {{"hinweis", " ab "}}), fehler("other", "Der Hinweis ist zu kurz."));
  // A change request does not alter the old job: it creates a second one that points back through
  // vorgaenger, and the first is marked as replaced.
  const Json zweiter = u.ok("POST", "auftraege/" + id + "/nachfragen", {{"hinweis", "Staffel 2 beachten"}});
  EXPECT_EQ(u.ok("GET", "auftraege/" + id)["status"], "ersetzt");
  a = u.ok("GET", "auftraege/" + zweiter["id"].get<std::string>());
  EXPECT_EQ(a["vorgaenger"], id);
  EXPECT_EQ(a["hinweis"], "Staffel 2 beachten");
  EXPECT_EQ(u.ok("GET", "auftraege")[0]["id"], zweiter["id"]) << "newest first";
  EXPECT_EQ(u.mod("GET", "auftraege/auftrag-999"), fehler("other", "Auftrag nicht gefunden."));
}

TEST(DienstMod, ChatIdsRiseAndOnlyTheAuthorDeletes) {
  ModAngemeldet u;
  // Written straight into the fake under another author, so that mia has a message she may not
  // delete. The author comes back in lower case.
  const auto fremd = u.dienst.mod().chat_schreiben("Jonas", "Hallo");
  const Json eigen = u.ok("POST", "chat", {{"text", "Servus"}});
  EXPECT_GT(eigen["id"].get<std::uint64_t>(), fremd);
  EXPECT_EQ(u.mod("POST", "chat", {{"text", "  "}}), fehler("other", "Die Nachricht ist leer."));
  Json alle = u.ok("GET", "chat");
  EXPECT_EQ(alle["letzte"], eigen["id"]);
  ASSERT_EQ(alle["nachrichten"].size(), 2u);
  EXPECT_EQ(alle["nachrichten"][0]["benutzer"], "jonas");
  EXPECT_EQ(u.ok("GET", "chat/" + std::to_string(fremd))["nachrichten"].size(), 1u);
  EXPECT_EQ(u.mod("POST", "chat/" + std::to_string(fremd) + "/loeschen"),
            fehler("other", "Nur eigene Nachrichten können gelöscht werden."));
  // The id is a JSON number, so dump() yields bare digits that fit into the path; a string would
  // bring its quotes along.
  u.ok("POST", "chat/" + eigen["id"].dump() + "/loeschen");
  EXPECT_EQ(u.ok("GET", "chat")["nachrichten"].size(), 1u);
}

TEST(DienstMod, IdsOfEveryAreaHaveTheFormsTheClientSends) {
  ModAngemeldet u;
  auto& m = u.dienst.mod();
  // The samples supply the entries that the counts below rely on, such as the two running
  // downloads.
  m.beispiele_anlegen();
  // Every id the fake hands out is sent back and answered.
  for (const auto& c : u.ok("GET", "hoster/captchas")) u.ok("GET", "hoster/captcha/" + c["id"].get<std::string>());
  const Json liste = u.ok("GET", "usenet/liste");
  // A loop over an empty list would pass without sending anything, hence the fixed count before
  // it.
  ASSERT_EQ(liste["laufend"].size(), 2u);
  for (const auto& j : liste["laufend"]) u.ok("POST", "usenet/pausieren/" + j["id"].get<std::string>());
  // Submitted links are first listed for checking, then started with a category, and after that
  // appear in the list whose entries are resumed; the loops follow that order.
  u.ok("POST", "hoster/links", {{"links", {"https://rapidgator.example/file/x.rar"}}, {"name", "X"}});
  for (const auto& p : u.ok("GET", "hoster/pruefen"))
    u.ok("POST", "hoster/starten/" + p["id"].get<std::string>(), {{"kategorie", "filme"}, {"passwort", ""}, {"name", "X"}});
  for (const auto& p : u.ok("GET", "hoster/liste")) u.ok("POST", "hoster/fortsetzen/" + p["id"].get<std::string>());
  // The title search has to give exactly one candidate, because its imdb value feeds the search
  // that follows.
  const Json kand = u.ok("POST", "hoster/titel", {{"q", "Beispiel eindeutig"}, {"kategorie", "serien"}})["kandidaten"];
  ASSERT_EQ(kand.size(), 1u);
  const Json treffer = u.ok("POST", "hoster/suche", {{"imdb", kand[0]["imdb"]}, {"kategorie", "serien"}, {"staffel", 1}, {"folge", nullptr}});
  ASSERT_EQ(treffer["treffer"].size(), 2u);
  for (const auto& t : treffer["treffer"]) u.ok("POST", "hoster/holen/" + t["id"].get<std::string>());
  ASSERT_EQ(m.raetsel_pakete().size(), 1u);
  const Json warte = u.ok("GET", "hoster/raetsel");
  // Handing in links under the package id answers the puzzle, which takes the package out of the
  // waiting list.
  u.ok("POST", "hoster/raetsel/" + warte[0]["paket"].get<std::string>(), {{"links", {"https://ddownload.example/f/1"}}});
  EXPECT_TRUE(m.raetsel_pakete().empty());
  // Set before the next download request, so that it is put on the waiting list and returns an id
  // that can be removed there.
  m.zwischenspeicher_belegt(95);
  const Json w = u.ok("POST", "usenet/laden", {{"id", "r0001-4"}, {"passwort", ""}});
  EXPECT_TRUE(u.ok("GET", "zwischenspeicher")["fast_voll"].get<bool>());
  u.ok("POST", "usenet/warteliste/" + w["id"].get<std::string>() + "/entfernen");
  // The search pages by 100 and takes a filter.
  const Json suche = {{"q", "Berg"}, {"kat", ""}, {"quelle", ""}, {"offset", 200}, {"defekte_weg", false}, {"uploader", ""}, {"neueste", false}};
  // With pages of 100, offset 200 asks for the third page; 50 results there mean 250 hits in
  // total.
  EXPECT_EQ(u.ok("POST", "usenet/suche", suche)["ergebnisse"].size(), 50u);
  Json kurz = suche;
  kurz["q"] = "B";
  EXPECT_EQ(u.mod("POST", "usenet/suche", kurz), fehler("other", "Suchbegriff zu kurz."));
  // The search term is still too short at this point, so the different error shows that missing
  // fields are checked before the length.
  kurz.erase("neueste");
  EXPECT_EQ(u.mod("POST", "usenet/suche", kurz), fehler("other", "Angaben fehlen."));
}

TEST(DienstMod, RequestsAreRecordedAndFaultsAndMissingFieldsCanBeInjected) {
  ModAngemeldet u;
  const std::string pfad = "/api/v2/user/mod/hoster/captchas";
  u.dienst.mod().captcha_anlegen("bild", "rapidgator.example", "a.mkv", 600);
  // Two of the five fields are left out, which leaves three; the empty list further down lifts the
  // omission again. This call takes the short route, whereas faults need the full path.
  u.dienst.mod().felder_weglassen("hoster/captchas", {"datei", "rest_s"});
  EXPECT_EQ(u.ok("GET", "hoster/captchas")[0].size(), 3u);
  u.dienst.mod().felder_weglassen("hoster/captchas", {});
  EXPECT_EQ(u.ok("GET", "hoster/captchas")[0].size(), 5u);
  u.dienst.stoerung(pfad, {.status = 503, .koerper = ""});
  EXPECT_EQ(u.mod("GET", "hoster/captchas"), fehler("other", "KI-Dienst nicht erreichbar."));
  // A reply delayed by 400 ms must still arrive as a normal answer.
  u.dienst.stoerung(pfad, {.status = 200, .koerper = "[]", .verzoegerung = std::chrono::milliseconds(400)});
  EXPECT_EQ(u.ok("GET", "hoster/captchas"), Json::array());
  // The fault covers two requests, so a repeated attempt would meet the 401 as well.
  u.dienst.stoerung(pfad, {.status = 401, .koerper = "{}", .anzahl = 2});
  EXPECT_EQ(u.mod("GET", "hoster/captchas")["err"]["code"], "not_logged_in");

  u.dienst.mitschnitt_leeren();
  // The same shell changes to a user without moderator rights.
  EXPECT_EQ(u.sh.rufen("login", {{"username", "udo"}, {"password", "pw"}, {"remember", false}}), kvtest::OK_NULL);
  EXPECT_EQ(u.mod("POST", "chat", {{"text", "hallo"}}), fehler("other", "Nur für Moderatoren."));
  std::vector<kvfake::Mitschnitt> chat;
  for (const auto& m : u.dienst.mitschnitt())
    if (m.pfad == "/api/v2/user/mod/chat") chat.push_back(m);
  // The recorded request proves that the refusal came from the service and not from the client.
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0].methode, "POST");
  EXPECT_EQ(Json::parse(chat[0].koerper), Json({{"text", "hallo"}}));
}

}  // namespace
