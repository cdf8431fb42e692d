/*
 * Turns a result into JSON text or a JSON value, converting only when the stored form differs.
 */
#include "framework/aufruf.hpp"

namespace kv::framework {

std::string json_text(Antwortwert&& w) {
  if (auto* t = std::get_if<JsonText>(&w)) return std::move(t->text);
  // Invalid UTF-8 is replaced here; dump's strict default would throw.
  return std::get<AntwortJson>(w).dump(-1, ' ', false, AntwortJson::error_handler_t::replace);
}

AntwortJson json_wert(Antwortwert&& w) {
  if (auto* t = std::get_if<JsonText>(&w)) return AntwortJson::parse(t->text);
  return std::move(std::get<AntwortJson>(w));
}

}  // namespace kv::framework
