#pragma once
// The cloud member of AppState: the slot of the one cloud transfer with its
// JSON form, the cancel signal, and the remotes whose drive is settled for
// this run.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace kv::framework {
class App;
}
namespace kv::api {
struct ApiSitzung;
}

namespace kv::cloud {

struct TransferJob {
  std::string label;
  std::string state;  // "running", "done", "error", "canceled"
  std::uint64_t bytes = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t files = 0;
  std::uint64_t totalFiles = 0;
  std::optional<std::string> message;
};

nlohmann::ordered_json transfer_job_json(const std::optional<TransferJob>& job);

struct CloudState {
  CloudState(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung) : app(app), sitzung(std::move(sitzung)) {}
  framework::App& app;
  std::shared_ptr<api::ApiSitzung> sitzung;

  std::mutex job_sperre;
  std::optional<TransferJob> job;
  bool reserviert = false;  // a request between its check and its start holds the slot

  // Wake-all cancel: a signal raises the generation; a waiter compares it
  // with the value it saw when it began to wait. Nothing else is stored.
  std::atomic<std::uint64_t> abbruch_generation{0};

  std::mutex settled_sperre;
  std::set<std::string> settled_remotes;
};

// A copy of the slot, taken under its lock.
std::optional<TransferJob> job_schnappschuss(CloudState& c);
// Emits cloud-changed with a fresh snapshot.
void cloud_changed_emit(CloudState& c);
// Adds the remote; true when it was not in the set before.
bool settled_hinzufuegen(CloudState& c, const std::string& remote);

}  // namespace kv::cloud
