/*
 * Reads the transfer slot and the set of settled remotes, each under its own mutex, and gives the
 * slot its JSON form. cloud_changed_emit works on a copy, so job_sperre is already released when
 * the event goes out.
 */
#include "cloud/cloud_zustand.hpp"

#include "framework/app.hpp"

namespace kv::cloud {

nlohmann::ordered_json transfer_job_json(const std::optional<TransferJob>& job) {
  // An empty slot becomes JSON null.
  if (!job) return nullptr;
  nlohmann::ordered_json j;
  j["label"] = job->label;
  j["state"] = job->state;
  j["bytes"] = job->bytes;
  j["totalBytes"] = job->totalBytes;
  j["files"] = job->files;
  j["totalFiles"] = job->totalFiles;
  j["message"] = job->message ? nlohmann::ordered_json(*job->message) : nullptr;
  return j;
}

std::optional<TransferJob> job_schnappschuss(CloudState& c) {
  std::lock_guard lock(c.job_sperre);
  return c.job;
}

void cloud_changed_emit(CloudState& c) { c.app.emit("cloud-changed", transfer_job_json(job_schnappschuss(c))); }

bool settled_hinzufuegen(CloudState& c, const std::string& remote) {
  std::lock_guard lock(c.settled_sperre);
  return c.settled_remotes.insert(remote).second;
}

}  // namespace kv::cloud
