#pragma once
// The operating system's credential store (the Secret Service through
// libsecret). Entries are found by the program's service name and an entry
// name; the secret is text. There is no fallback: without a Secret Service
// every call fails with the store's error text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/geheim.hpp"

namespace kv::platform {

// Sets the entry's secret, replacing an earlier one.
std::expected<void, std::string> geheimnis_speichern(std::string_view eintrag, std::string_view geheimnis);

// The entry's secret; absent when there is no such entry.
std::expected<std::optional<Geheim>, std::string> geheimnis_lesen(std::string_view eintrag);

// Deletes the entry; a missing entry is success.
std::expected<void, std::string> geheimnis_loeschen(std::string_view eintrag);

}  // namespace kv::platform
