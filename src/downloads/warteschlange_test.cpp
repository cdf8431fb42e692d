/*
 * Exercises the queue from the outside: its JSON form, restoring from disk, the persistence step,
 * the state changes made by commands, and the scheduling of workers. Most queues are built
 * directly in memory without a worker function, so commands can be checked without starting a
 * download. The scheduling tests plug in a Starter, whose workers block until a test releases or
 * stops them, which makes the running set predictable. Tests that start tasks call beenden()
 * before they look at final results or let go of what the tasks use.
 */
#include "downloads/warteschlange.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::downloads {
namespace {

namespace fs = std::filesystem;
using kv::testing::TempOrdner;

// done and speed are nonzero so that a test can tell a kept value from a reset one. Jobs made with
// the default local path share one target, which matters once workers run.
JobInfo job(std::uint64_t id, JobZustand z, std::string remote = "/Filme/a.mkv", std::string lokal = "/ziel/a.mkv") {
  JobInfo j;
  j.id = id;
  j.name = "a.mkv";
  j.remotePath = std::move(remote);
  j.localPath = std::move(lokal);
  j.total = 10;
  j.done = 4;
  j.speed = 99;
  j.state = z;
  return j;
}

// Leaves datei and arbeiter empty: the persistence step then writes no file, and
// warteschlange_wecken sets the changed flag but starts nothing, so queued jobs stay queued.
std::shared_ptr<Warteschlange> mit_jobs(std::vector<JobInfo> jobs, std::uint8_t parallel = 2) {
  auto w = std::make_shared<Warteschlange>();
  w->parallel = parallel;
  for (auto& j : jobs) w->jobs.push_back({std::move(j), {}});
  return w;
}

// Goes through jobs_abbild, which locks, so it may be used while workers change states.
std::vector<JobZustand> zustaende(Warteschlange& w) {
  std::vector<JobZustand> z;
  for (const auto& j : jobs_abbild(w)) z.push_back(j.state);
  return z;
}

TEST(Warteschlange, JobJsonKeepsKeyOrderAndNull) {
  EXPECT_EQ(jobs_json({}), "[]");
  EXPECT_EQ(jobs_json({job(1, JobZustand::Paused)}),
            R"([{"id":1,"name":"a.mkv","remotePath":"/Filme/a.mkv","localPath":"/ziel/a.mkv","total":10,"done":4,)"
            R"("speed":99,"state":"paused","error":null}])");
}

TEST(Warteschlange, RestoreKeepsOnlyJobsThatMayContinue) {
  TempOrdner ordner;
  using Z = JobZustand;
  struct Fall {
    JobInfo j;
    bool bleibt;
  };
  // Finished states are dropped first; the later rows keep a queued or paused state and vary the
  // paths. A ".." segment, a relative local path, a colon and a reserved device name each cost the
  // job its place, while a "." segment does not.
  std::vector<Fall> faelle = {
      {job(1, Z::Done), false},
      {job(2, Z::Skipped), false},
      {job(3, Z::Canceled), false},
      {job(4, Z::Running), true},
      {job(5, Z::Error), true},
      {job(6, Z::Queued, "/Upload/a.iso"), false},
      {job(7, Z::Queued, "/Persoenlich/a.iso"), true},
      {job(8, Z::Queued, "/Filme/../a.iso"), false},
      {job(9, Z::Queued, "/Filme/a.mkv", "ziel/a.mkv"), false},
      {job(10, Z::Queued, "/Filme/a.mkv", "/ziel/../a.mkv"), false},
      {job(11, Z::Queued, "/Filme/a.mkv", "/ziel/a:b.txt"), false},
      {job(12, Z::Queued, "/Filme/a.mkv", "/ziel/CON.txt"), false},
      {job(13, Z::Paused, "/Filme/a.mkv", "/ziel/./x/a.mkv"), true},
  };
  // Together with the 512-character name below, this marks the limit: 512 is kept, 513 is dropped.
  auto lang = job(30, Z::Queued);
  lang.name = std::string(513, 'n');
  faelle.push_back({lang, false});
  auto grenze = job(20, Z::Queued);
  grenze.name = std::string(512, 'n');
  faelle.push_back({grenze, true});
  std::vector<JobInfo> alle;
  for (const auto& f : faelle) alle.push_back(f.j);
  auto datei = ordner.pfad() / "warteschlange.json";
  ASSERT_TRUE(datei::atomar_schreiben(datei, jobs_json(alle)));

  // Asks for 9 parallel downloads, which is cut to 5.
  auto w = warteschlange_wiederherstellen({9, settings::OnConflict::Replace, 0}, nullptr, nullptr, datei);
  std::vector<std::uint64_t> ids;
  for (const auto& j : jobs_abbild(*w)) {
    ids.push_back(j.id);
    EXPECT_EQ(j.speed, 0u);
    EXPECT_EQ(j.done, 4u);
  }
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{4, 5, 7, 13, 20}));
  EXPECT_EQ(zustaende(*w), (std::vector<Z>{Z::Queued, Z::Error, Z::Queued, Z::Paused, Z::Queued}));
  EXPECT_EQ(w->naechste_id, 21u);  // the dropped id 30 does not count
  EXPECT_EQ(w->parallel, 5);
  // Nothing was unreadable: the dropped jobs parsed well and were only refused, so the file is not
  // put aside and no rewrite is due.
  EXPECT_FALSE(w->geaendert);
  EXPECT_EQ(warteschlange_wiederherstellen({0, settings::OnConflict::Replace, 0}, nullptr, nullptr, ordner.pfad() / "fehlt")->naechste_id, 1u);
}

