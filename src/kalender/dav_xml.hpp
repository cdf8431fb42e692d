#pragma once
// Reading WebDAV multistatus answers: elements are matched by their local
// name only (namespaces are not looked at), the first match in document order.
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace kv::kalender {

inline std::string_view dav_lokaler_name(const pugi::xml_node& n) {
  std::string_view name = n.name();
  const auto d = name.find(':');
  return d == std::string_view::npos ? name : name.substr(d + 1);
}

// The first descendant element with this local name.
inline pugi::xml_node dav_erstes(const pugi::xml_node& wurzel, std::string_view name) {
  return wurzel.find_node(
      [&](const pugi::xml_node& n) { return n.type() == pugi::node_element && dav_lokaler_name(n) == name; });
}

// The element's first text child, as it stands.
inline std::optional<std::string> dav_text(const pugi::xml_node& n) {
  for (auto k : n.children())
    if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata) return std::string(k.value());
  return std::nullopt;
}

}  // namespace kv::kalender
