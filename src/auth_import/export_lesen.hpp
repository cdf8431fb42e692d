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

// An export holds at most this many keys; more is refused as a whole.
inline constexpr std::size_t MAX_IMPORT_SCHLUESSEL = 10'000;
// Skip texts kept; those beyond are only counted.
inline constexpr std::size_t MAX_UEBERSPRUNGEN = 1'000;
// A JSON export nests at most this deep and holds at most this many values
// and member names.
inline constexpr std::size_t MAX_JSON_TIEFE = 64;
inline constexpr std::size_t MAX_JSON_WERTE = 1'000'000;

struct ImportErgebnis {
  std::vector<totp::ImportEintrag> eintraege;  // key URIs wiped on release
  std::vector<std::string> uebersprungen;      // "<label>: <reason>", at most MAX_UEBERSPRUNGEN
  std::size_t weitere_uebersprungen = 0;       // skipped beyond MAX_UEBERSPRUNGEN
  bool zu_viele_schluessel = false;            // keys beyond MAX_IMPORT_SCHLUESSEL were left out
  std::string format = "otpauth";              // google, aegis, 2fas, bitwarden, freeotp, andotp, otpauth
  std::optional<std::pair<std::uint32_t, std::uint32_t>> stapel;  // Google: (teil, von)
};

enum class Ausgang { gelesen, passwort_noetig };

struct ExportLesung {
  Ausgang ausgang = Ausgang::gelesen;
  ImportErgebnis ergebnis;
};

// An empty password counts as none. Whole-file errors: a damaged Google,
// Aegis or 2FAS export, a wrong export password, an encrypted Bitwarden
// export, JSON beyond the depth or size limit, more than MAX_IMPORT_SCHLUESSEL keys.
std::expected<ExportLesung, ApiFehler> auth_export_lesen(std::span<const std::uint8_t> bytes,
                                                         std::optional<std::string_view> passwort);

ApiFehler zu_viele_schluessel();

// Appends the keys and skip texts of `neu` to `e`, within the caps.
void anhaengen(ImportErgebnis& e, ImportErgebnis&& neu);

}  // namespace kv::auth_import
