#pragma once
// JSON text written straight from values, for large answers that need no
// document first.
#include <string>
#include <string_view>

namespace kv::json {

// Appends s as a JSON string, exactly as the JSON library writes it out
// (escapes, invalid UTF-8 replaced); plain printable ASCII goes as it is.
void zeichenkette_anhaengen(std::string& aus, std::string_view s);

}  // namespace kv::json
