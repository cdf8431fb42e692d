#pragma once
// The machine identity and the device token that a second factor issues for
// one account on this computer: the device header, and where each user's
// token is kept between runs (the credential store; a file is read as a
// fallback, never written).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/geheim.hpp"
#include "api/sitzung.hpp"

namespace kv::api {

inline constexpr const char* HWID_PRAEFIX = "korvane-hwid-v1:";  // 16 bytes

// SHA-256 of the prefix and the machine id, 64 lower-case hex digits; fixed per process.
const std::string& hwid_berechnen();

// The machine id from /etc/machine-id text (the first line, trimmed) when it is
// longer than 7 bytes, else "rueckfall:" host ":" user.
std::string maschinen_id(std::optional<std::string> machine_id_text, std::string_view host, std::string_view nutzer);

// The device-header value: token, ".", hwid; absent without a device token.
std::optional<std::string> geraete_kopf_wert(const ApiSitzung& s);

// "geraet:" and the user name in lower case (full Unicode lower-casing).
std::string geraete_eintrag(std::string_view benutzer);

// Stores the user's token; failures are ignored.
void geraete_token_speichern(std::string_view benutzer, std::string_view token);

// The fallback file's text, trusted only as a private regular file of this
// user (mode 0600, at most 4 KiB), opened without following a link or
// waiting on a pipe; absent otherwise.
std::optional<Geheim> geraete_datei_lesen(const std::filesystem::path& pfad);

// The stored token (credential store, else the fallback file), or absent.
std::optional<Geheim> geraete_token_lesen(std::string_view benutzer);

// Removes the entry and the fallback file; failures are ignored.
void geraete_token_loeschen(std::string_view benutzer);

// Replaces the session's device token.
void geraete_token_setzen(ApiSitzung& s, std::optional<Geheim> token);

}  // namespace kv::api