TEST(Warteschlange, AnUnreadableRecordLosesOnlyItselfAndTheFileIsKeptBeside) {
  TempOrdner ordner;
  auto datei = ordner.pfad() / "warteschlange.json";
  auto gut = jobinfo_json(job(1, JobZustand::Queued)).dump();
  // Record 2 lacks most fields and record 3 repeats a key; jobs 1 and 4 around them must survive,
  // in order.
  const std::string text = "[" + gut + R"(,{"id":2,"state":"queued"},{"id":3,"id":3},)" +
                           jobinfo_json(job(4, JobZustand::Queued)).dump() + "]";
  ASSERT_TRUE(datei::atomar_schreiben(datei, text));
  auto w = warteschlange_wiederherstellen({2, settings::OnConflict::Rename, 0}, nullptr, nullptr, datei);
  ASSERT_EQ(jobs_abbild(*w).size(), 2u);
  EXPECT_EQ(jobs_abbild(*w)[1].id, 4u);
  int beiseite = 0;
  for (const auto& e : fs::directory_iterator(ordner.pfad()))
    if (e.path().filename().string().starts_with("warteschlange.json.defekt-")) {
      ++beiseite;
      // The file put aside must hold the original text in full, including the records that were
      // lost.
      EXPECT_EQ(*datei::lesen(e.path()), text);
    }
  EXPECT_EQ(beiseite, 1);
  // The readable jobs go back into the queue file at the first tick.
  std::uint64_t n = 0;
  EXPECT_TRUE(warteschlange_sichern_schritt(*w, n));
  EXPECT_EQ(warteschlange_laden(datei).jobs.size(), 2u);
}

TEST(Warteschlange, PersistenceWritesOnChangeAndDeletesTheFileWhenNothingIsKept) {
  TempOrdner ordner;
  auto w = mit_jobs({job(1, JobZustand::Paused), job(2, JobZustand::Done)});
  w->datei = ordner.pfad() / "downloads/warteschlange.json";
  std::uint64_t n = 0;
  // No job runs and nothing has changed, so the step takes no snapshot and leaves n at 0.
  EXPECT_FALSE(warteschlange_sichern_schritt(*w, n));
  EXPECT_FALSE(fs::exists(w->datei));
  job_fortsetzen(*w, 99);  // unknown id: nothing changes, the flag is still set
  EXPECT_TRUE(warteschlange_sichern_schritt(*w, n));
  auto gespeichert = warteschlange_laden(w->datei).jobs;
  ASSERT_EQ(gespeichert.size(), 1u);  // the done job is not kept
  EXPECT_EQ(gespeichert[0].id, 1u);
  // Job 1 was the last one in a kept state. Once canceled, the snapshot has nothing to store and
  // the step deletes the file.
  job_abbrechen(*w, 1);
  EXPECT_TRUE(warteschlange_sichern_schritt(*w, n));
  EXPECT_FALSE(fs::exists(w->datei));

  // While a job runs every tick takes a snapshot; the file is written on
  // change and on every 20th snapshot.
  auto l = mit_jobs({job(1, JobZustand::Running)});
  l->datei = ordner.pfad() / "l.json";
  // 1 is not a multiple of 20 and the flag is unset, so this snapshot is taken but not written; at
  // 20 it is.
  std::uint64_t m = 1;
  EXPECT_TRUE(warteschlange_sichern_schritt(*l, m));
  EXPECT_FALSE(fs::exists(l->datei));
  m = 20;
  EXPECT_TRUE(warteschlange_sichern_schritt(*l, m));
  EXPECT_TRUE(fs::exists(l->datei));
}

