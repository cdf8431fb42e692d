/*
 * Splits a file into byte ranges and keeps the count of finished bytes per part in a small JSON
 * file. Reading yields nothing for text that does not fit; writing goes either straight over the
 * file or through a temporary sibling that is then renamed.
 */
#include "downloads/teile.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/datei.hpp"
#include "util/ganz_schreiben.hpp"
#include "util/json_strikt.hpp"

namespace kv::downloads {

std::vector<Teilbereich> teil_bereiche(std::uint64_t total) {
  // At least one part, so total 0 gives the single empty range [0, 0) and no division by zero;
  // total 2 gives two parts of one byte.
  const std::uint64_t n = std::min<std::uint64_t>(std::max<std::uint64_t>(total, 1), 3);
  const std::uint64_t q = total / n;
  const std::uint64_t r = total % n;
  std::vector<Teilbereich> bereiche;
  std::uint64_t start = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    // For total 100, q is 33 and r is 1, giving [0, 34), [34, 67) and [67, 100).
    std::uint64_t laenge = q + (i < r ? 1 : 0);
    bereiche.push_back({start, start + laenge});
    start += laenge;
  }
  return bereiche;
}

std::optional<std::uint64_t> dateilaenge(const std::filesystem::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::filesystem::path teile_pfad(const std::filesystem::path& teildatei) {
  auto p = teildatei;
  // Appends to the name without a separator: x.part becomes x.part.teile in the same folder.
  p += ".teile";
  return p;
}

std::string teile_text(const Teile& t) {
  std::string s = "{\"total\":" + std::to_string(t.total) + ",\"done\":[";
  for (std::size_t i = 0; i < t.done.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(t.done[i]);
  }
  return s + "]}";
}

std::optional<Teile> teile_parsen(std::string_view text) {
  auto wert = json::parsen_strikt(text);
  if (!wert) return std::nullopt;
  const json::Json* total = nullptr;
  const json::Json* done = nullptr;
  if (wert->is_object()) {
    auto t = wert->find("total");
    auto d = wert->find("done");
    if (t == wert->end() || d == wert->end()) return std::nullopt;
    total = &*t;
    done = &*d;
  } else if (wert->is_array() && wert->size() == 2) {
    total = &(*wert)[0];
    done = &(*wert)[1];
  } else {
    return std::nullopt;
  }
  // Only the types are checked here; whether total and the number of counts fit the download is
  // left to the caller.
  auto t = json::lesen<std::uint64_t>(*total);
  auto d = json::liste_lesen<std::uint64_t>(*done);
  if (!t || !d) return std::nullopt;
  return Teile{*t, std::move(*d)};
}

std::optional<Teile> teile_lesen(const std::filesystem::path& pfad) {
  auto text = datei::lesen(pfad);
  if (!text) return std::nullopt;
  return teile_parsen(*text);
}

bool teile_schreiben(const std::filesystem::path& pfad, const Teile& t) {
  const std::string text = teile_text(t);
  // Write first, then cut: a process killed in between leaves old or
  // unparsable text, never an empty file that looks like a fresh state.
  int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The cut matters when the new text is shorter: [0,0,0] over [34,10,5] would leave two old
  // characters behind, and the strict parser refuses trailing text.
  const bool ok = datei::ganz_schreiben(fd, text, 0) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  // Closes first, so the descriptor is released even after a failed write, and a failing close
  // also counts as failure.
  return ::close(fd) == 0 && ok;
}

std::filesystem::path teile_tmp_pfad(const std::filesystem::path& zustand) {
  auto p = zustand;
  p += ".tmp";
  return p;
}

std::expected<void, ApiFehler> teile_ersetzen(const std::filesystem::path& zustand, const Teile& t) {
  const auto tmp = teile_tmp_pfad(zustand);
  std::error_code ec;
  if (teile_schreiben(tmp, t)) {
    // Both names lie in the same folder, so the rename replaces the old state in one step.
    std::filesystem::rename(tmp, zustand, ec);
    if (!ec) return {};
  } else {
    ec = std::error_code(errno, std::generic_category());
  }
  // Taken before the cleanup, whose own result goes into egal and cannot hide the cause.
  const auto fehler = ApiFehler::io_errno(ec.value());
  std::error_code egal;
  std::filesystem::remove(tmp, egal);  // a failed write leaves nothing half-written behind
  return std::unexpected(fehler);
}

}  // namespace kv::downloads
