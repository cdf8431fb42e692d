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

class Waechter {
 public:
  using Handler = std::function<void(const WaechterStapel&)>;
  // Fails with the system's text when inotify is unavailable.
  static std::expected<std::unique_ptr<Waechter>, std::string> erstellen(Handler h);
  ~Waechter();
  Waechter(const Waechter&) = delete;
  Waechter& operator=(const Waechter&) = delete;

  // Watches the folder and everything below it (links and other file systems
  // are not entered).
  std::expected<void, std::string> beobachten(const std::filesystem::path& ordner);

 private:
  Waechter(int fd, int wecker, Handler h);
  void laufen(std::stop_token stop);
  // Adds watches to the folder and its subfolders. For a folder that appeared
  // while watching, `inhalt_melden` reports what is already in it: entries
  // made before its watch existed raise no event.
  bool ordner_hinzufuegen(const std::filesystem::path& ordner, std::string* fehler, bool inhalt_melden = false);
  void lesen();
  void ausliefern(bool alles);

  int fd_;
  int wecker_;
  Handler handler_;
  std::mutex mutex_;
  std::map<int, std::filesystem::path> watches_;
  std::map<std::filesystem::path, std::chrono::steady_clock::time_point> offen_;
  bool fehler_ = false;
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
