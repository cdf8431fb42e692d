/*
 * Holds the process-wide language switch and returns picked texts as owned strings, which later
 * switching leaves unchanged.
 */
#include "basis/sprache.hpp"

namespace kv {

std::atomic<std::uint8_t> SPRACHE_ENGLISCH{0};

std::string text_nach_sprache(std::string_view de, std::string_view en) { return std::string(tr(de, en)); }

void sprache_einstellen(std::string_view sprache) {
  SPRACHE_ENGLISCH.store(sprache == "en" ? 1 : 0, std::memory_order_relaxed);
}

}  // namespace kv
