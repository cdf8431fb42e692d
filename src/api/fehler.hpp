#pragma once
// ApiFehler: the shared error of service calls and commands. The page receives
// it as {code, message}; the message is rendered in the UI language of the
// moment it is produced.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kv {

struct ApiFehler {
  enum class Art : std::uint8_t {
    InvalidCredentials,
    Banned,
    NotLoggedIn,
    Forbidden,
    NotFound,   // text: the path
    Network,    // text: the cause
    Http,       // status
    Io,         // text: the cause
    Keyring,    // text: the credential store's error
    SpaceFull,
    TwoFactor,  // text: value of the x-kv-2fa header
    Other,      // text: the whole message
  };

  Art art = Art::Other;
  std::string text;
  std::uint16_t status = 0;

  static ApiFehler invalid_credentials() { return {Art::InvalidCredentials, {}, 0}; }
  static ApiFehler banned() { return {Art::Banned, {}, 0}; }
  static ApiFehler not_logged_in() { return {Art::NotLoggedIn, {}, 0}; }
  static ApiFehler forbidden() { return {Art::Forbidden, {}, 0}; }
  static ApiFehler not_found(std::string pfad) { return {Art::NotFound, std::move(pfad), 0}; }
  static ApiFehler network(std::string ursache) { return {Art::Network, std::move(ursache), 0}; }
  static ApiFehler http(std::uint16_t s) { return {Art::Http, {}, s}; }
  static ApiFehler io(std::string ursache) { return {Art::Io, std::move(ursache), 0}; }
  // Io carrying the system's text of the error number `e`.
  static ApiFehler io_errno(int e);
  static ApiFehler keyring(std::string ursache) { return {Art::Keyring, std::move(ursache), 0}; }
  static ApiFehler space_full() { return {Art::SpaceFull, {}, 0}; }
  static ApiFehler two_factor(std::string wert) { return {Art::TwoFactor, std::move(wert), 0}; }
  static ApiFehler other(std::string nachricht) { return {Art::Other, std::move(nachricht), 0}; }
  // Other with a bilingual text picked now.
  static ApiFehler other(std::string_view de, std::string_view en);

  bool operator==(const ApiFehler&) const = default;
};

// Other with the bilingual text picked now, a blank and the cause as given.
ApiFehler fehler_mit_ursache(std::string_view de, std::string_view en, std::string_view ursache);

// The user message in the current UI language. Never fails.
std::string api_fehler_text(const ApiFehler& f);

// The JSON code of the variant ("invalid_credentials", "2fa_einrichten", ...).
std::string_view api_fehler_code(const ApiFehler& f);

// The error object {code, message} that the page receives.
nlohmann::json fehler_json(ApiFehler f);

}  // namespace kv
