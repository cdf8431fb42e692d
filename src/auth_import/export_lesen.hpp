#pragma once
// Reading the export of another authenticator app: the migration QR codes of
// Google Authenticator, the JSON exports of Aegis and 2FAS (plain and
// password-encrypted), Bitwarden, FreeOTP+ and andOTP, and as the fallback
// any text with otpauth:// addresses. Every key passes the key rules of the
// TOTP module; a key that does not becomes a skip text. No file, vault or
// network access.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/fehler.hpp"
#include "totp/totp_schluessel.hpp"

namespace kv::auth_import {

struct ImportErgebnis {
  std::vector<totp::ImportEintrag> eintraege;  // key URIs wiped on release
  std::vector<std::string> uebersprungen;      // "<label>: <reason>"
  std::string format = "otpauth";              // google, aegis, 2fas, bitwarden, freeotp, andotp, otpauth
  std::optional<std::pair<std::uint32_t, std::uint32_t>> stapel;  // Google: (teil, von)
};

enum class Ausgang { gelesen, passwort_noetig };

struct ExportLesung {
  Ausgang ausgang = Ausgang::gelesen;
  ImportErgebnis ergebnis;
};

// An empty password counts as none. Whole-file errors: a damaged Google,
// Aegis or 2FAS export, a wrong export password, an encrypted Bitwarden export.
std::expected<ExportLesung, ApiFehler> auth_export_lesen(std::span<const std::uint8_t> bytes,
                                                         std::optional<std::string_view> passwort);

}  // namespace kv::auth_import
