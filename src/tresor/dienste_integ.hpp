#pragma once
// The web integrations' entries in the vault group "Integrationen", one per
// integration, found by the integration's id in the field "Integ-Id".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

inline constexpr std::string_view kIntegGruppe = "Integrationen";

// What an integration reads; a blank value reads as absent.
struct IntegZugang {
  std::optional<std::string> basis;  // trimmed
  std::optional<std::string> benutzer;
  std::optional<kdbx::SecretString> passwort;
  std::optional<kdbx::SecretString> geheimnis;
  std::optional<kdbx::SecretString> otp;
};

// Writing an integration's entry; values left out keep the stored ones.
struct IntegSchreiben {
  std::string id;
  std::string treiber;
  std::string titel;
  std::optional<std::string> basis;
  std::optional<std::string> benutzer;
  std::optional<kdbx::SecretString> passwort;
  std::optional<kdbx::SecretString> geheimnis;
  std::optional<kdbx::SecretString> otp;
  std::optional<std::uint64_t> zuletzt;  // Unix seconds of the last session capture
};

// The first entry directly in the group whose "Integ-Id" equals id byte for
// byte. The caller holds the vault lock.
std::optional<kdbx::Uuid> integ_gruppe_finden(const kdbx::Database& db, std::string_view id);

// Nothing when the vault holds no entry for the integration.
std::expected<std::optional<IntegZugang>, ApiFehler> integ_eintrag_lesen(TresorHalter& halter, std::string_view id);
std::expected<void, ApiFehler> integ_eintrag_schreiben(TresorHalter& halter, const IntegSchreiben& eintrag);

}  // namespace kv::tresor
