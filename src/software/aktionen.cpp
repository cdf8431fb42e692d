/*
 * Keeps one record per program id in a map guarded by aktionen_mutex, and announces a change as an
 * event. Callers store "laeuft" before they hand work to a task, so aktion_laeuft can refuse a
 * second start, and store another state when the work ends.
 */
#include "util/ergebnis.hpp"
#include "software/aktionen.hpp"

#include "runtime/laufzeit.hpp"

#include "software/installiert.hpp"

namespace kv::software {

void aktion_setzen(SoftwareZustand& z, const std::string& id, const std::string& art, const std::string& zustand,
                   std::optional<std::string> meldung) {
  SoftwareAktion a{id, art, zustand, std::move(meldung)};
  {
    std::lock_guard lock(z.aktionen_mutex);
    z.aktionen[id] = a;
  }
  // Sent from the local copy once the lock is released, so sending doesn't hold up readers of the
  // map.
  ereignis_senden(z, "software-aktion", aktion_json(a));
}

ApiFehler laeuft_bereits() { return ApiFehler::other("Läuft bereits.", "Already running."); }

bool aktion_laeuft(SoftwareZustand& z, const std::string& id) {
  std::lock_guard lock(z.aktionen_mutex);
  auto it = z.aktionen.find(id);
  return it != z.aktionen.end() && it->second.zustand == "laeuft";
}

std::vector<SoftwareAktion> aktionen_liste(SoftwareZustand& z) {
  std::lock_guard lock(z.aktionen_mutex);
  std::vector<SoftwareAktion> out;
  for (const auto& [id, a] : z.aktionen) out.push_back(a);
  return out;
}

void status_nachmelden(SoftwareZustand& z, const std::string& id, std::stop_token stop) {
  for (int runde = 0; runde < 3; ++runde) {
    // A pause broken off by the stop token ends the remaining rounds too.
    if (!runtime::schlafen(stop, z.einstellungen.nachmelden)) return;
    (void)installierte_programme_lesen(z, true);
    ereignis_senden(z, "software-status", id);
  }
}

}  // namespace kv::software
