#include "downloads/befehle.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "downloads/testdienst.hpp"
#include "downloads/warteschlange.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::downloads {
namespace {

namespace fs = std::filesystem;
using kv::testing::HeadlessAnwendung;
using kv::testing::TempOrdner;
using Json = nlohmann::json;

// The real command table on the headless back end; the queue's service is the
// in-process stand-in and no worker starts, so the queue shows what enqueue made.
struct Umfeld {
  TempOrdner ordner;
  // The order of declaration matters: the application is built from the folder's path and
  // destroyed before ordner, so the folder object outlives it.
  HeadlessAnwendung a{ordner.pfad() / "daten"};
  std::shared_ptr<testing::Testdienst> dienst = std::make_shared<testing::Testdienst>();
  fs::path ziel = ordner.pfad() / "ziel";

  explicit Umfeld(settings::OnConflict konflikt = settings::OnConflict::Rename) {
    auto& w = *a.state->warteschlange;
    std::lock_guard lock(w.mutex);
    w.dienst = dienst;
    w.arbeiter = nullptr;
    w.konflikt = konflikt;
  }
  Json enqueue(Json items, Json target) {
    return HeadlessAnwendung::wert(a.rufen("enqueue", {{"items", std::move(items)}, {"target", std::move(target)}}));
  }
  std::vector<JobInfo> jobs() { return jobs_abbild(*a.state->warteschlange); }
};

Json datei(const std::string& p, std::uint64_t size = 0) { return {{"path", p}, {"isDir", false}, {"size", size}}; }
Json ordner(const std::string& p) { return {{"path", p}, {"isDir", true}}; }

TEST(Enqueue, AnOddNameInAFolderIsLeftOutAloneTheRestComes) {
  Umfeld u;
  const std::string lang = std::string(600, 'x') + ".mkv";
  // Six entries, two jobs: the 604-byte name, the byte that is not valid UTF-8, the backslash and
  // ".." each drop out on their own while their neighbours stay.
  u.dienst->ordner["/Filme/Serie"] = {{"a.mkv", 1, false, {}}, {lang, 2, false, {}}, {"\xff.mkv", 3, false, {}}, {"a\\b.mkv", 5, false, {}},
                                      {"..", 0, true, {}}, {"b.mkv", 4, false, {}}};
  EXPECT_EQ(u.enqueue({ordner("/Filme/Serie")}, u.ziel.string()), 2);
  auto j = u.jobs();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0].remotePath, "/Filme/Serie/a.mkv");
  EXPECT_EQ(j[1].remotePath, "/Filme/Serie/b.mkv");
  // Named on its own, such a file is refused as before.
  EXPECT_TRUE(u.enqueue({datei("/Filme/Serie/" + lang)}, u.ziel.string()).is_object());
  EXPECT_EQ(u.jobs().size(), 2u);
}

TEST(Enqueue, FoldersExpandBreadthFirstWithSafeLocalNames) {
  Umfeld u;
  // Keyed with the trailing slash because sammeln lists a selected folder under the path it was
  // given; the subfolder keys below end without one, since child paths are joined from the
  // stripped base.
  u.dienst->ordner["/Filme/Serie/"] = {{"Staffel 1", 0, true, {}}, {"a:b?.mkv", 7, false, {}}, {"leer", 0, true, {}}};
  u.dienst->ordner["/Filme/Serie/Staffel 1"] = {{"e1.mkv", 3, false, {}}};
  u.dienst->ordner["/Filme/Serie/leer"] = {};
  EXPECT_EQ(u.enqueue({datei("/Filme/a.mkv", 7), ordner("/Filme/Serie/"), ordner("/Upload")}, u.ziel.string()), 3);
  auto j = u.jobs();
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0].localPath, (u.ziel / "a.mkv").string());
  EXPECT_EQ(j[0].total, 7u);
  EXPECT_EQ(j[1].remotePath, "/Filme/Serie/a:b?.mkv");
  EXPECT_EQ(j[1].name, "a:b?.mkv");
  EXPECT_EQ(j[1].localPath, (u.ziel / "Serie/a_b_.mkv").string());
  // Staffel 1 is listed first, yet its file comes last: a subfolder waits in the queue until its
  // parent's listing has been gone through.
  EXPECT_EQ(j[2].remotePath, "/Filme/Serie/Staffel 1/e1.mkv");
  EXPECT_TRUE(fs::is_directory(u.ziel / "Serie/leer"));
  for (const auto& x : j) EXPECT_EQ(x.state, JobZustand::Queued);
  EXPECT_EQ(j[2].id, j[0].id + 2);
}

