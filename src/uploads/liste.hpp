#pragma once
// The upload list: the entries the page sees, the scheduler that starts one
// upload at a time in list order, and the worker that streams one file to the
// service. The folder walk that turns a chosen path into files is in
// uploads/durchlauf.hpp.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <stop_token>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/schreiben.hpp"
#include "framework/aufruf.hpp"
#include "runtime/laufzeit.hpp"
#include "uploads/durchlauf.hpp"

namespace kv::framework {
class App;
}
namespace kv::api {
struct ApiSitzung;
}

namespace kv::uploads {

enum class UploadStatus : std::uint8_t { Queued = 0, Running = 1, Done = 2, Rejected = 3, Error = 4, Canceled = 5 };

struct UploadEintrag {
  std::uint64_t id = 0;
  std::string name;  // relative name under the target, "/"-joined
  std::uint64_t size = 0;
  std::uint64_t sent = 0;
  std::uint64_t speed = 0;
  UploadStatus state = UploadStatus::Queued;
  std::optional<std::string> message;
  api::UploadZiel ziel;
  std::string lokal;  // the local file's path
  runtime::Aufgabe aufgabe;  // the running worker's task, only while running

  bool unfertig() const { return state == UploadStatus::Queued || state == UploadStatus::Running; }
};

// The clock of the progress tick; tests put a stepped one in its place.
struct UploadUhr {
  std::function<std::chrono::steady_clock::time_point()> jetzt = [] { return std::chrono::steady_clock::now(); };
  // Waits the given time; false when the stop token asked to stop first.
  std::function<bool(std::stop_token, std::chrono::milliseconds)> warten = [](std::stop_token stop,
                                                                             std::chrono::milliseconds d) {
    return runtime::schlafen(std::move(stop), d);
  };
};

struct UploadListe {
  framework::App* app = nullptr;
  UploadUhr uhr;
  std::shared_ptr<api::ApiSitzung> sitzung;
  std::mutex mutex;
  std::vector<UploadEintrag> eintraege;
  std::uint64_t naechste_id = 1;
};

// The entry as the page sees it: id, name, size, sent, speed, state, message, area.
framework::AntwortJson upload_json(const UploadEintrag& e);
// The public fields of all entries, in list order, copied under the lock.
framework::AntwortJson uploads_json(UploadListe& l);
// Emits "uploads-changed" with uploads_json.
void uploads_melden(UploadListe& l);
// Starts the first queued entry when none is running, as a task of the
// runtime (which stops and joins it when the process ends); always emits the list.
void upload_naechster(const std::shared_ptr<UploadListe>& l);
// The progress of the running upload id until stop: at once and then every
// 500 ms by l.uhr, sets its sent bytes (at most its size) and its speed since
// the last tick from the counter gesendet, and emits the list.
void fortschritt_takt(UploadListe& l, std::uint64_t id, const std::atomic<std::uint64_t>& gesendet, std::stop_token stop);
// Sign-out: asks every worker to stop (without waiting), marks every
// unfinished entry canceled with "Abgebrochen (abgemeldet)", starts nothing,
// and emits the list.
void uploads_abmelden(UploadListe& l);

}  // namespace kv::uploads
