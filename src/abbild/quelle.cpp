/*
 * Reads byte ranges by position: abbild_lesen_an splits a volume range between copy and disk at V,
 * ganz_lesen repeats short reads until the range is full, and FdQuelle::lesen does a single pread,
 * repeated only on EINTR.
 */
#include "abbild/quelle.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kv::abbild {

std::expected<std::size_t, std::string> FdQuelle::lesen(std::uint64_t offset, std::span<char> ziel) {
  while (true) {
    const ssize_t n = ::pread(fd_, ziel.data(), ziel.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
}

std::expected<void, std::string> ganz_lesen(Quelle& q, std::uint64_t offset, std::span<char> ziel) {
  std::size_t gelesen = 0;
  // An empty ziel succeeds without any read.
  while (gelesen < ziel.size()) {
    auto n = q.lesen(offset + gelesen, ziel.subspan(gelesen));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(std::string("Ende des Datenträgers"));
    gelesen += *n;
  }
  return {};
}

std::expected<void, std::string> abbild_lesen_an(VolumenSicht& sicht, std::uint64_t offset, std::span<char> ziel) {
  // A piece that straddles V is read in two parts.
  if (offset < sicht.v) {
    // With V = 10, offset 8 and 5 bytes, vorne is 2: two bytes come from the copy, three from the
    // disk at start + 10.
    const std::size_t vorne = static_cast<std::size_t>(std::min<std::uint64_t>(ziel.size(), sicht.v - offset));
    if (auto r = ganz_lesen(sicht.schatten, offset, ziel.first(vorne)); !r) return r;
    if (vorne == ziel.size()) return {};
    return ganz_lesen(sicht.platte, sicht.start + sicht.v, ziel.subspan(vorne));
  }
  return ganz_lesen(sicht.platte, sicht.start + offset, ziel);
}

}  // namespace kv::abbild
