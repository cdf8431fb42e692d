#pragma once
// The folder mirror's shared state: the configuration in force, each pair's
// status, the sync log, the pairs marked by the watcher, pending deletions,
// failed uploads, retry requests, the loop's wake-up signal and its flags;
// and the per-pair state files that remember what was uploaded.
//
// Locks are short-held and never held across a wait. Orders: zustaende before
// loeschungen before protokoll; waechter before config or protokoll.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/sitzung.hpp"
#include "framework/app.hpp"
#include "runtime/laufzeit.hpp"
#include "sync/konfig.hpp"
#include "sync/scan.hpp"

namespace kv::sync {

struct SyncProblem {
  std::string path;
  std::string reason;
  bool retry = true;
  bool operator==(const SyncProblem&) const = default;
};

struct PairStatus {
  std::string id;
  std::string state = "idle";  // idle, scanning, syncing, confirm, full, error
  std::optional<std::string> message;
  std::optional<std::string> current;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t files = 0;
  std::uint64_t localFiles = 0;
  std::optional<std::string> lastSync;
  std::vector<SyncProblem> problems;
};

// The server's modification time of a file: its text, not interpreted, kept
// exactly but small. The digits are held as numbers and the rest of the text
// as a pattern shared by all times of the same form, so that the many times
// of a large listing or state map take no text of their own.
class ServerZeit {
 public:
  explicit ServerZeit(std::string_view text);
  std::string text() const;
  bool operator==(const ServerZeit&) const = default;

 private:
  std::uint64_t vorne_ = 0;  // the digits before the last 19
  std::uint64_t hinten_ = 0;  // the last 19 digits
  std::uint32_t muster_ = 0;  // the pattern, or the whole text where its digits are too many
};

struct FileState {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  std::uint64_t remoteSize = 0;
  std::optional<ServerZeit> remoteMtime;
  bool removed = false;
  std::uint8_t wieder = 0;
  bool operator==(const FileState&) const = default;
};
using StateMap = std::unordered_map<std::string, FileState>;

enum class Antwort : std::uint8_t { offen, bestaetigt, abgelehnt };
struct Loeschungen {
  std::vector<std::string> pfade;
  Antwort antwort = Antwort::offen;
};

struct Fehlschlag {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  std::string reason;
};

// A wake-up that is kept when nobody waits (at most one) and ends the next
// wait at once.
class Weckruf {
 public:
  void wecken();
  // True when woken, false when the time ran out or a stop was asked for.
  bool warten(std::chrono::milliseconds dauer, std::stop_token stop = {});

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  bool signal_ = false;
};

class Waechter;

struct SyncEngine : std::enable_shared_from_this<SyncEngine> {
  SyncEngine(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung, SyncConfig konfig);
  ~SyncEngine();

  framework::App& app;
  std::shared_ptr<api::ApiSitzung> sitzung;

  std::mutex config_mutex;
  SyncConfig config;
  // Per pair id: raised whenever a save drops the pair or points it elsewhere,
  // so that a pass begun before cannot write its stale state back.
  std::map<std::string, std::uint64_t> generationen;

  std::mutex zustaende_mutex;
  std::map<std::string, PairStatus> zustaende;

  std::mutex protokoll_mutex;
  std::deque<std::string> protokoll;

  std::mutex geaendert_mutex;
  std::set<std::string> geaendert;

  std::mutex loeschungen_mutex;
  std::map<std::string, Loeschungen> loeschungen;

  std::mutex fehlschlaege_mutex;
  std::map<std::pair<std::string, std::string>, Fehlschlag> fehlschlaege;

  // Files asked for again with sync_retry, applied by the next pass of the
  // pair to its own state map. The files <id>.erneut beside the state files
  // hold the same, so that no request is lost when the program ends; they
  // are read at the start.
  std::mutex erneut_mutex;
  std::map<std::string, std::set<std::string>> erneut;
  // The files are written one writer at a time; a writer that finds another
  // at it leaves its write to that one.
  std::mutex erneut_datei_mutex;
  std::atomic<bool> erneut_nachschreiben{false};

  // Per pair: how many passes in a row found each path freshly written.
  std::mutex frisch_mutex;
  std::map<std::string, std::map<std::string, std::uint32_t>> frisch_runden;

  // Held across a pass's check that it is not stale and its write of the
  // state file, so that a save cannot drop the pair in between. A save on
  // the main thread never waits for it: it leaves the removal of the pair's
  // files here, and whoever holds or next takes the lock carries it out.
  std::mutex zustandsdatei_mutex;
  std::mutex entfernen_mutex;
  std::set<std::string> entfernen_offen;
  // Called while a state file is written, under the lock above (tests hold a
  // pass here).
  std::function<void()> beim_zustand_schreiben;

  Weckruf wecker;

