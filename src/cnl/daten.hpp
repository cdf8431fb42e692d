#pragma once
// What one post hands to the page (`CnlDaten`, the payload of "cnl-empfang")
// and the readers of its parts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::cnl {

struct Anfrage;

inline constexpr std::size_t LINKS_MAX = 500;
inline constexpr std::size_t LINK_LAENGE_MAX = 2000;
inline constexpr std::string_view UNBEKANNTE_SEITE = "unbekannte Seite";

struct CnlDaten {
  std::vector<std::string> links;
  std::vector<std::string> passwoerter;
  std::string quelle;
  std::optional<std::string> dlc;

  // {links, passwoerter, quelle, dlc} in this order.
  nlohmann::ordered_json json() const;
};

// The http(s) addresses of a text split at white space: as written, each
// parsable and at most 2000 bytes, no duplicates, at most 500.
std::vector<std::string> links_aufteilen(std::string_view text);

// One password per non-empty line, trimmed.
std::vector<std::string> passwoerter_lesen(std::string_view feld);

// The host of the page that sent the request, as its browser reports it: the
// host of the Origin header, else of the Referer, else "unbekannte Seite".
// The form's own "source" field is not believed.
std::string quelle_lesen(const Anfrage& anfrage);

}  // namespace kv::cnl
