/*
 * Writes a buffer completely, moving the view and any offset forward by what each call took.
 */
#include "util/ganz_schreiben.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kv::datei {

std::expected<void, std::string> ganz_schreiben(int fd, std::span<const char> data, std::optional<std::uint64_t> offset) {
  while (!data.empty()) {
    const ssize_t n = offset ? ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(*offset))
                             : ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    // Without this a write that takes nothing would repeat forever, since data would never shrink.
    if (n == 0) return std::unexpected(std::string("write zero"));
    data = data.subspan(static_cast<std::size_t>(n));
    if (offset) *offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace kv::datei
