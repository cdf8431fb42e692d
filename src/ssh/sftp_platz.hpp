#pragma once
// A session's SFTP slot: the one shared client of the session, opened on
// first use. The lock is held across the opening, so callers that come at
// the same moment open one channel and share it. A client whose channel
// closed leaves the slot, and the next use opens a new one; a failed request
// alone does not.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

#include "api/fehler.hpp"
#include "ssh/sftp_client.hpp"

namespace kv::ssh {

class SftpPlatz {
 public:
  using Oeffnen = std::function<std::expected<std::unique_ptr<SftpClient>, ApiFehler>()>;

  std::expected<std::shared_ptr<SftpClient>, ApiFehler> holen(const Oeffnen& oeffnen) {
    std::lock_guard lock(mutex_);
    if (client_ && client_->offen()) return client_;
    client_.reset();
    auto neu = oeffnen();
    if (!neu) return std::unexpected(neu.error());
    client_ = std::move(*neu);
    return client_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<SftpClient> client_;
};

}  // namespace kv::ssh
