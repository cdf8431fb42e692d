#pragma once
// The one pending import of the process. Every discard moves a generation
// on; a check takes the generation when it starts and may store its result
// only while that generation is still current, so a discard wins over a
// result that arrives after it. An import stored under an older generation
// counts as gone. Discarding never waits: it moves the generation on and
// frees the held keys only when the slot is free at that moment.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "auth_import/export_lesen.hpp"

namespace kv::auth_import {

class OffenerImport {
 public:
  std::uint64_t generation() const { return generation_.load(); }

  // For the main thread: never waits on the lock.
  void verwerfen();
  // Empties the slot, waiting for the lock (tasks only).
  void leeren();
  // Takes the held import out (empty afterwards), when it is still current.
  std::optional<ImportErgebnis> nehmen();
  // Stores the import when `generation` is still current; false: discarded meanwhile.
  bool ablegen(ImportErgebnis neu, std::uint64_t generation);
  bool vorhanden();

  // The lock guarding the slot, for tests that hold it as a task would.
  std::mutex& sperre() { return mutex_; }

 private:
  std::mutex mutex_;
  std::atomic<std::uint64_t> generation_{0};
  std::optional<ImportErgebnis> import_;
  std::uint64_t import_generation_ = 0;
};

OffenerImport& offener_import();

}  // namespace kv::auth_import
