#include "downloads/arbeiter.hpp"

#include <gtest/gtest.h>

#include "downloads/teile.hpp"
#include "downloads/testdienst.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::downloads {
namespace {

namespace fs = std::filesystem;
using kv::testing::TempOrdner;
using testing::muster;
using testing::Testdienst;

// One job of /F/x run by the real worker on the calling thread.
struct Lauf {
  TempOrdner ordner;
  std::shared_ptr<Testdienst> dienst = std::make_shared<Testdienst>();
  std::shared_ptr<Warteschlange> w = std::make_shared<Warteschlange>();
  std::string lokal = (ordner.pfad() / "x").string();

  Lauf(std::string inhalt) {
    dienst->dateien["/F/x"] = std::move(inhalt);
    w->dienst = dienst;
    w->wiederhol_einheit = std::chrono::milliseconds(1);
    JobInfo j;
    j.id = 1;
    j.remotePath = "/F/x";
    j.localPath = lokal;
    j.state = JobZustand::Running;
    w->jobs.push_back({j, {}});
  }
  JobInfo ausfuehren() {
    download_arbeiter(w, 1, {});
    return jobs_abbild(*w)[0];
  }
  std::string ergebnis() const { return datei::lesen(lokal).value_or("<fehlt>"); }
  std::string teil() const { return datei::lesen(lokal + ".part").value_or("<fehlt>"); }
};

TEST(Arbeiter, SingleStreamResumesAppendsOrStartsOver) {
  const std::string inhalt = muster(2000);
  {  // 206 from byte 1000: appended, total from Content-Range
    Lauf l(inhalt);
    ASSERT_TRUE(datei::atomar_schreiben(l.lokal + ".part", inhalt.substr(0, 1000)));
    auto j = l.ausfuehren();
    EXPECT_EQ(j.state, JobZustand::Done) << j.error.value_or("");
    EXPECT_EQ(j.total, 2000u);
    EXPECT_EQ(l.dienst->anfragen(), (std::vector<std::string>{"bytes=1000-"}));
    EXPECT_EQ(l.ergebnis(), inhalt);
    EXPECT_FALSE(fs::exists(l.lokal + ".part"));
  }
  {  // the server ignores the range: written again from 0
    Lauf l(inhalt);
    l.dienst->bereiche = false;
    ASSERT_TRUE(datei::atomar_schreiben(l.lokal + ".part", std::string(1000, 'z')));
    EXPECT_EQ(l.ausfuehren().state, JobZustand::Done);
    EXPECT_EQ(l.ergebnis(), inhalt);
  }
  {  // 416 with the partial file's size: already complete, no body read
    Lauf l(inhalt);
    ASSERT_TRUE(datei::atomar_schreiben(l.lokal + ".part", inhalt));
    ASSERT_TRUE(datei::atomar_schreiben(l.lokal, "alt"));  // an existing target is replaced
    EXPECT_EQ(l.ausfuehren().state, JobZustand::Done);
    EXPECT_EQ(l.ergebnis(), inhalt);
  }
  {  // 416 with another size: partial file dropped, the retry starts from nothing
    Lauf l(inhalt.substr(0, 500));
    ASSERT_TRUE(datei::atomar_schreiben(l.lokal + ".part", inhalt.substr(0, 1000)));
    EXPECT_EQ(l.ausfuehren().state, JobZustand::Done);
    EXPECT_EQ(l.dienst->anfragen(), (std::vector<std::string>{"bytes=1000-", ""}));
    EXPECT_EQ(l.ergebnis(), inhalt.substr(0, 500));
  }
}

TEST(Arbeiter, BadServersEndInErrorOrRetryNeverInACorruptFile) {
  const std::string inhalt = muster(1000);
  struct Fall {
    const char* name;
    std::function<void(Testdienst&)> einrichten;
    JobZustand zustand;
    std::size_t anfragen;
    const char* fehler;  // the whole text, or nothing for a job that ends done
  };
  const Fall faelle[] = {
      {"503 four times", [](Testdienst& d) { d.status_immer = 503; }, JobZustand::Error, 4, "Serverfehler (HTTP 503)."},
      {"400 is final", [](Testdienst& d) { d.status_immer = 400; }, JobZustand::Error, 1, "Serverfehler (HTTP 400)."},
      // Stops at the first piece beyond the announced size, before writing it; a retry would bring the same.
      {"more bytes than announced", [](Testdienst& d) { d.extra = std::string(1 << 20, 'z'); }, JobZustand::Error, 1,
       "Datei länger als angekündigt (mehr als 1000 Bytes)"},
      {"closes early, then resumes", [](Testdienst& d) { d.abbruch_nach = 900; }, JobZustand::Done, 2, nullptr},
      {"206 from the wrong place",
       [](Testdienst& d) {
         d.abbruch_nach = 900;
         d.falscher_bereich = "bytes 0-99/1000";
       },
       JobZustand::Error, 4,
       "Server nicht erreichbar. Bitte Internetverbindung prüfen. (Antwort passt nicht zur Anfrage (Content-Range "
       "bytes 0-99/1000))"},
  };
  for (const auto& f : faelle) {
    Lauf l(inhalt);
    f.einrichten(*l.dienst);
    auto j = l.ausfuehren();
    EXPECT_EQ(j.state, f.zustand) << f.name;
    EXPECT_EQ(l.dienst->anfragen().size(), f.anfragen) << f.name;
    if (f.fehler) {
      EXPECT_EQ(j.error, f.fehler) << f.name;
      EXPECT_FALSE(fs::exists(l.lokal)) << f.name;
      EXPECT_LE(dateilaenge(l.lokal + ".part").value_or(0), inhalt.size()) << f.name;
    } else {
      EXPECT_EQ(l.ergebnis(), inhalt) << f.name;
    }
  }
  {  // closes early: the retry asks for the rest
    Lauf l(inhalt);
    l.dienst->abbruch_nach = 900;
    l.ausfuehren();
    EXPECT_EQ(l.dienst->anfragen(), (std::vector<std::string>{"", "bytes=900-"}));
  }
  {  // 404 ends at once with the path
    Lauf l(inhalt);
    l.dienst->dateien.clear();
    auto j = l.ausfuehren();
    EXPECT_EQ(j.state, JobZustand::Error);
    EXPECT_EQ(j.error, "Nicht gefunden: /F/x");
  }
}

TEST(Arbeiter, AStateLeftByACanceledJobIsNotTrustedWithoutItsPartialFile) {
  const std::string inhalt = muster(1000);
  Lauf l(inhalt);
  // A canceled job deleted its partial file; its state (of another size) stayed.
  teile_schreiben(teile_pfad(l.lokal + ".part"), {100, {34, 33, 33}});
  auto j = l.ausfuehren();
  EXPECT_EQ(j.state, JobZustand::Done);
  EXPECT_EQ(l.dienst->anfragen(), (std::vector<std::string>{""}));
  EXPECT_EQ(l.ergebnis(), inhalt);
  EXPECT_FALSE(fs::exists(teile_pfad(l.lokal + ".part")));
}

// A job large enough to be fetched in parts: the worker's part threshold is
// lowered to the test file's size.
struct GrosserLauf : Lauf {
  GrosserLauf(std::string inhalt) : Lauf(std::move(inhalt)) { w->segment_grenze = 100; }
  fs::path zustand() const { return teile_pfad(lokal + ".part"); }
};

TEST(Arbeiter, AStateThatCannotBeWrittenFailsTheDownloadAndTheResumeBringsTheRealBytes) {
  const std::string inhalt = muster(3000);
  GrosserLauf l(inhalt);
  // The state's place is taken, as a full disk would refuse it; and a part breaks off.
  fs::create_directories(l.zustand() / "belegt");
  l.dienst->abbruch_nach = 10;
  l.dienst->nur_fuer = "bytes=1000-1999";
  auto j = l.ausfuehren();
  EXPECT_EQ(j.state, JobZustand::Error);
  EXPECT_EQ(dateilaenge(l.lokal + ".part").value_or(0), 0u);  // never made at full length without a state
  EXPECT_FALSE(fs::exists(teile_tmp_pfad(l.zustand())));

  fs::remove_all(l.zustand());  // the space is freed; "Resume"
  l.dienst->abbruch_nach = 0;
  j = l.ausfuehren();
  EXPECT_EQ(j.state, JobZustand::Done) << j.error.value_or("");
  EXPECT_EQ(l.ergebnis(), inhalt);
}

TEST(Arbeiter, APartialFileOfPartsIsNeverCompleteWithAStateThatCannotBeRead) {
  const std::string inhalt = muster(3000);
  for (const char* zustand : {"{\"total\":3000", "", "kaputt"}) {
    // Full length, but which of its bytes are real went with the state.
    GrosserLauf l(inhalt);
    ASSERT_TRUE(datei::atomar_schreiben(l.lokal + ".part", inhalt.substr(0, 1000) + std::string(2000, '\0')));
    ASSERT_TRUE(datei::atomar_schreiben(l.zustand(), zustand));
    auto j = l.ausfuehren();
    EXPECT_EQ(j.state, JobZustand::Done) << zustand << j.error.value_or("");
    EXPECT_EQ(l.ergebnis(), inhalt) << zustand;
    EXPECT_FALSE(fs::exists(l.zustand())) << zustand;
  }
}

}  // namespace
}  // namespace kv::downloads
