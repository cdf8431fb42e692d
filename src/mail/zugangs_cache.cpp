#include "mail/zugangs_cache.hpp"

namespace kv::mail {

void zugangs_cache_vergessen(ZugangsCache& cache, std::string_view id) {
  std::lock_guard lock(cache.mutex);
  std::erase_if(cache.tokens, [&](const auto& eintrag) { return eintrag.first.first == id; });
}

}  // namespace kv::mail
