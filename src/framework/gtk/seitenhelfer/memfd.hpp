#pragma once
// What the program and the web process's helper share: the anonymous shared
// memory a byte block crosses in.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace kv::seitenhelfer {

// A memfd holding a copy of the bytes, or -1.
inline int memfd_mit(const void* daten, std::size_t n) {
  const int fd = memfd_create("kv-block", MFD_CLOEXEC);
  if (fd < 0) return -1;
  const auto* p = static_cast<const char*>(daten);
  for (std::size_t geschrieben = 0; geschrieben < n;) {
    const ssize_t k = write(fd, p + geschrieben, n - geschrieben);
    if (k <= 0) {
      close(fd);
      return -1;
    }
    geschrieben += static_cast<std::size_t>(k);
  }
  return fd;
}

}  // namespace kv::seitenhelfer
