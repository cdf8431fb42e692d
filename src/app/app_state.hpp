#pragma once
// The one shared application state: a handle per subsystem, each carrying its
// own locks, and the quit-confirmed flag. AppState itself is never locked.
#include <atomic>
#include <memory>

#include "downloads/warteschlange.hpp"
#include "sync/konfig.hpp"

namespace kv::app {

struct SyncZustand {
  std::mutex mutex;
  sync::SyncConfig konfig;
};

struct AppState {
  std::shared_ptr<downloads::Warteschlange> warteschlange;
  std::shared_ptr<SyncZustand> sync;
  std::atomic<bool> beenden_bestaetigt{false};
};

}  // namespace kv::app
