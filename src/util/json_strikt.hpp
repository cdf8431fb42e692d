#pragma once
// Strict JSON reading: refuses duplicate keys, fractions where an integer is
// expected and values of the wrong type, with short English descriptions of
// the mismatch. Records may be read from an object or, where allowed, from an
// array holding the fields in order.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::json {

using Json = nlohmann::json;

// Parses a whole text. Duplicate keys in any object, trailing text and invalid
// JSON are errors.
std::expected<Json, std::string> parsen_strikt(std::string_view text);

// Parses a whole text that must be a JSON array; a duplicate key inside one
// element spoils only that element.
std::expected<std::vector<std::expected<Json, std::string>>, std::string> liste_parsen_einzeln(std::string_view text);

// Parses a whole text that must be a JSON object. A member whose value holds
// a key twice, or whose name appears twice, is left out and listed in
// `verworfen`; the other members are kept.
struct ObjektEinzeln {
  Json objekt;
  std::vector<std::string> verworfen;
};
std::expected<ObjektEinzeln, std::string> objekt_parsen_einzeln(std::string_view text);

// How a value's kind is named in mismatch descriptions ("string \"a\"", "integer `7`", ...).
std::string art_beschreibung(const Json& v);
std::string falscher_typ(const Json& v, std::string_view erwartet);

template <class T>
std::expected<T, std::string> lesen(const Json& v);

template <>
inline std::expected<std::string, std::string> lesen<std::string>(const Json& v) {
  if (!v.is_string()) return std::unexpected(falscher_typ(v, "a string"));
  return v.get<std::string>();
}

template <>
inline std::expected<bool, std::string> lesen<bool>(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(falscher_typ(v, "a boolean"));
  return v.get<bool>();
}

template <>
inline std::expected<double, std::string> lesen<double>(const Json& v) {
  if (!v.is_number()) return std::unexpected(falscher_typ(v, "a number"));
  return v.get<double>();
}

template <>
inline std::expected<Json, std::string> lesen<Json>(const Json& v) {
  return v;
}

// Integers: only JSON integers (no fraction, no exponent) within T's range.
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
std::expected<T, std::string> ganzzahl_lesen(const Json& v) {
  const std::string erwartet = std::string(std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected " + erwartet);
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected " + erwartet);
    return static_cast<T>(n);
  }
  return std::unexpected(falscher_typ(v, erwartet));
}

template <> inline std::expected<std::uint8_t, std::string> lesen<std::uint8_t>(const Json& v) { return ganzzahl_lesen<std::uint8_t>(v); }
template <> inline std::expected<std::uint16_t, std::string> lesen<std::uint16_t>(const Json& v) { return ganzzahl_lesen<std::uint16_t>(v); }
template <> inline std::expected<std::uint32_t, std::string> lesen<std::uint32_t>(const Json& v) { return ganzzahl_lesen<std::uint32_t>(v); }
template <> inline std::expected<std::uint64_t, std::string> lesen<std::uint64_t>(const Json& v) { return ganzzahl_lesen<std::uint64_t>(v); }
template <> inline std::expected<std::int32_t, std::string> lesen<std::int32_t>(const Json& v) { return ganzzahl_lesen<std::int32_t>(v); }
template <> inline std::expected<std::int64_t, std::string> lesen<std::int64_t>(const Json& v) { return ganzzahl_lesen<std::int64_t>(v); }

// Optional values: null reads as absent.
template <class T>
std::expected<std::optional<T>, std::string> optional_lesen(const Json& v) {
  if (v.is_null()) return std::optional<T>{};
  auto r = lesen<T>(v);
  if (!r) return std::unexpected(r.error());
  return std::optional<T>(std::move(*r));
}

template <class T>
std::expected<std::vector<T>, std::string> liste_lesen(const Json& v) {
  if (!v.is_array()) return std::unexpected(falscher_typ(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = lesen<T>(e);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

// Reads the fields of a record given either as an object (unknown keys are
// ignored) or, when erlaube_array is set, as an array with the fields in order.
class Datensatz {
 public:
  static std::expected<Datensatz, std::string> oeffnen(const Json& v, std::initializer_list<std::string_view> felder,
                                                       bool erlaube_array = false);
  // The field's value, or nullptr when it is missing.
  const Json* feld(std::string_view name) const;

  // Reads a field; a missing field gives the default.
  template <class T>
  std::expected<T, std::string> lesen_oder(std::string_view name, T vorgabe) const {
    const Json* v = feld(name);
    if (!v) return vorgabe;
    auto r = kv::json::lesen<T>(*v);
    if (!r) return std::unexpected(r.error());
    return std::move(*r);
  }

 private:
  std::vector<std::pair<std::string_view, const Json*>> werte_;
};

}  // namespace kv::json
