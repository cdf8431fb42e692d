/*
 * Decodes a form body into a map from which the routes fetch their fields by name.
 */
#include "cnl/formular.hpp"

#include "util/url.hpp"
#include "util/utf8.hpp"

namespace kv::cnl {

Formular Formular::lesen(std::string_view koerper) {
  Formular f;
  url::formular_paare(koerper, [&f](std::string_view name, std::string_view wert) {
    // `try_emplace` leaves an existing entry alone, so the first value of a repeated name stays.
    f.felder_.try_emplace(utf8::ersetzen(name), utf8::ersetzen(wert));
  });
  return f;
}

const std::string& Formular::feld(std::string_view name) const {
  // Static, so that the returned reference outlives the call.
  static const std::string leer;
  auto it = felder_.find(name);
  return it == felder_.end() ? leer : it->second;
}

}  // namespace kv::cnl
