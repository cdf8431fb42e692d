#pragma once
// The calendar state, one per process: the cached records behind a
// reader-writer lock, the sync lock, the set of paused accounts, the receiver
// of planned reminders, and the Graph access tokens by account. The clock and
// the CalDAV time limit can be replaced (tests).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kalender/datensaetze.hpp"
#include "tresor/zustand.hpp"

namespace kv::framework {
class App;
}
namespace kv::app {
struct MailZustand;
}

namespace kv::kalender {

struct GeplanteErinnerung {
  std::string schluessel;
  std::string ueberschrift;
  std::string text;
  std::int64_t zeitMs = 0;
};

using ErinnerungsEmpfaenger = std::function<void(std::vector<GeplanteErinnerung>)>;

struct KalenderZustand {
  framework::App* app = nullptr;
  std::shared_ptr<tresor::TresorHalter> tresor;
  std::shared_ptr<app::MailZustand> mail;

  // KalenderTokenCache: account id -> {"token", "ablauf"} (Graph access token
  // and the second, UTC, from which it is not used), emptied when the vault
  // locks and at sign-out.
  std::mutex mutex;
  nlohmann::json cache = nlohmann::json::object();

  // The cached records (Cache).
  std::shared_mutex daten_lock;
  Cache daten;

  std::mutex abgleich_lock;  // one sync at a time
  // Raised by every sign-out; a sync begun before it drops its result.
  std::atomic<std::uint64_t> abmeldungen{0};

  std::mutex pausiert_mutex;
  std::set<std::string> pausiert;  // accounts whose server the sync leaves alone

  std::mutex empfaenger_mutex;
  ErinnerungsEmpfaenger erinnerungsEmpfaenger;

  // The longest silence of a CalDAV server within one request.
  std::chrono::milliseconds caldav_zeitlimit{std::chrono::seconds(30)};
  // The current time (UTC); replaced by tests.
  std::function<std::chrono::system_clock::time_point()> uhr = [] { return std::chrono::system_clock::now(); };
};

}  // namespace kv::kalender
