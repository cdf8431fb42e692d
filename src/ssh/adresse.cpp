/*
 * Splits an SSH address into host and port by cutting the text down step by step, giving up at the
 * first part that doesn't fit.
 */
#include "ssh/adresse.hpp"

#include "util/dezimal.hpp"
#include "util/leerraum.hpp"

namespace kv::ssh {

std::optional<SshAdresse> ssh_adresse_lesen(std::string_view text) {
  constexpr std::string_view schema = "ssh://";
  std::string_view rest = leerraum::unicode_trimmen(text);
  if (!rest.starts_with(schema)) return std::nullopt;
  rest.remove_prefix(schema.size());
  rest = rest.substr(0, rest.find('/'));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.empty()) return std::nullopt;

  std::string_view host;
  // Tells a missing port, which becomes 22, from an empty one as in "host:", which is refused.
  std::optional<std::string_view> port_text;
  if (rest.starts_with('[')) {
    const auto zu = rest.find(']');
    if (zu == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, zu - 1);
    if (rest.substr(zu + 1).starts_with(':')) port_text = rest.substr(zu + 2);
  } else {
    // Splits at the first colon, so "host:22:1" leaves "22:1" as port text and is refused.
    const auto doppelpunkt = rest.find(':');
    host = rest.substr(0, doppelpunkt);
    if (doppelpunkt != std::string_view::npos) port_text = rest.substr(doppelpunkt + 1);
  }
  if (host.empty()) return std::nullopt;
  if (!port_text) return SshAdresse{std::string(host), 22};
  auto port = dezimal::port_lesen(*port_text);
  if (!port) return std::nullopt;
  return SshAdresse{std::string(host), *port};
}

}  // namespace kv::ssh