TEST(Enqueue, ConflictRules) {
  struct Fall {
    settings::OnConflict regel;
    std::vector<std::string> namen;
    std::vector<JobZustand> zustaende;
  };
  using Z = JobZustand;
  // The folder already holds a.mkv and a (1).mkv. Under Rename the first item passes over n = 1
  // and takes a (2).mkv; that name is not on disk, but the queued job claims it, so the second
  // item gets a (3).mkv. Under Replace both jobs keep the same target.
  const Fall faelle[] = {
      {settings::OnConflict::Skip, {"a.mkv", "a.mkv", "b.mkv"}, {Z::Skipped, Z::Skipped, Z::Queued}},
      {settings::OnConflict::Replace, {"a.mkv", "a.mkv", "b.mkv"}, {Z::Queued, Z::Queued, Z::Queued}},
      {settings::OnConflict::Rename, {"a (2).mkv", "a (3).mkv", "b.mkv"}, {Z::Queued, Z::Queued, Z::Queued}},
  };
  for (const auto& f : faelle) {
    Umfeld u(f.regel);
    fs::create_directories(u.ziel);
    ASSERT_TRUE(datei::atomar_schreiben(u.ziel / "a.mkv", "x"));
    ASSERT_TRUE(datei::atomar_schreiben(u.ziel / "a (1).mkv", "x"));
    EXPECT_EQ(u.enqueue({datei("/F/a.mkv"), datei("/G/a.mkv"), datei("/F/b.mkv")}, u.ziel.string()), 3);
    auto j = u.jobs();
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(fs::path(j[i].localPath).filename(), f.namen[i]) << static_cast<int>(f.regel) << " " << i;
      EXPECT_EQ(j[i].state, f.zustaende[i]) << static_cast<int>(f.regel) << " " << i;
    }
  }
}

TEST(Enqueue, FailuresAddNothing) {
  Umfeld u;
  u.dienst->ordner["/A"] = {{"x", 1, false, {}}};
  u.dienst->ordner_fehler["/Geheim"] = ApiFehler::forbidden();
  u.dienst->ordner_fehler["/Kaputt"] = ApiFehler::network("weg");
  // A forbidden folder is passed over, any other listing error fails the whole call.
  EXPECT_EQ(u.enqueue({ordner("/Geheim"), ordner("/A")}, u.ziel.string()), 1);
  // "/B/y" is collected before "/Kaputt" fails, but collecting adds no job, so the one from the
  // call above remains alone.
  auto fehler = u.enqueue({datei("/B/y"), ordner("/Kaputt")}, u.ziel.string());
  EXPECT_EQ(fehler["code"], "network");
  EXPECT_EQ(u.jobs().size(), 1u);
  EXPECT_EQ(u.enqueue(Json::array(), (u.ordner.pfad() / "neu").string()), 0);
  EXPECT_TRUE(fs::is_directory(u.ordner.pfad() / "neu"));
  // "ask" without a target
  ASSERT_TRUE(u.a.rufen("save_settings", {{"settings", {{"targetMode", "ask"}}}}).ok);
  EXPECT_EQ(u.enqueue({datei("/B/y")}, nullptr),
            (Json{{"code", "other"}, {"message", "Kein Zielordner gewählt."}}));
  EXPECT_EQ(HeadlessAnwendung::wert(u.a.rufen("target_dir")), nullptr);
  // Fails while the arguments are read, before enqueue's own checks, and arrives as plain text
  // instead of an object with code and message.
  auto ohne_pfad = u.enqueue(Json::array({Json{{"isDir", false}}}), u.ziel.string());
  EXPECT_TRUE(ohne_pfad.get<std::string>().find("missing field `path`") != std::string::npos) << ohne_pfad;
}

