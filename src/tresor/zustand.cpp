/*
 * Guards the switch between a locked and an open vault. An opener takes the generation from
 * oeffner_start and later hands it to offen_einsetzen; a lock in between has raised the counter,
 * so the late state is refused.
 */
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
  sperren_unter_sperre();
}

void TresorHalter::sperren_unter_sperre() {
  zustand = TresorGesperrt{};
  gefunden.reset();
  ++generation;
}

OeffnerStart oeffner_start(TresorHalter& h) {
  std::lock_guard lock(h.mutex);
  // Takes the location lock inside the vault lock; taking them in the opposite order elsewhere
  // could deadlock.
  return {h.generation, h.ort_holen()};
}

ApiFehler inzwischen_gesperrt_fehler() {
  return ApiFehler::other(
      "Der Tresor wurde inzwischen gesperrt, abgemeldet oder an einen anderen Ort gelegt – er bleibt gesperrt. Bitte "
      "erneut öffnen.",
      "The vault was locked, signed out or moved to another location meanwhile – it stays locked. Please open it "
      "again.");
}

std::expected<TresorOffen*, ApiFehler> offen_einsetzen(TresorHalter& h, const OeffnerStart& start, TresorOffen neu) {
  // Started at 4, locked once, now 5: refused, and neu dies unused.
  if (h.generation != start.generation) return std::unexpected(inzwischen_gesperrt_fehler());
  h.zustand = std::move(neu);
  return &std::get<TresorOffen>(h.zustand);
}

}  // namespace kv::tresor
