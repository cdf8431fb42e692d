#pragma once
// The service's base address: one https origin, also the download host of the
// update manifest. In test builds KORVANE_DIENST_BASIS replaces it (an https
// origin) and KORVANE_DIENST_CA adds a trusted CA file; a released program
// knows only its own service.
#include <optional>
#include <string>

namespace kv {

inline constexpr const char* DIENST_BASIS_VORGABE = "https://korvane.ch";

// The base address without a trailing slash.
const std::string& dienst_basis();

// The extra CA file for the service, when set.
std::optional<std::string> dienst_ca();

// True for "https://host[:port]" without path, query or fragment.
bool ist_https_origin(const std::string& s);

}  // namespace kv
