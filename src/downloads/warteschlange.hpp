#pragma once
// The download queue: its jobs in the order they were added, how many may run
// at once, the conflict rule for new jobs, the shared bandwidth limiter, and
// the operations of the commands, the workers and the persistence task.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "downloads/dateidienst.hpp"
#include "downloads/drossel.hpp"
#include "downloads/jobinfo.hpp"
#include "downloads/teildateisperre.hpp"
#include "framework/app.hpp"
#include "runtime/laufzeit.hpp"
#include "settings/settings.hpp"

namespace kv::downloads {

struct Job {
  JobInfo info;
  runtime::Aufgabe arbeiter;  // the worker task, invalid while none runs
};

class Warteschlange;
// The task that carries one job from running to done or error.
using ArbeiterFn = std::function<void(std::shared_ptr<Warteschlange>, std::uint64_t id, std::stop_token)>;

class Warteschlange : public std::enable_shared_from_this<Warteschlange> {
 public:
  ~Warteschlange();

  framework::App* app = nullptr;          // events; none in some tests
  std::filesystem::path datei;            // the queue file; empty: none
  std::shared_ptr<Dateidienst> dienst;    // the service's files
  Drossel drossel;
  ArbeiterFn arbeiter;                    // started per running job
  Teildateisperre sperre;                 // partial files in use or due for deletion

  // Guarded by mutex.
  std::mutex mutex;
  std::vector<Job> jobs;
  std::uint64_t naechste_id = 1;
  std::uint8_t parallel = 2;
  settings::OnConflict konflikt = settings::OnConflict::Rename;
  bool geaendert = false;
  bool beendet = false;       // no new workers once the process winds down
  // Stopped workers perhaps still winding down, and deletions of canceled jobs' files.
  std::vector<runtime::Aufgabe> gestoppt;

  // Pause before retry n is 2^n times this (tests shorten it).
  std::chrono::milliseconds wiederhol_einheit{1000};
  // Smallest file fetched in parts when a download starts from nothing (tests lower it).
  std::uint64_t segment_grenze = 64ull << 20;

  // The job with this id, or nullptr. Call under the lock.
  Job* finden(std::uint64_t id);

  // Stops every worker and the persistence task and waits for them; starts
  // nothing afterwards.
  void beenden();

  runtime::Aufgabe sicherung;  // the persistence task
};

// <data folder>/downloads/warteschlange.json
std::filesystem::path warteschlange_pfad(const std::filesystem::path& datenordner);

struct GeladeneJobs {
  std::vector<JobInfo> jobs;
  bool beiseite_gelegt = false;  // the file had unreadable parts and was renamed aside
};
// Reads the queue file. A missing file is an empty list. A record that does
// not read as a job is lost alone; the whole text unreadable loses all. In
// both cases the file is kept beside under a new name.
GeladeneJobs warteschlange_laden(const std::filesystem::path& pfad);

struct QueueVorgaben {
  std::uint8_t parallel = 2;
  settings::OnConflict konflikt = settings::OnConflict::Rename;
  std::uint64_t bandwidthKbps = 0;
};
// Restore at start: keeps the jobs in kept states with acceptable paths,
// running ones become queued; starts nothing.
std::shared_ptr<Warteschlange> warteschlange_wiederherstellen(const QueueVorgaben& v, std::shared_ptr<Dateidienst> dienst,
                                                            framework::App* app, std::filesystem::path datei);

// One tick of the persistence task; returns whether it took a snapshot.
// Without `melden` no event is sent.
bool warteschlange_sichern_schritt(Warteschlange& w, std::uint64_t& schnappschuesse, bool melden = true);
// Starts the persistence task: a tick at once, then every 0.5 s.
void warteschlange_sichern(const std::shared_ptr<Warteschlange>& w);

void warteschlange_wecken(Warteschlange& w);
void warteschlange_fortsetzen(Warteschlange& w);
void alle_pausieren(Warteschlange& w);
std::vector<JobInfo> jobs_abbild(Warteschlange& w);
void job_pausieren(Warteschlange& w, std::uint64_t id);
void job_fortsetzen(Warteschlange& w, std::uint64_t id);
// Cancels the job; its partial file and part state (with its temporary
// sibling) are deleted on a task of their own once its worker has written
// for the last time, and before any later worker for the same file starts.
void job_abbrechen(Warteschlange& w, std::uint64_t id);
void fertige_entfernen(Warteschlange& w);
void job_fortschritt_setzen(Warteschlange& w, std::uint64_t id, std::uint64_t done, std::uint64_t speed);

// Parallel count (at least 1), conflict rule and bandwidth limit; then starts waiting jobs.
void einstellungen_uebernehmen(Warteschlange& w, std::uint8_t parallel, settings::OnConflict konflikt,
                               std::uint64_t kbps);

// The partial file of a job: the local path with ".part" appended.
std::filesystem::path teildatei_pfad(const std::string& local_path);

}  // namespace kv::downloads
