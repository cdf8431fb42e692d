#pragma once
// The folder watcher: recursive inotify watches on the local folder of every
// active pair. Changes are delivered in batches once a path has been quiet
// for the debounce time (checked at every tick); a queue overflow or a folder
// that cannot be watched gives an error batch. New folders are watched as
// they appear. The handler marks the pairs and wakes the loop.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv::sync {

struct SyncEngine;

inline constexpr std::chrono::milliseconds ENTPRELLUNG{3000};
inline constexpr std::chrono::milliseconds TAKT{750};

// A batch: changed paths, or (fehler) the watcher lost track.
struct WaechterStapel {
  std::vector<std::filesystem::path> pfade;
  bool fehler = false;
};

using WaechterUhr = std::chrono::steady_clock;

// The debounce: takes out of `offen` (path → time of its last change) the
// paths quiet for ENTPRELLUNG at `jetzt`, or all of them.
std::vector<std::filesystem::path> ruhige_pfade(std::map<std::filesystem::path, WaechterUhr::time_point>& offen,
                                                WaechterUhr::time_point jetzt, bool alles = false);

class Waechter {
 public:
  using Handler = std::function<void(const WaechterStapel&)>;
  // Fails with the system's text when inotify is unavailable.
  static std::expected<std::unique_ptr<Waechter>, std::string> erstellen(Handler h);
  ~Waechter();
  Waechter(const Waechter&) = delete;
  Waechter& operator=(const Waechter&) = delete;

  // Watches the folder and everything below it (links and other file systems
  // are not entered below it; the folder itself may be a link, and what it
  // points to is watched, its changes reported under the given path).
  std::expected<void, std::string> beobachten(const std::filesystem::path& ordner);

 private:
  // What the watcher's thread works on. It lives as long as the thread does,
  // so that the last reference to the watcher may also go on that thread
  // (from its handler).
  struct Kern;
  explicit Waechter(std::shared_ptr<Kern> k);

  std::shared_ptr<Kern> kern_;
  std::jthread thread_;
};

// The pair of the first root (in order) that holds the path, compared whole
// component by whole component; empty for none.
std::string pair_fuer_pfad(const std::vector<std::pair<std::string, std::filesystem::path>>& wurzeln,
                           const std::filesystem::path& pfad);

// Replaces the engine's watcher by one for the active pairs configured now;
// none while the mirror is off.
void folders_watch(SyncEngine& e);

// The handler: marks the pairs a batch touches and wakes the loop; an error
// batch asks for a full comparison.
void sync_watch_event(const std::weak_ptr<SyncEngine>& w,
                      const std::vector<std::pair<std::string, std::filesystem::path>>& wurzeln,
                      const WaechterStapel& stapel);

}  // namespace kv::sync
