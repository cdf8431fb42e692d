#pragma once
// The upload list: the entries the page sees, the scheduler that starts one
// upload at a time in list order, the worker that streams one file to the
// service, and the folder walk that turns a chosen path into files.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/schreiben.hpp"
#include "runtime/laufzeit.hpp"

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
  std::filesystem::path lokal;
  runtime::Aufgabe aufgabe;  // the running worker's task, only while running

  bool unfertig() const { return state == UploadStatus::Queued || state == UploadStatus::Running; }
};

struct UploadListe {
  framework::App* app = nullptr;
  std::shared_ptr<api::ApiSitzung> sitzung;
  std::mutex mutex;
  std::vector<UploadEintrag> eintraege;
  std::uint64_t naechste_id = 1;
};

// The entry as the page sees it: id, name, size, sent, speed, state, message, area.
nlohmann::json upload_json(const UploadEintrag& e);
// The public fields of all entries, in list order, copied under the lock.
nlohmann::json uploads_json(UploadListe& l);
// Emits "uploads-changed" with uploads_json.
void uploads_melden(UploadListe& l);
// Starts the first queued entry when none is running, as a task of the
// runtime (which stops and joins it when the process ends); always emits the list.
void upload_naechster(const std::shared_ptr<UploadListe>& l);
// Sign-out: asks every worker to stop (without waiting), marks every
// unfinished entry canceled with "Abgebrochen (abgemeldet)", starts nothing,
// and emits the list.
void uploads_abmelden(UploadListe& l);

// Appends (local path, relative name) for the path when it is a file, or for
// every file below it when it is a folder (sorted; links, junctions and
// unreadable items left out).
void ordner_durchlaufen(const std::filesystem::path& p, const std::string& relativ,
                        std::vector<std::pair<std::filesystem::path, std::string>>& aus);

}  // namespace kv::uploads