TEST(Warteschlange, CommandTransitions) {
  using Z = JobZustand;
  TempOrdner ordner;
  const Z alle[] = {Z::Queued, Z::Running, Z::Paused, Z::Done, Z::Skipped, Z::Error, Z::Canceled};
  struct Op {
    void (*fn)(Warteschlange&, std::uint64_t);
    std::vector<Z> nachher;  // per state of `alle`
  };
  const Op ops[] = {
      {job_pausieren, {Z::Paused, Z::Paused, Z::Paused, Z::Done, Z::Skipped, Z::Error, Z::Canceled}},
      {job_fortsetzen, {Z::Queued, Z::Running, Z::Queued, Z::Done, Z::Skipped, Z::Queued, Z::Canceled}},
      {job_abbrechen, {Z::Canceled, Z::Canceled, Z::Canceled, Z::Done, Z::Skipped, Z::Error, Z::Canceled}},
  };
  // Each of the three commands meets each of the seven states in a fresh queue, with its own files
  // on disk.
  for (const auto& op : ops) {
    for (std::size_t i = 0; i < std::size(alle); ++i) {
      auto lokal = (ordner.pfad() / ("f" + std::to_string(i))).string();
      // The partial file, the part state and the state's temporary sibling.
      const std::string dateien[] = {lokal + ".part", lokal + ".part.teile", lokal + ".part.teile.tmp"};
      for (const auto& d : dateien) ASSERT_TRUE(datei::atomar_schreiben(d, "x"));
      auto j = job(1, alle[i], "/Filme/a.mkv", lokal);
      j.error = "alt";
      auto w = mit_jobs({j});
      op.fn(*w, 1);
      EXPECT_TRUE(w->geaendert);
      // Waiting here also makes the file checks below reliable, because the deletion task has
      // ended by then.
      w->beenden();  // the deletion runs on a task of its own
      auto nach = jobs_abbild(*w)[0];
      EXPECT_EQ(nach.state, op.nachher[i]) << i;
      EXPECT_EQ(nach.error, "alt");  // cleared only when a worker takes the job
      // Files may vanish only when an active job is canceled. Canceling a failed or finished job
      // leaves its state and its files alone.
      const bool abgebrochen = op.fn == job_abbrechen && ist_aktiv(alle[i]);
      for (const auto& d : dateien) EXPECT_EQ(fs::exists(d), !abgebrochen) << i << " " << d;
      // Resuming does not touch the speed, and a command that changes no state leaves it at 99, so
      // both are left out.
      if (op.fn != job_fortsetzen && nach.state != alle[i]) {
        EXPECT_EQ(nach.speed, 0u);
      }
    }
  }
  // Only jobs 2, 4 and 7 are active and stay; the failed job 3 goes with the finished ones.
  auto w = mit_jobs({job(1, Z::Done), job(2, Z::Paused), job(3, Z::Error), job(4, Z::Queued), job(5, Z::Canceled),
                     job(6, Z::Skipped), job(7, Z::Running)});
  fertige_entfernen(*w);
  EXPECT_EQ(zustaende(*w), (std::vector<Z>{Z::Paused, Z::Queued, Z::Running}));
  alle_pausieren(*w);
  EXPECT_EQ(zustaende(*w), (std::vector<Z>{Z::Paused, Z::Paused, Z::Paused}));
}

