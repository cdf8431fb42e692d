#pragma once
// Received pieces of a transfer gathered into blocks of 256 KiB and written at
// their offsets in the file: one write call per block instead of one per
// piece of the HTTP client (16 KiB with TLS). A block older than 200 ms is
// written when the next piece comes, so slow or throttled transfers still show
// their progress piece by piece. The caller counts bytes as written only when
// a block reaches the file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "api/fehler.hpp"

namespace kv::downloads {

class Schreibpuffer {
 public:
  static constexpr std::size_t BLOCK = std::size_t{256} << 10;
  static constexpr std::chrono::milliseconds HOECHSTALTER{200};

  // Writes into fd from offset pos on; the buffer is allocated at the first piece.
  Schreibpuffer(int fd, std::uint64_t pos, std::chrono::milliseconds hoechstalter = HOECHSTALTER)
      : fd_(fd), pos_(pos), hoechstalter_(hoechstalter) {}

  // Takes the piece; when the block is full it is written. Answers how many
  // bytes reached the file by this call (0 while they are only gathered).
  std::expected<std::uint64_t, ApiFehler> aufnehmen(std::span<const char> stueck);

  // Writes what is gathered; answers how many bytes that was.
  std::expected<std::uint64_t, ApiFehler> leeren();

 private:
  int fd_;
  std::uint64_t pos_;
  std::chrono::milliseconds hoechstalter_;
  std::vector<char> block_;
  std::chrono::steady_clock::time_point erstes_;  // when the oldest gathered byte came
};

}  // namespace kv::downloads
