#pragma once
// The favourite programs, one small file in the personal area
// ("/Persoenlich/Software/favoriten.json") that follows the account.
#include <expected>
#include <string>
#include <vector>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"

namespace kv::software {

inline constexpr const char* FAVORITEN_ORDNER = "/Persoenlich/Software";
inline constexpr const char* FAVORITEN_DATEI = "favoriten.json";

// The ids as stored; an unreadable file is an empty list.
std::expected<std::vector<std::string>, ApiFehler> favoriten_lesen(api::ApiSitzung& s);
// Keeps the valid, distinct ids in order; more than 500 fail; writes the file.
std::expected<void, ApiFehler> favoriten_speichern(api::ApiSitzung& s, const std::vector<std::string>& ids);

// The kept ids, and the file's bytes for them.
std::vector<std::string> favoriten_bereinigen(const std::vector<std::string>& ids);
std::string favoriten_text(const std::vector<std::string>& ids);

}  // namespace kv::software
