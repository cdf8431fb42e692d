#pragma once
// Sources the image stream reads by position: a file or block device, and
// the view of a volume whose first part comes from its copy and the rest
// from the disk.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace kv::abbild {

// A positioned read gives the bytes read (0 at the end) or the system's text.
class Quelle {
 public:
  virtual ~Quelle() = default;
  virtual std::expected<std::size_t, std::string> lesen(std::uint64_t offset, std::span<char> ziel) = 0;
};

// A file descriptor read with pread; the descriptor stays the caller's.
class FdQuelle final : public Quelle {
 public:
  explicit FdQuelle(int fd) : fd_(fd) {}
  std::expected<std::size_t, std::string> lesen(std::uint64_t offset, std::span<char> ziel) override;

 private:
  int fd_;
};

// Fills `ziel` completely from the source, read after read; a read that
// delivers nothing fails with "Ende des Datenträgers".
std::expected<void, std::string> ganz_lesen(Quelle& q, std::uint64_t offset, std::span<char> ziel);

// Offsets below V go to the copy of the volume, offsets from V on to the
// disk at the partition's start plus the offset.
struct VolumenSicht {
  Quelle& schatten;
  Quelle& platte;
  std::uint64_t start = 0;
  std::uint64_t v = 0;
};

std::expected<void, std::string> abbild_lesen_an(VolumenSicht& sicht, std::uint64_t offset, std::span<char> ziel);

}  // namespace kv::abbild
