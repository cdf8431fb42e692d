#pragma once
// The documents the office window's editors open: which formats, which paths,
// and the size limit.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "api/fehler.hpp"

namespace kv::dokumente {

inline constexpr std::uint64_t EDITOR_GRENZE = 104'857'600;

std::string dateiendung_klein(std::string_view name);
bool dokument_art(std::string_view name);
std::expected<std::pair<std::string, std::string>, ApiFehler> dokument_pfad_pruefen(std::string_view pfad);
std::expected<void, ApiFehler> dokument_zu_gross(std::uint64_t n);
// A byte count in whole MiB, rounded to the nearest ("50" for 52,428,801).
std::string mib_gerundet(std::uint64_t n);

}  // namespace kv::dokumente
