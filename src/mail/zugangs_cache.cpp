/*
 * Keeps access tokens per account and scope and hands them out while the cache's own clock says
 * they are still good. Each function takes the cache's mutex itself, so none may be called by a
 * thread that already holds it. Expiry is fixed on insertion and compared on lookup, and a lookup
 * leaves an expired entry in place.
 */
#include "mail/zugangs_cache.hpp"

#include <algorithm>

namespace kv::mail {

void zugangs_cache_vergessen(ZugangsCache& cache, std::string_view id) {
  std::lock_guard lock(cache.mutex);
  std::erase_if(cache.tokens, [&](const auto& eintrag) { return eintrag.first.first == id; });
}

void zugangs_konto_vergessen(ZugangsCache& cache, std::string_view id) {
  // Runs before this function locks: the mutex is not recursive, so calling it under the lock
  // would deadlock.
  zugangs_cache_vergessen(cache, id);
  std::lock_guard lock(cache.mutex);
  if (auto it = cache.offene_refresh.find(id); it != cache.offene_refresh.end()) cache.offene_refresh.erase(it);
}

std::optional<Geheim> zugangs_cache_holen(ZugangsCache& cache, std::string_view id, std::string_view scope) {
  std::lock_guard lock(cache.mutex);
  auto it = cache.tokens.find(std::pair{std::string(id), std::string(scope)});
  // The expiry instant itself already counts as expired.
  if (it == cache.tokens.end() || !(cache.uhr() < it->second.ablauf)) return std::nullopt;
  return it->second.token;
}

void zugangs_cache_einfuegen(ZugangsCache& cache, std::string_view id, std::string_view scope, const Geheim& token,
                             std::int64_t sekunden) {
  if (sekunden < 120) return;
  // Capping comes before the clock arithmetic, since a huge lifetime would overflow the time
  // point. For 3600 seconds the entry expires after 3540, for 100000 after 86340.
  sekunden = std::min(sekunden, kZugangsHoechstdauer);
  std::lock_guard lock(cache.mutex);
  const auto ablauf = cache.uhr() + std::chrono::seconds(sekunden - 60);
  cache.tokens.insert_or_assign(std::pair{std::string(id), std::string(scope)}, ZugangsToken{token, ablauf});
}

}  // namespace kv::mail
