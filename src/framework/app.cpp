/*
 * Holds the state that App itself keeps: the store, opened on demand, and two sets of paths the
 * user has picked. Each of the two parts has its own mutex. Paths are normalised lexically both
 * when recorded and when looked up, without touching the disk, so "/a/./b" redeems a pick of
 * "/a/b".
 */
#include "framework/app.hpp"

namespace kv::framework {

std::expected<std::shared_ptr<KvStore>, std::string> App::store() {
  std::lock_guard lock(store_mutex_);
  if (store_) return store_;
  // Opened under the lock, so two first callers can't both open the file. A failure leaves store_
  // empty, and the next call tries again.
  auto s = KvStore::oeffnen(datenordner_ / "settings.json");
  if (!s) return std::unexpected(s.error());
  store_ = *s;
  return store_;
}

void App::speicherpfad_merken(const std::filesystem::path& pfad) {
  std::lock_guard lock(pfade_mutex_);
  speicherpfade_.insert(pfad.lexically_normal());
}

bool App::speicherpfad_einloesen(const std::filesystem::path& pfad) {
  std::lock_guard lock(pfade_mutex_);
  // Test and removal are one step under the lock: of two simultaneous calls for one pick, only one
  // gets true.
  return speicherpfade_.erase(pfad.lexically_normal()) > 0;
}

void App::oeffnungspfad_merken(const std::filesystem::path& pfad) {
  std::lock_guard lock(pfade_mutex_);
  oeffnungspfade_.insert(pfad.lexically_normal());
}

bool App::oeffnungspfad_gewaehlt(const std::filesystem::path& pfad) const {
  std::lock_guard lock(pfade_mutex_);
  return oeffnungspfade_.contains(pfad.lexically_normal());
}

void App::oeffnungspfad_einloesen(const std::filesystem::path& pfad) {
  std::lock_guard lock(pfade_mutex_);
  oeffnungspfade_.erase(pfad.lexically_normal());
}

bool App::oeffnungspfade_einloesen(std::span<const std::filesystem::path> pfade) {
  std::set<std::filesystem::path> normal;
  // Paths that become equal, such as "/a/x" and "/a/./x", would share one pick, so they end the
  // call before any set is touched.
  for (const auto& p : pfade)
    if (!normal.insert(p.lexically_normal()).second) return false;
  std::lock_guard lock(pfade_mutex_);
  // All are checked before the first is erased, under one lock; otherwise a missing pick would
  // leave the earlier ones used up. An empty list gives true.
  for (const auto& p : normal)
    if (!oeffnungspfade_.contains(p)) return false;
  for (const auto& p : normal) oeffnungspfade_.erase(p);
  return true;
}

}  // namespace kv::framework