  std::mutex waechter_mutex;
  std::unique_ptr<Waechter> waechter;
  // Raised by every request for a new watcher; a watcher built for an older
  // request is dropped.
  std::atomic<std::uint64_t> waechter_stand{0};
  // Called on the worker that builds a watcher, before it walks the folders
  // (tests hold it there).
  std::function<void()> beim_waechter_bauen;

  std::atomic<bool> vollabgleich_faellig{true};
  std::atomic<bool> jetzt{false};
  std::atomic<bool> pausiert{false};
  std::atomic<bool> abgemeldet{false};
  std::atomic<bool> anhalten{false};

  // The scan's way into the file system; tests make folders fail here.
  ScanZugang scan_zugang;
  // The wall clock of the scans, in milliseconds since 1970; tests set their own.
  std::function<std::uint64_t()> wanduhr = [] { return jetzt_ms(); };
  // The loop's clock; tests set their own.
  std::function<std::chrono::steady_clock::time_point()> uhr = [] { return std::chrono::steady_clock::now(); };
  // The loop's wait between turns; empty: the wake-up signal with a time
  // limit. Tests that set their own clock let their time pass here.
  std::function<void(std::chrono::milliseconds, std::stop_token)> schlafen;
  // The loop, a life-long task started by the setup hook.
  runtime::Aufgabe schleife;
};

SyncConfig sync_config_snapshot(SyncEngine& e);
bool sync_enabled(SyncEngine& e);
std::uint64_t sync_generation(SyncEngine& e, const std::string& id);
// The local time as "%d.%m. %H:%M", a blank and the text, at the front of the
// log; at most 50 lines are kept.
void sync_log(SyncEngine& e, const std::string& text);
void sync_wecken(SyncEngine& e);
// After a sign-in: clear signed-out, full comparison, forget the back-off, wake.
void sync_signed_in(SyncEngine& e);
// On sign-out: signed-out and stop.
void sync_signed_out(SyncEngine& e);
void sync_pause_set(SyncEngine& e, bool paused);

// {enabled, paused, pairs, log}.
nlohmann::ordered_json sync_status_build(SyncEngine& e);
// Sets the tray tooltip and emits sync-changed with the status.
void sync_notify(SyncEngine& e);

// <data folder>/sync/<id>.json; fails for an id that is not a plain name.
std::expected<std::filesystem::path, std::string> sync_state_path(const std::filesystem::path& daten,
                                                                  std::string_view id);
// <data folder>/sync/<id>.journal: entries written since the last full save,
// one line each, every line a state map of its own.
std::expected<std::filesystem::path, std::string> sync_journal_path(const std::filesystem::path& daten,
                                                                    std::string_view id);
// The state map with the journal folded in; empty when missing. A file that
// does not read is kept beside as "<id>.json.defekt-<time>" with a line on
// standard error.
StateMap sync_state_load(const std::filesystem::path& daten, std::string_view id);
// Written compact through a temporary sibling renamed over the file, then the
// journal is removed; a failure goes to standard error only.
void sync_state_save(const std::filesystem::path& daten, std::string_view id, const StateMap& map);
// The cheap checkpoint: appends the map's entries of these paths to the
// journal and flushes it, so that the bytes written grow with the entries
// changed, not with the map.
void sync_state_append(const std::filesystem::path& daten, std::string_view id, const StateMap& map,
                       const std::vector<std::string>& pfade);
// Removes a pair's state file and journal.
void sync_state_remove(const std::filesystem::path& daten, std::string_view id);
// The same without waiting (for the main thread): at once when no pass writes
// a state file now, else by that pass before it lets go of the lock.
void sync_state_remove_bald(SyncEngine& e, const std::string& id);
// Runs `f` holding the state-file lock, after and before carrying out the
// removals handed over.
void sync_state_gesperrt(SyncEngine& e, const std::function<void()>& f);
// The pair folder's device and inode as the last pass found them (absent
// when unknown): another folder in its place, such as the empty mount point
// of a drive not mounted, must not read as every file deleted.
struct OrdnerIdentitaet {
  std::uint64_t geraet = 0;
  std::uint64_t inode = 0;
  bool operator==(const OrdnerIdentitaet&) const = default;
};
std::optional<OrdnerIdentitaet> sync_ort_lesen(const std::filesystem::path& daten, std::string_view id);
void sync_ort_schreiben(const std::filesystem::path& daten, std::string_view id, OrdnerIdentitaet ort);
// Reads the kept retry requests of the configured pairs into memory.
void sync_erneut_laden(SyncEngine& e);
// Writes memory's retry requests to the files (an empty set removes its
// file). `warten`: for the loop; without, the main thread never waits: when
// another writer is at it, that one writes again.
void sync_erneut_festhalten(SyncEngine& e, bool warten);
// The strict reading of a state file's text.
std::expected<StateMap, std::string> state_map_lesen(std::string_view text);
std::string state_map_text(const StateMap& map);

}  // namespace kv::sync