// What the queue would drop at its next start is refused at once, with the
// storage-area guards' texts, and nothing is added or created.
TEST(Enqueue, RefusesWhatARestartWouldDrop) {
  const std::string archiv = "Aktion nur im Archiv möglich.";
  const std::string persoenlich = "Aktion nur im persönlichen Bereich möglich.";
  const std::string pfad = "Ungültiger Pfad.";
  struct Fall {
    Json items;
    std::string target;  // relative to the test folder unless absolute
    std::string text;
  };
  // The sixth row pairs a good file with a refused one to show that the good one is not added
  // either. The seventh target would resolve to a folder inside the test's own, but the ".." in it
  // is enough for a refusal.
  const Fall faelle[] = {
      {{datei("/Upload/a.iso")}, "ziel", archiv},
      {{ordner("/Upload/Serie/")}, "ziel", archiv},
      {{datei("/Filme/../a.mkv")}, "ziel", archiv},
      {{datei("Filme/a.mkv")}, "ziel", archiv},
      {{datei("/Persoenlich/./a.iso")}, "ziel", persoenlich},
      {{datei("/Filme/a.mkv"), datei("/Persoenlich/")}, "ziel", persoenlich},
      {{datei("/Filme/a.mkv")}, "/relativ-nicht/../ziel", pfad},
      {{datei("/Filme/a.mkv")}, "relativ", pfad},
  };
  for (const auto& f : faelle) {
    Umfeld u;
    const std::string target = f.target.starts_with("/") ? (u.ordner.pfad().string() + f.target) : f.target;
    EXPECT_EQ(u.enqueue(f.items, f.target == "ziel" ? u.ziel.string() : target), (Json{{"code", "other"}, {"message", f.text}}))
        << f.items << " " << f.target;
    EXPECT_TRUE(u.jobs().empty());
  }
  // The accepted counterpart: two files and the one inside the folder make 3, and "/Upload" itself
  // adds nothing.
  Umfeld u;
  u.dienst->ordner["/Filme/Serie/"] = {{"e1.mkv", 1, false, {}}};
  EXPECT_EQ(u.enqueue({datei("/Persoenlich/a.iso"), datei("/Filme/a.mkv"), ordner("/Filme/Serie/"), ordner("/Upload")},
                      u.ziel.string()),
            3);
}

TEST(QueueCommands, AnswerTheJobListAndNullForUnknownIds) {
  Umfeld u;
  EXPECT_EQ(u.enqueue({datei("/F/a.mkv", 5)}, u.ziel.string()), 1);
  auto liste = std::get<framework::AntwortJson>(u.a.rufen("queue").wert);
  // Compared as text, so the order of the keys and the null for a job without an error are fixed
  // too.
  EXPECT_EQ(liste.dump(), "[{\"id\":1,\"name\":\"a.mkv\",\"remotePath\":\"/F/a.mkv\",\"localPath\":\"" +
                              (u.ziel / "a.mkv").string() +
                              "\",\"total\":5,\"done\":0,\"speed\":0,\"state\":\"queued\",\"error\":null}]");
  EXPECT_EQ(HeadlessAnwendung::wert(u.a.rufen("pause_download", {{"id", 1}})), nullptr);
  // An unknown id is answered like a known one, and job 1 stays paused as the next line checks.
  EXPECT_EQ(HeadlessAnwendung::wert(u.a.rufen("cancel_download", {{"id", 99}})), nullptr);
  EXPECT_EQ(u.jobs()[0].state, JobZustand::Paused);
  EXPECT_EQ(HeadlessAnwendung::wert(u.a.rufen("resume_download", {{"id", 1}})), nullptr);
  EXPECT_EQ(u.jobs()[0].state, JobZustand::Queued);
  // A queued job is not finished, so it must survive the clearing.
  EXPECT_EQ(HeadlessAnwendung::wert(u.a.rufen("clear_finished")), nullptr);
  EXPECT_EQ(u.jobs().size(), 1u);
}

}  // namespace
}  // namespace kv::downloads