// Workers that only record their start and wait to be released or stopped.
struct Starter {
  std::mutex m;
  std::condition_variable_any cv;
  std::vector<std::uint64_t> gestartet;
  std::set<std::uint64_t> frei;

  ArbeiterFn fn() {
    return [this](std::shared_ptr<Warteschlange> w, std::uint64_t id, std::stop_token stop) {
      {
        std::unique_lock lock(m);
        gestartet.push_back(id);
        cv.notify_all();
        // Yields false when a stop is requested before the release. The worker then leaves the job
        // alone, since the command that stopped it has already set the state.
        if (!cv.wait(lock, stop, [&] { return frei.contains(id); })) return;
      }
      {
        // The Starter's own lock was released above, so the two mutexes are never held together
        // here.
        std::lock_guard lock(w->mutex);
        w->finden(id)->info.state = JobZustand::Done;
      }
      // Called after the queue's lock is released, because waking takes it again; this hands the
      // freed slot to the next job.
      warteschlange_wecken(*w);
    };
  }
  // Waits for at least n starts in total, not n running workers, and gives up after ten seconds
  // instead of hanging.
  void warten_auf(std::size_t n) {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return gestartet.size() >= n; }));
  }
  // Ids stay in the set, so a worker released before it starts does not block.
  void freigeben(std::uint64_t id) {
    std::lock_guard lock(m);
    frei.insert(id);
    cv.notify_all();
  }
};

TEST(Warteschlange, SlotsGoInListOrderUpToParallel) {
  using Z = JobZustand;
  Starter s;
  std::vector<JobInfo> jobs;
  // Each job gets its own target, so only the slot count limits what runs.
  for (std::uint64_t i = 1; i <= 5; ++i) jobs.push_back(job(i, Z::Queued, "/F/x", "/ziel/" + std::to_string(i)));
  auto w = mit_jobs(jobs, 2);
  w->arbeiter = s.fn();
  warteschlange_fortsetzen(*w);
  s.warten_auf(2);
  EXPECT_EQ(zustaende(*w), (std::vector<Z>{Z::Running, Z::Running, Z::Queued, Z::Queued, Z::Queued}));
  s.freigeben(2);
  s.warten_auf(3);
  // The first two workers start together, so either may record itself first.
  ASSERT_EQ(s.gestartet.size(), 3u);
  EXPECT_EQ((std::set<std::uint64_t>{s.gestartet[0], s.gestartet[1]}), (std::set<std::uint64_t>{1, 2}));
  EXPECT_EQ(s.gestartet[2], 3u);
  // Lowering parallel stops nothing; pausing frees a slot for the next job.
  einstellungen_uebernehmen(*w, 1, settings::OnConflict::Rename, 0);
  EXPECT_EQ(zustaende(*w), (std::vector<Z>{Z::Running, Z::Done, Z::Running, Z::Queued, Z::Queued}));
  // With the limit now 1, pausing job 1 still leaves job 3 in the only slot. Pausing job 3 brings
  // the count to 0, and job 4 starts.
  job_pausieren(*w, 1);
  job_pausieren(*w, 3);
  s.warten_auf(4);
  EXPECT_EQ(s.gestartet.back(), 4u);
  // The workers use s through a plain pointer, so they must have ended before it goes out of
  // scope.
  w->beenden();
}

TEST(Warteschlange, JobsSharingATargetNeverRunTogether) {
  Starter s;
  // Three slots for three jobs, but jobs 1 and 2 share the default target. Job 2 is passed over
  // without holding up job 3, and gets its turn once job 1 is done.
  auto w = mit_jobs({job(1, JobZustand::Queued), job(2, JobZustand::Queued), job(3, JobZustand::Queued, "/F/b", "/ziel/b")}, 3);
  w->arbeiter = s.fn();
  warteschlange_wecken(*w);
  s.warten_auf(2);
  EXPECT_EQ(s.gestartet.size(), 2u);
  s.freigeben(1);
  s.warten_auf(3);
  EXPECT_EQ(s.gestartet.back(), 2u);
  w->beenden();
}

}  // namespace
}  // namespace kv::downloads
