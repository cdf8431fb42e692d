/*
 * Holds the downloads in list order, starts workers while slots are free, and mirrors the list to
 * a JSON file and to the application. Commands change job states under the queue's mutex and set
 * geaendert; those that may free a slot or add waiting work then call warteschlange_wecken, which
 * takes the same mutex and so must be called after it is released. A periodic step copies the list
 * under the lock and does file and event work outside it. Stopped tasks are parked in gestoppt,
 * where beenden() collects them.
 */
#include "downloads/warteschlange.hpp"

#include <algorithm>

#include "downloads/jobpfade.hpp"
#include "downloads/teile.hpp"
#include "util/datei.hpp"
#include "util/json_strikt.hpp"

namespace kv::downloads {

namespace fs = std::filesystem;

namespace {

// A kept state is not enough: name and paths come from a file on disk and are checked again before
// the job may run.
bool wiederherstellbar(const JobInfo& j) {
  return wird_gespeichert(j.state) && job_pfade_pruefen(j.remotePath, j.localPath, j.name).has_value();
}

// Asks the job's worker to stop. It may still be winding down (writing its
// part state), so the queue keeps it until it is done; beenden() waits for it.
void arbeiter_stoppen(Warteschlange& w, Job& job) {
  if (!job.arbeiter.gueltig()) return;
  job.arbeiter.abbrechen();
  // Dropping finished tasks keeps the list short. The callers hold w.mutex, which guards it.
  std::erase_if(w.gestoppt, [](const runtime::Aufgabe& a) { return a.fertig(); });
  w.gestoppt.push_back(std::move(job.arbeiter));
  job.arbeiter = {};
}

// Works on a snapshot, so disk access needs no lock. With no job in a kept state the file is
// removed instead of holding an empty list.
void schreiben(const Warteschlange& w, const std::vector<JobInfo>& abbild) {
  if (w.datei.empty()) return;
  std::vector<JobInfo> behalten;
  for (const auto& j : abbild)
    if (wird_gespeichert(j.state)) behalten.push_back(j);
  std::error_code ec;
  if (behalten.empty()) {
    fs::remove(w.datei, ec);
    return;
  }
  (void)datei::ordner_privat_anlegen(w.datei.parent_path());
  (void)datei::atomar_schreiben(w.datei, jobs_json(behalten));
}

}  // namespace

Warteschlange::~Warteschlange() { sicherung.abbrechen(); }

// The pointer goes stale once jobs grows or shrinks, so it must not outlive the lock.
Job* Warteschlange::finden(std::uint64_t id) {
  for (auto& j : jobs)
    if (j.info.id == id) return &j;
  return nullptr;
}

// Setting beendet under the lock keeps a worker that ends during shutdown from starting a
// successor. The tasks are swapped out and awaited without the lock, because a worker may need the
// mutex for its last report and would otherwise never finish. Running jobs keep that state;
// restoring turns them into queued ones.
void Warteschlange::beenden() {
  std::vector<runtime::Aufgabe> laufend;
  {
    std::lock_guard lock(mutex);
    beendet = true;
    for (auto& j : jobs) arbeiter_stoppen(*this, j);
    laufend.swap(gestoppt);
  }
  // The persistence task must have ended before the final step below, or two writers could meet on
  // the queue file.
  sicherung.abbrechen();
  sicherung.warten();
  for (auto& a : laufend) a.warten();
  // What changed since the last tick still reaches the queue file. No event:
  // the application may already be going away.
  bool offen = false;
  {
    std::lock_guard lock(mutex);
    offen = geaendert;
  }
  std::uint64_t schnappschuesse = 1;
  if (offen) warteschlange_sichern_schritt(*this, schnappschuesse, false);
}

fs::path warteschlange_pfad(const fs::path& datenordner) { return datenordner / "downloads" / "warteschlange.json"; }

fs::path teildatei_pfad(const std::string& local_path) { return fs::path(local_path + ".part"); }

GeladeneJobs warteschlange_laden(const fs::path& pfad) {
  GeladeneJobs g;
  auto text = datei::lesen(pfad);
  if (!text) return g;
  auto elemente = json::liste_parsen_einzeln(*text);
  bool defekt = !elemente;
  if (elemente) {
    for (const auto& e : *elemente) {
      // An element that failed to parse passes its error on, so broken syntax and a record that is
      // no job both end in defekt.
      auto job = e ? jobinfo_aus_json(*e) : std::unexpected(e.error());
      if (job)
        g.jobs.push_back(std::move(*job));
      else
        defekt = true;
    }
  }
  if (defekt) g.beiseite_gelegt = datei::beiseite_legen(pfad).has_value();
  return g;
}

std::shared_ptr<Warteschlange> warteschlange_wiederherstellen(const QueueVorgaben& v, std::shared_ptr<Dateidienst> dienst,
                                                            framework::App* app, fs::path datei) {
  auto w = std::make_shared<Warteschlange>();
  w->app = app;
  w->dienst = std::move(dienst);
  w->datei = std::move(datei);
  w->parallel = std::clamp<std::uint8_t>(v.parallel, 1, 5);
  w->konflikt = v.konflikt;
  w->drossel.rate_setzen(v.bandwidthKbps * 1024);
  if (w->datei.empty()) return w;
  auto geladen = warteschlange_laden(w->datei);
  for (auto& j : geladen.jobs) {
    if (!wiederherstellbar(j)) continue;
    j.speed = 0;
    // No worker survives a restart, so a formerly running job waits for a slot again.
    if (j.state == JobZustand::Running) j.state = JobZustand::Queued;
    w->naechste_id = std::max(w->naechste_id, j.id + 1);
    w->jobs.push_back({std::move(j), {}});
  }
  // The readable jobs are written back at the first tick, so the file that
  // was put aside does not take them with it.
  w->geaendert = geladen.beiseite_gelegt;
  return w;
}

bool warteschlange_sichern_schritt(Warteschlange& w, std::uint64_t& schnappschuesse, bool melden) {
  std::vector<JobInfo> abbild;
  bool datei_schreiben = false;
  {
    std::lock_guard lock(w.mutex);
    const bool laeuft = std::any_of(w.jobs.begin(), w.jobs.end(),
                                    [](const Job& j) { return j.info.state == JobZustand::Running; });
    if (!laeuft && !w.geaendert) return false;
    // A change is written at the next tick. Without one, while a job runs, counts 0, 20, 40 and so
    // on write too, about every ten seconds at two ticks a second.
    datei_schreiben = w.geaendert || schnappschuesse % 20 == 0;
    // Cleared under the same lock as the copy, so a change made during the writing is left for the
    // next tick.
    w.geaendert = false;
    abbild.reserve(w.jobs.size());
    for (const auto& j : w.jobs) abbild.push_back(j.info);
  }
  ++schnappschuesse;
  if (datei_schreiben) schreiben(w, abbild);
  if (melden && w.app) w.app->emit("queue-changed", jobs_wert(abbild));
  return true;
}

void warteschlange_sichern(const std::shared_ptr<Warteschlange>& w) {
  std::weak_ptr<Warteschlange> schwach = w;
  w->sicherung = runtime::Laufzeit::global().dauerhaft("queue-save", [schwach](std::stop_token stop) {
    std::uint64_t schnappschuesse = 0;
    do {
      // This strong reference ends with the loop body, before the sleep, so the task does not keep
      // an abandoned queue alive.
      auto w = schwach.lock();
      if (!w) return;
      warteschlange_sichern_schritt(*w, schnappschuesse);
    } while (runtime::schlafen(stop, std::chrono::milliseconds(500)));
  });
}

void warteschlange_wecken(Warteschlange& w) {
  std::lock_guard lock(w.mutex);
  w.geaendert = true;
  if (w.beendet || !w.arbeiter) return;
  // Looks at the current states, so a job started earlier in the loop below already blocks a later
  // one with the same target.
  auto laufend = [&](const std::string& pfad) {
    return std::any_of(w.jobs.begin(), w.jobs.end(), [&](const Job& j) {
      return j.info.state == JobZustand::Running && j.info.localPath == pfad;
    });
  };
  auto zahl = static_cast<std::size_t>(std::count_if(
      w.jobs.begin(), w.jobs.end(), [](const Job& j) { return j.info.state == JobZustand::Running; }));
  for (auto& job : w.jobs) {
    // After the limit was lowered, zahl may exceed it; then nothing starts, but nothing is stopped
    // either.
    if (zahl >= w.parallel) break;
    // Two jobs that share a target (rule replace) never write one partial file at once.
    if (job.info.state != JobZustand::Queued || laufend(job.info.localPath)) continue;
    job.info.state = JobZustand::Running;
    job.info.error.reset();
    // A job resumed after an error may still hold its previous worker's handle, which is parked
    // before being replaced.
    arbeiter_stoppen(w, job);
    // The worker gets the id, not a pointer into jobs, because the vector may change while it
    // runs.
    job.arbeiter = runtime::Laufzeit::global().spawn(
        [self = w.shared_from_this(), id = job.info.id, fn = w.arbeiter](std::stop_token stop) { fn(self, id, stop); });
    ++zahl;
  }
}

// Waking sets geaendert, so it is skipped when nothing waits; the lock is released first because
// waking takes it again.
void warteschlange_fortsetzen(Warteschlange& w) {
  bool wartend = false;
  {
    std::lock_guard lock(w.mutex);
    wartend = std::any_of(w.jobs.begin(), w.jobs.end(), [](const Job& j) { return j.info.state == JobZustand::Queued; });
  }
  if (wartend) warteschlange_wecken(w);
}

// Needs no waking at the end: the slots are free, but no job is left in the queued state.
void alle_pausieren(Warteschlange& w) {
  std::lock_guard lock(w.mutex);
  for (auto& job : w.jobs) {
    arbeiter_stoppen(w, job);
    if (job.info.state == JobZustand::Queued || job.info.state == JobZustand::Running) {
      job.info.state = JobZustand::Paused;
      job.info.speed = 0;
    }
  }
  w.geaendert = true;
}

std::vector<JobInfo> jobs_abbild(Warteschlange& w) {
  std::lock_guard lock(w.mutex);
  std::vector<JobInfo> abbild;
  abbild.reserve(w.jobs.size());
  for (const auto& j : w.jobs) abbild.push_back(j.info);
  return abbild;
}

void job_pausieren(Warteschlange& w, std::uint64_t id) {
  {
    std::lock_guard lock(w.mutex);
    if (Job* job = w.finden(id); job && (job->info.state == JobZustand::Queued || job->info.state == JobZustand::Running)) {
      arbeiter_stoppen(w, *job);
      job->info.state = JobZustand::Paused;
      job->info.speed = 0;
    }
    w.geaendert = true;
  }
  warteschlange_wecken(w);
}

void job_fortsetzen(Warteschlange& w, std::uint64_t id) {
  {
    std::lock_guard lock(w.mutex);
    if (Job* job = w.finden(id); job && (job->info.state == JobZustand::Paused || job->info.state == JobZustand::Error))
      job->info.state = JobZustand::Queued;
    w.geaendert = true;
  }
  warteschlange_wecken(w);
}

void job_abbrechen(Warteschlange& w, std::uint64_t id) {
  {
    std::lock_guard lock(w.mutex);
    if (Job* job = w.finden(id); job && ist_aktiv(job->info.state)) {
      arbeiter_stoppen(w, *job);
      job->info.state = JobZustand::Canceled;
      job->info.speed = 0;
      // Announced before the lock is released, so no worker started after
      // this can touch the file before it is gone. A large file may take a
      // while to delete: not on the caller's (main) thread.
      const fs::path teildatei = teildatei_pfad(job->info.localPath);
      w.sperre.loeschung_ankuendigen(teildatei.string());
      // Parked with the stopped workers so that beenden() waits for the deletion too. The path is
      // captured by value, since fertige_entfernen may drop the canceled job meanwhile.
      w.gestoppt.push_back(runtime::Laufzeit::global().spawn([self = w.shared_from_this(), teildatei](std::stop_token) {
        self->sperre.loeschen(teildatei.string(), [&] {
          const fs::path zustand = teile_pfad(teildatei);
          std::error_code ec;
          fs::remove(teildatei, ec);
          fs::remove(zustand, ec);
          fs::remove(teile_tmp_pfad(zustand), ec);
        });
      }));
    }
    w.geaendert = true;
  }
  warteschlange_wecken(w);
}

// Removes failed, skipped and canceled jobs as well as done ones. Their handles are parked before
// the erase, so beenden() can still wait for the tasks.
void fertige_entfernen(Warteschlange& w) {
  std::lock_guard lock(w.mutex);
  for (auto& j : w.jobs)
    if (!ist_aktiv(j.info.state)) arbeiter_stoppen(w, j);  // a finished worker may still be returning
  std::erase_if(w.jobs, [](const Job& j) { return !ist_aktiv(j.info.state); });
  w.geaendert = true;
}

void job_fortschritt_setzen(Warteschlange& w, std::uint64_t id, std::uint64_t done, std::uint64_t speed) {
  std::lock_guard lock(w.mutex);
  // The job may have been removed while its worker was still reporting; an unknown id is ignored.
  if (Job* job = w.finden(id)) {
    job->info.done = done;
    job->info.speed = speed;
  }
  w.geaendert = true;
}

void einstellungen_uebernehmen(Warteschlange& w, std::uint8_t parallel, settings::OnConflict konflikt,
                               std::uint64_t kbps) {
  {
    std::lock_guard lock(w.mutex);
    w.parallel = std::max<std::uint8_t>(1, parallel);
    w.konflikt = konflikt;
  }
  w.drossel.rate_setzen(kbps * 1024);
  warteschlange_wecken(w);
}

}  // namespace kv::downloads
