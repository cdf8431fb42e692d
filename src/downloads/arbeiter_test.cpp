#include "downloads/arbeiter.hpp"

#include <gtest/gtest.h>

#include "downloads/segmente.hpp"
#include "downloads/teile.hpp"
#include "downloads/testdienst.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::downloads {
namespace {

namespace fs = std::filesystem;
using kv::testing::TempOrdner;
using testing::Testdienst;

std::string muster(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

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
    const char* fehler_anfang;
  };
  const Fall faelle[] = {
      {"503 four times", [](Testdienst& d) { d.status_immer = 503; }, JobZustand::Error, 4, "Serverfehler (HTTP 503)"},
      {"400 is final", [](Testdienst& d) { d.status_immer = 400; }, JobZustand::Error, 1, "Serverfehler (HTTP 400)"},
      {"more bytes than announced", [](Testdienst& d) { d.extra = "zz"; }, JobZustand::Error, 4, "Server nicht erreichbar"},
      {"closes early, then resumes", [](Testdienst& d) { d.abbruch_nach = 900; }, JobZustand::Done, 2, nullptr},
      {"206 from the wrong place",
       [](Testdienst& d) {
         d.abbruch_nach = 900;
         d.falscher_bereich = "bytes 0-99/1000";
       },
       JobZustand::Error, 4, "Server nicht erreichbar. Bitte Internetverbindung prüfen. (Antwort passt nicht"},
  };
  for (const auto& f : faelle) {
    Lauf l(inhalt);
    f.einrichten(*l.dienst);
    auto j = l.ausfuehren();
    EXPECT_EQ(j.state, f.zustand) << f.name;
    EXPECT_EQ(l.dienst->anfragen().size(), f.anfragen) << f.name;
    if (f.fehler_anfang) {
      EXPECT_TRUE(j.error && j.error->starts_with(f.fehler_anfang)) << f.name << ": " << j.error.value_or("");
      EXPECT_FALSE(fs::exists(l.lokal)) << f.name;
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

// The segmented downloader on a 100-byte file.
struct Segmente {
  TempOrdner ordner;
  Testdienst dienst;
  fs::path teil = ordner.pfad() / "x.part";
  std::string inhalt = muster(100);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> meldungen;

  Segmente() { dienst.dateien["/F/x"] = inhalt; }
  std::expected<void, ApiFehler> laden(bool fortsetzen) {
    return teile_laden(dienst, "/F/x", teil, [&](std::uint64_t d, std::uint64_t s) { meldungen.emplace_back(d, s); },
                       inhalt.size(), nullptr, fortsetzen, {});
  }
  std::vector<std::string> sortierte_anfragen() const {
    auto a = dienst.anfragen();
    std::sort(a.begin(), a.end());
    return a;
  }
};

TEST(Segmente, FreshAndResumedDownloadsAskOnlyForMissingRanges) {
  {
    Segmente s;
    ASSERT_TRUE(s.laden(false));
    EXPECT_EQ(s.sortierte_anfragen(), (std::vector<std::string>{"bytes=0-33", "bytes=34-66", "bytes=67-99"}));
    EXPECT_EQ(*datei::lesen(s.teil), s.inhalt);
    EXPECT_FALSE(fs::exists(teile_pfad(s.teil)));
    EXPECT_EQ(s.meldungen.back(), (std::pair<std::uint64_t, std::uint64_t>{100, 0}));
  }
  {  // part 2 has 10 bytes, part 1 is complete; a count beyond part 3 restarts that part
    Segmente s;
    std::string halb = s.inhalt.substr(0, 44) + std::string(56, '\0');
    ASSERT_TRUE(datei::atomar_schreiben(s.teil, halb));
    teile_schreiben(teile_pfad(s.teil), {100, {34, 10, 500}});
    ASSERT_TRUE(s.laden(true));
    EXPECT_EQ(s.sortierte_anfragen(), (std::vector<std::string>{"bytes=44-66", "bytes=67-99"}));
    EXPECT_EQ(*datei::lesen(s.teil), s.inhalt);
  }
  for (Teile falsch : {Teile{101, {0, 0, 0}}, Teile{100, {34, 33}}}) {  // a state that does not fit starts afresh
    Segmente s;
    ASSERT_TRUE(datei::atomar_schreiben(s.teil, std::string(100, 'q')));
    teile_schreiben(teile_pfad(s.teil), falsch);
    ASSERT_TRUE(s.laden(true));
    EXPECT_EQ(s.dienst.anfragen().size(), 3u);
    EXPECT_EQ(*datei::lesen(s.teil), s.inhalt);
  }
}

TEST(Segmente, PartFaultsEndWithTheirTexts) {
  struct Fall {
    std::function<void(Testdienst&)> einrichten;
    const char* text;
  };
  const Fall faelle[] = {
      {[](Testdienst& d) { d.bereiche = false; }, "Teilstück 1 nicht erhalten (HTTP 200)"},
      {[](Testdienst& d) { d.extra = "z"; }, "Teilstück 1 zu lang"},
      {[](Testdienst& d) { d.abbruch_nach = 33; }, "connection closed"},
      {[](Testdienst& d) { d.falscher_bereich = "bytes 0-33/100"; }, "Teilstück 2 passt nicht zur Anfrage (Content-Range bytes 0-33/100)"},
  };
  for (const auto& f : faelle) {
    Segmente s;
    f.einrichten(s.dienst);
    auto r = s.laden(false);
    ASSERT_FALSE(r) << f.text;
    // Parts run at once, so the first failure may come from any part; check the kind of text.
    const std::string t = r.error().text;
    EXPECT_EQ(t.substr(0, 10), std::string(f.text).substr(0, 10)) << t;
    EXPECT_EQ(r.error().art, ApiFehler::Art::Network);
    EXPECT_TRUE(fs::exists(teile_pfad(s.teil))) << f.text;  // the next start resumes
  }
  {  // a server whose file size changed: state and partial file go, the next try asks afresh
    Segmente s;
    s.dienst.falscher_bereich = "bytes 0-33/200";
    ASSERT_FALSE(s.laden(false));
    EXPECT_FALSE(fs::exists(teile_pfad(s.teil)));
    EXPECT_FALSE(fs::exists(s.teil));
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

}  // namespace
}  // namespace kv::downloads
