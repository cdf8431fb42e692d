#pragma once
// The lines of a key or known-hosts text: split at "\n", a "\r" before it
// dropped, no empty line for a final "\n".
#include <string_view>
#include <vector>

namespace kv::ssh {

inline std::vector<std::string_view> textzeilen(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto ende = text.find('\n');
    std::string_view z = text.substr(0, ende);
    if (z.ends_with('\r')) z.remove_suffix(1);
    out.push_back(z);
    if (ende == std::string_view::npos) break;
    text.remove_prefix(ende + 1);
  }
  return out;
}

}  // namespace kv::ssh
