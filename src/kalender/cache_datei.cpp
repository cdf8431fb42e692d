#include "kalender/cache_datei.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "util/datei.hpp"

namespace kv::kalender {

namespace fs = std::filesystem;

std::optional<fs::path> kalender_cache_pfad(const fs::path& datenordner) {
  if (datenordner.empty()) return std::nullopt;
  return datenordner / "kalender" / "cache.json";
}

Cache kalender_cache_laden(const fs::path& datenordner) {
  auto pfad = kalender_cache_pfad(datenordner);
  if (!pfad) return {};
  auto text = datei::lesen(*pfad);
  if (!text) return {};
  auto c = cache_lesen(*text);
  if (!c || c->version != 1) return {};
  return std::move(*c);
}

void kalender_cache_schreiben(const fs::path& datenordner, const Cache& cache) {
  auto pfad = kalender_cache_pfad(datenordner);
  if (!pfad) return;
  std::error_code ec;
  fs::create_directories(pfad->parent_path(), ec);
  const std::string text = cache_text(cache);
  fs::path tmp = *pfad;
  tmp.replace_extension("tmp");
  fs::remove(tmp, ec);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::size_t geschrieben = 0;
  bool ok = true;
  while (ok && geschrieben < text.size()) {
    const ssize_t n = ::write(fd, text.data() + geschrieben, text.size() - geschrieben);
    if (n > 0)
      geschrieben += static_cast<std::size_t>(n);
    else
      ok = false;
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    fs::remove(tmp, ec);
    return;
  }
  // A failed rename leaves cache.tmp for the next write to remove.
  (void)std::rename(tmp.c_str(), pfad->c_str());
}

}  // namespace kv::kalender
