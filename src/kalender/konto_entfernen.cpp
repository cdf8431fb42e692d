/*
 * Takes one account out of the shared calendar state, then brings the cache file and the planned
 * reminders in line with what is left.
 */
#include "kalender/konto_entfernen.hpp"

#include <algorithm>

#include "framework/app.hpp"
#include "kalender/cache_datei.hpp"
#include "kalender/erinnerungen.hpp"

namespace kv::kalender {

void kalender_konto_entfernen(KalenderZustand& z, std::string_view konto_id) {
  // Held to the end, so file and reminders come from the same reduced cache.
  std::unique_lock lock(z.daten_lock);
  Cache& c = z.daten;
  std::erase_if(c.konten, [&](const KalenderKonto& k) { return k.kontoId == konto_id; });
  std::erase_if(c.termine, [&](const Termin& t) { return t.kontoId == konto_id; });
  {
    std::lock_guard token_lock(z.mutex);
    // In nlohmann::json, erasing by key throws on anything but an object.
    if (z.cache.is_object()) z.cache.erase(std::string(konto_id));
  }
  {
    std::lock_guard pause_lock(z.pausiert_mutex);
    z.pausiert.erase(std::string(konto_id));
  }
  if (z.app) kalender_cache_schreiben(z.app->datenordner(), c);
  erinnerungen_planen(z, c);
}

}  // namespace kv::kalender
