#pragma once
// The stream token of the local media server: 32 random bytes as 64 lower-case
// hex digits. It is renewed when a server starts and at every sign-in and
// sign-out, and every request is checked against the current one, so an
// address handed out before stops working on connections of any age.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kv::media {

class StromMarke {
 public:
  StromMarke();
  std::string lesen() const;
  void erneuern();
  // Counts the renewals: a transfer begun under one stand ends at the next.
  std::uint64_t stand() const { return stand_.load(); }

 private:
  mutable std::mutex mutex_;
  std::string token_;
  std::atomic<std::uint64_t> stand_{0};
};

// 64 lower-case hex digits of 32 bytes from the system's random generator.
std::string zufalls_token();

}  // namespace kv::media
