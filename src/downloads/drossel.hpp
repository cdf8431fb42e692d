#pragma once
// The download queue's bandwidth limiter: a token bucket shared by every
// transfer, so the configured rate holds for their sum.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace kv::downloads {

class Drossel {
 public:
  using Uhr = std::chrono::steady_clock;

  explicit Drossel(std::uint64_t rate = 0, Uhr::time_point start = Uhr::now()) : rate_(rate), last_(start) {}

  // Bytes per second; 0 = no limit. Takes effect at the next wait.
  void rate_setzen(std::uint64_t rate) { rate_.store(rate, std::memory_order_relaxed); }
  std::uint64_t rate() const { return rate_.load(std::memory_order_relaxed); }

  // How long n bytes must wait from now (books them into the bucket).
  std::chrono::nanoseconds buchen(std::uint64_t n, Uhr::time_point jetzt);

 private:
  std::atomic<std::uint64_t> rate_;
  std::mutex mutex_;
  double tokens_ = 0;
  Uhr::time_point last_;
};

// Waits until n more bytes may pass; returns at once with rate 0. False when
// the stop was requested during the wait.
bool drossel_warten(Drossel& d, std::uint64_t n, std::stop_token stop = {});

}  // namespace kv::downloads
