/*
 * Chooses the service address on first use: the setting KORVANE_DIENST_BASIS if it passes the
 * origin check, otherwise the built-in default, with a note on stderr when a setting was refused.
 */
#include "api/dienst_basis.hpp"

#include <cstdio>

#include "util/test_umgebung.hpp"

namespace kv {

bool ist_https_origin(const std::string& s) {
  constexpr std::string_view praefix = "https://";
  if (!s.starts_with(praefix) || s.size() == praefix.size()) return false;
  for (std::size_t i = praefix.size(); i < s.size(); ++i) {
    char c = s[i];
    bool erlaubt = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == ':' || c == '[' || c == ']';
    if (!erlaubt) return false;
  }
  return true;
}

const std::string& dienst_basis() {
  // Runs once, even when threads race for the first call; a later change of the setting has no
  // effect.
  static const std::string basis = [] {
    if (auto v = test_einstellung("KORVANE_DIENST_BASIS")) {
      std::string s = *v;
      while (s.ends_with('/')) s.pop_back();
      // Trailing slashes must be gone by now, because the check refuses any slash after the
      // scheme.
      if (ist_https_origin(s)) return s;
      std::fprintf(stderr, "KORVANE_DIENST_BASIS is not an https origin; using the default service\n");
    }
    return std::string(DIENST_BASIS_VORGABE);
  }();
  return basis;
}

std::optional<std::string> dienst_ca() { return test_einstellung("KORVANE_DIENST_CA"); }

}  // namespace kv
