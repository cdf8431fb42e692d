#include "util/datei.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace kv::datei {

namespace {
std::string os_fehler(int e) { return std::strerror(e); }
}  // namespace

std::expected<std::string, std::string> lesen(const fs::path& pfad) {
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_fehler(errno));
  std::string out;
  char puffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, puffer, sizeof puffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(os_fehler(e));
    }
    if (n == 0) break;
    out.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<void, std::string> atomar_schreiben(const fs::path& pfad, std::string_view inhalt) {
  fs::path tmp = pfad;
  tmp += ".tmp";
  return atomar_schreiben(pfad, inhalt, tmp);
}

std::expected<void, std::string> atomar_schreiben(const fs::path& pfad, std::string_view inhalt, const fs::path& tmp) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_fehler(errno));
  auto abbrechen = [&](int e) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(os_fehler(e));
  };
  const char* p = inhalt.data();
  std::size_t rest = inhalt.size();
  while (rest > 0) {
    ssize_t n = ::write(fd, p, rest);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abbrechen(errno);
    }
    p += n;
    rest -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abbrechen(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(os_fehler(e));
  }
  if (::rename(tmp.c_str(), pfad.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(os_fehler(e));
  }
  return {};
}

std::expected<fs::path, std::string> beiseite_legen(const fs::path& pfad) {
  std::time_t jetzt = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&jetzt, &tm);
  char stempel[32];
  std::strftime(stempel, sizeof stempel, "%Y%m%d-%H%M%S", &tm);
  fs::path ziel = pfad;
  ziel += std::string(".defekt-") + stempel;
  for (int i = 1; fs::exists(ziel); ++i) {
    ziel = pfad;
    ziel += std::string(".defekt-") + stempel + "-" + std::to_string(i);
  }
  if (::rename(pfad.c_str(), ziel.c_str()) != 0) return std::unexpected(os_fehler(errno));
  return ziel;
}

}  // namespace kv::datei
