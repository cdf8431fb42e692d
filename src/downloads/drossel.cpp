/*
 * Charges bytes to a shared token bucket and sleeps off the debt. Tokens may go negative, so
 * callers queue behind earlier debts.
 */
#include "downloads/drossel.hpp"

#include <algorithm>

#include "runtime/laufzeit.hpp"

namespace kv::downloads {

std::chrono::nanoseconds Drossel::buchen(std::uint64_t n, Uhr::time_point jetzt) {
  const std::uint64_t r = rate();
  if (r == 0) return {};
  std::lock_guard lock(mutex_);
  const double rate = static_cast<double>(r);
  const double vergangen = jetzt > last_ ? std::chrono::duration<double>(jetzt - last_).count() : 0.0;
  tokens_ = std::min(tokens_ + vergangen * rate, rate);
  last_ = jetzt;
  // At 1024 bytes/s, 4096 bytes on an empty bucket leave -4096 tokens, a wait of 4 s.
  tokens_ -= static_cast<double>(n);
  if (tokens_ >= 0) return {};
  return std::chrono::nanoseconds(static_cast<std::int64_t>(-tokens_ / rate * 1e9));
}

bool drossel_warten(Drossel& d, std::uint64_t n, std::stop_token stop) {
  auto warten = d.buchen(n, Drossel::Uhr::now());
  if (warten.count() <= 0) return !stop.stop_requested();
  // Rounded up, so a debt below one millisecond still waits.
  return runtime::schlafen(stop, std::chrono::ceil<std::chrono::milliseconds>(warten));
}

}  // namespace kv::downloads
