#pragma once
// Random passwords from chosen character sets, each set at least once, every
// character of the alphabet equally likely.
#include <cstdint>
#include <expected>
#include <string>

#include "api/fehler.hpp"

namespace kv::tresor {

struct Zeichensaetze {
  bool upper = false, lower = false, digits = false, symbols = false;
};

// `len` 8 to 128 and at least one set, else the bilingual refusal.
std::expected<std::string, ApiFehler> passwort_erzeugen(std::int64_t len, Zeichensaetze saetze);

}  // namespace kv::tresor
