/*
 * Gathers pieces in a block and writes it at a running file offset once it is full, too old or
 * flushed by the caller. The offset moves only after a successful write, and the returned counts
 * cover just those bytes.
 */
#include "downloads/schreibpuffer.hpp"

#include "util/ganz_schreiben.hpp"

namespace kv::downloads {

namespace {

std::expected<void, ApiFehler> schreiben(int fd, std::span<const char> data, std::uint64_t pos) {
  if (auto r = datei::ganz_schreiben(fd, data, pos); !r) return std::unexpected(ApiFehler::io(r.error()));
  return {};
}

}  // namespace

std::expected<std::uint64_t, ApiFehler> Schreibpuffer::aufnehmen(std::span<const char> stueck) {
  if (block_.empty() && stueck.size() >= BLOCK) {
    // Nothing gathered and a piece as large as a block: no copy.
    auto r = schreiben(fd_, stueck, pos_);
    if (!r) return std::unexpected(r.error());
    pos_ += stueck.size();
    return stueck.size();
  }
  std::uint64_t geschrieben = 0;
  const auto jetzt = std::chrono::steady_clock::now();
  if (block_.empty()) {
    erstes_ = jetzt;
  } else if (jetzt - erstes_ >= hoechstalter_) {
    // Flushes before the new piece is added, so that piece starts the next block and its age.
    auto r = leeren();
    if (!r) return r;
    geschrieben += *r;
    erstes_ = jetzt;
  }
  while (!stueck.empty()) {
    if (block_.capacity() < BLOCK) block_.reserve(BLOCK);
    // With 1 byte gathered, a piece of two blocks fills the block twice and leaves 1 byte over.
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
  auto r = schreiben(fd_, block_, pos_);
  // On failure block and offset stay as they were, so another call tries the same bytes at the
  // same place.
  if (!r) return std::unexpected(r.error());
  pos_ += n;
  block_.clear();
  return n;
}

}  // namespace kv::downloads
