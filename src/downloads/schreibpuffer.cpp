#include "downloads/schreibpuffer.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kv::downloads {

std::expected<void, ApiFehler> ganz_schreiben(int fd, std::span<const char> data, std::uint64_t pos) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ApiFehler::io(std::strerror(errno)));
    if (n == 0) return std::unexpected(ApiFehler::io("write zero"));
    data = data.subspan(static_cast<std::size_t>(n));
    pos += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<std::uint64_t, ApiFehler> Schreibpuffer::aufnehmen(std::span<const char> stueck) {
  if (block_.empty() && stueck.size() >= BLOCK) {
    // Nothing gathered and a piece as large as a block: no copy.
    auto r = ganz_schreiben(fd_, stueck, pos_);
    if (!r) return std::unexpected(r.error());
    pos_ += stueck.size();
    return stueck.size();
  }
  std::uint64_t geschrieben = 0;
  const auto jetzt = std::chrono::steady_clock::now();
  if (block_.empty()) {
    erstes_ = jetzt;
  } else if (jetzt - erstes_ >= hoechstalter_) {
    auto r = leeren();
    if (!r) return r;
    geschrieben += *r;
    erstes_ = jetzt;
  }
  while (!stueck.empty()) {
    if (block_.capacity() < BLOCK) block_.reserve(BLOCK);
    const std::size_t n = std::min(stueck.size(), BLOCK - block_.size());
    block_.insert(block_.end(), stueck.begin(), stueck.begin() + static_cast<std::ptrdiff_t>(n));
    stueck = stueck.subspan(n);
    if (block_.size() == BLOCK) {
      auto r = leeren();
      if (!r) return r;
      geschrieben += *r;
      erstes_ = jetzt;
    }
  }
  return geschrieben;
}

std::expected<std::uint64_t, ApiFehler> Schreibpuffer::leeren() {
  const std::uint64_t n = block_.size();
  if (n == 0) return 0;
  auto r = ganz_schreiben(fd_, block_, pos_);
  if (!r) return std::unexpected(r.error());
  pos_ += n;
  block_.clear();
  return n;
}

}  // namespace kv::downloads
