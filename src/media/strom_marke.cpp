/*
 * Draws the random stream token and replaces it under a lock, counting each renewal.
 */
#include "media/strom_marke.hpp"

#include <sys/random.h>

#include <array>
#include <cstddef>

#include "util/hex.hpp"

namespace kv::media {

std::string zufalls_token() {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t gelesen = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted, so only what arrived is
  // counted and the rest is asked for again.
  while (gelesen < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + gelesen, bytes.size() - gelesen, 0);
    if (n > 0) gelesen += static_cast<std::size_t>(n);
  }
  return hex::kodieren(bytes);
}

StromMarke::StromMarke() : token_(zufalls_token()) {}

std::string StromMarke::lesen() const {
  std::lock_guard lock(mutex_);
  return token_;
}

void StromMarke::erneuern() {
  std::string neu = zufalls_token();
  std::lock_guard lock(mutex_);
  token_ = std::move(neu);
  stand_.fetch_add(1);
}

}  // namespace kv::media
