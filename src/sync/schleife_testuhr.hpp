#pragma once
// For tests of the sync loop: the engine's own loop stopped, one enabled
// pair, and a test clock that moves only in the loop's waits, which are
// recorded in whole seconds; the loop stops after a number of waits.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "sync/engine.hpp"
#include "sync/schleife.hpp"

namespace kv::sync {

class SchleifeTestuhr {
 public:
  SchleifeTestuhr(const std::shared_ptr<SyncEngine>& e, const std::filesystem::path& lokal, std::string remote_dir)
      : e_(e) {
    e->schleife.abbrechen();
    e->schleife.warten();
    {
      std::lock_guard l(e->config_mutex);
      e->config.enabled = true;
      SyncPair p;
      p.id = "p1";
      p.localDir = lokal.string();
      p.remoteDir = std::move(remote_dir);
      e->config.pairs = {p};
    }
    e->abgemeldet = false;
    e->pausiert = false;
    e->uhr = [this] { return jetzt_; };
  }
  ~SchleifeTestuhr() {
    e_->uhr = [] { return std::chrono::steady_clock::now(); };
  }
  SchleifeTestuhr(const SchleifeTestuhr&) = delete;
  SchleifeTestuhr& operator=(const SchleifeTestuhr&) = delete;

  // Runs the loop until `anzahl` waits have passed; `nach_warten` sees each
  // wait's number (from 1) right after it.
  std::vector<long> laufen(std::size_t anzahl, const std::function<void(std::size_t)>& nach_warten = {}) {
    std::vector<long> wartezeiten;
    std::stop_source halt;
    e_->schlafen = [&](std::chrono::milliseconds d, std::stop_token) {
      wartezeiten.push_back(static_cast<long>(d.count() / 1000));
      jetzt_ += d;
      if (nach_warten) nach_warten(wartezeiten.size());
      if (wartezeiten.size() == anzahl) halt.request_stop();
    };
    sync_loop(e_, halt.get_token());
    e_->schlafen = nullptr;
    return wartezeiten;
  }

 private:
  std::shared_ptr<SyncEngine> e_;
  std::chrono::steady_clock::time_point jetzt_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
};

}  // namespace kv::sync
