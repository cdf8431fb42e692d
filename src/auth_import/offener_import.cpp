/*
 * Holds at most one import and decides by two generation numbers whether it still counts: ablegen
 * stamps the import, verwerfen raises the counter, nehmen and vorhanden compare the two.
 */
#include "auth_import/offener_import.hpp"

namespace kv::auth_import {

void OffenerImport::verwerfen() {
  // Must come before the lock attempt: if that fails, the import stays in memory but is already
  // outdated.
  generation_.fetch_add(1);
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) import_.reset();
}

void OffenerImport::leeren() {
  std::lock_guard lock(mutex_);
  import_.reset();
}

std::optional<ImportErgebnis> OffenerImport::nehmen() {
  std::lock_guard lock(mutex_);
  std::optional<ImportErgebnis> genommen = std::move(import_);
  // A moved-from optional still holds a value; only the reset empties the slot.
  import_.reset();
  if (import_generation_ != generation_.load()) genommen.reset();
  return genommen;
}

bool OffenerImport::ablegen(ImportErgebnis neu, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_.load()) return false;
  import_ = std::move(neu);
  import_generation_ = generation;
  return true;
}

bool OffenerImport::vorhanden() {
  std::lock_guard lock(mutex_);
  return import_ && import_generation_ == generation_.load();
}

OffenerImport& offener_import() {
  static OffenerImport slot;
  return slot;
}

}  // namespace kv::auth_import
