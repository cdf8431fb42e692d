/*
 * Appends a string as a JSON literal: plain printable ASCII is copied between quotes, and anything
 * else is left to the library's serializer.
 */
#include "util/json_text.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kv::json {

void zeichenkette_anhaengen(std::string& aus, std::string_view s) {
  const bool schlicht = std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (!schlicht) {
    aus += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  aus += '"';
  aus += s;
  aus += '"';
}

}  // namespace kv::json
