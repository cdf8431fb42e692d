/*
 * Keeps one optional progress value in function-local statics, created on first use, with the same
 * mutex around each access.
 */
#include "systemsicherung/fortschritt.hpp"

#include <mutex>

namespace kv::systemsicherung {

namespace {

std::mutex& fortschritt_sperre() {
  static std::mutex m;
  return m;
}

std::optional<Fortschritt>& fortschritt_wert() {
  static std::optional<Fortschritt> f;
  return f;
}

}  // namespace

std::optional<Fortschritt> fortschritt_lesen() {
  std::lock_guard lock(fortschritt_sperre());
  return fortschritt_wert();
}

void fortschritt_setzen(std::optional<Fortschritt> f) {
  std::lock_guard lock(fortschritt_sperre());
  fortschritt_wert() = std::move(f);
}

void fortschritt_ersetzen(const std::function<Fortschritt(const std::optional<Fortschritt>& alt)>& neu) {
  // The callback runs under this non-recursive lock, so it must not call any of these three
  // functions.
  std::lock_guard lock(fortschritt_sperre());
  fortschritt_wert() = neu(fortschritt_wert());
}

}  // namespace kv::systemsicherung
