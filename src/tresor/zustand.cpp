#include "tresor/zustand.hpp"

namespace kv::tresor {

std::optional<std::filesystem::path> TresorHalter::ort_holen() {
  std::lock_guard lock(ort_mutex);
  return ort;
}

void TresorHalter::beruehren() {
  std::lock_guard lock(aktivitaet_mutex);
  letzte_aktivitaet = std::chrono::steady_clock::now();
}

void TresorHalter::sperren() {
  std::lock_guard lock(mutex);
  zustand = TresorGesperrt{};
  gefunden.reset();
}

}  // namespace kv::tresor
