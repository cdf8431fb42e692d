/*
 * Writes and reads the decimal stamps in the names of a save's leftovers and picks the leftovers
 * that may be deleted. The sweep works on a listing and a time passed in, and deletes nothing
 * itself.
 */
#include "dokumente/reste.hpp"

#include <chrono>

namespace kv::dokumente {

namespace {

// A save's stamp is whole nanoseconds since 1970; anything up to a second's
// worth of nanoseconds is the sub-second number of a case-only rename.
constexpr Stempel KLEINSTER_SPEICHERSTEMPEL = 1'000'000'000;

}  // namespace

// The result points into the listing, so it is valid only while that vector lives unchanged.
const api::DirEntry* zielzeile(const std::vector<api::DirEntry>& zeilen, std::string_view name) {
  for (const auto& z : zeilen)
    if (!z.isDir && z.name == name) return &z;
  return nullptr;
}

Stempel jetzt_nanos() {
  auto seit = std::chrono::system_clock::now().time_since_epoch();
  if (seit.count() < 0) return 0;
  return static_cast<Stempel>(std::chrono::duration_cast<std::chrono::nanoseconds>(seit).count());
}

std::string dezimal(Stempel n) {
  std::string s;
  // Runs at least once, so 0 becomes "0" and not an empty string.
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n);
  return s;
}

std::optional<Stempel> reste_stempel(std::string_view name) {
  auto i = name.rfind(".kvtmp-");
  if (i == std::string_view::npos) i = name.rfind(".kvbak-");
  if (i == std::string_view::npos) return std::nullopt;
  // Both marks are seven characters long, so one offset serves either.
  auto rest = name.substr(i + 7);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  Stempel n = 0;
  const Stempel max = ~static_cast<Stempel>(0);
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    auto z = static_cast<unsigned>(c - '0');
    // Checked before multiplying: n * 10 + z fits exactly when n is at most (max - z) / 10.
    if (n > (max - z) / 10) return std::nullopt;
    n = n * 10 + z;
  }
  return n;
}

std::vector<std::string> veraltete_reste(const std::vector<api::DirEntry>& zeilen, Stempel jetzt) {
  std::vector<std::string> out;
  if (jetzt == 0) return out;
  for (const auto& z : zeilen) {
    if (z.isDir) continue;
    auto stempel = reste_stempel(z.name);
    if (!stempel || *stempel < KLEINSTER_SPEICHERSTEMPEL) continue;
    // A stamp from the future counts as age 0; the unsigned subtraction would wrap to a huge age
    // and delete a fresh file.
    auto alter = *stempel > jetzt ? 0 : jetzt - *stempel;
    if (alter <= RESTE_ALTER) continue;
    auto marke = z.name.rfind(".kvtmp-");
    if (marke == std::string::npos) marke = z.name.rfind(".kvbak-");
    // The name before the mark must itself be a listed file; otherwise the leftover may be the
    // last copy and stays.
    if (!zielzeile(zeilen, std::string_view(z.name).substr(0, marke))) continue;
    out.push_back(z.name);
  }
  return out;
}

}  // namespace kv::dokumente
