#include "cnl/formular.hpp"

#include <algorithm>

#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace kv::cnl {

namespace {

std::string dekodieren(std::string_view roh) {
  std::string text(roh);
  std::replace(text.begin(), text.end(), '+', ' ');
  return utf8::ersetzen(hex::prozent_dekodieren(text));
}

}  // namespace

Formular Formular::lesen(std::string_view koerper) {
  Formular f;
  while (!koerper.empty()) {
    auto und = koerper.find('&');
    std::string_view paar = koerper.substr(0, und);
    koerper.remove_prefix(und == std::string_view::npos ? koerper.size() : und + 1);
    if (paar.empty()) continue;
    auto gleich = paar.find('=');
    std::string_view name = paar.substr(0, gleich);
    std::string_view wert = gleich == std::string_view::npos ? std::string_view() : paar.substr(gleich + 1);
    f.felder_.try_emplace(dekodieren(name), dekodieren(wert));
  }
  return f;
}

const std::string& Formular::feld(std::string_view name) const {
  static const std::string leer;
  auto it = felder_.find(name);
  return it == felder_.end() ? leer : it->second;
}

}  // namespace kv::cnl
