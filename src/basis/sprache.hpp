#pragma once
// The process-wide UI language switch. German at every start; English only
// after the page asks for it. Every bilingual text is picked when produced.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// 0 = German, anything else = English. Read without a lock from every thread.
extern std::atomic<std::uint8_t> SPRACHE_ENGLISCH;

inline bool ist_englisch() { return SPRACHE_ENGLISCH.load(std::memory_order_relaxed) != 0; }

// Picks the German or English text by the switch at this moment.
inline std::string_view tr(std::string_view de, std::string_view en) { return ist_englisch() ? en : de; }

// Owned copy of the picked text.
std::string text_nach_sprache(std::string_view de, std::string_view en);

// Sets the switch: English exactly for "en", German for everything else.
void sprache_einstellen(std::string_view sprache);

}  // namespace kv
