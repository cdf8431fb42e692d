#pragma once
// SSH servers as entries of the vault group "SSH": the server list with each
// stored key's public half, and creating or updating a server.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

inline constexpr std::string_view kSshGruppe = "SSH";

// Saving a server; a value left out keeps the stored one.
struct SshSpeichern {
  std::optional<std::string> id;  // none: a new server
  std::string titel;
  std::string host;  // an IPv6 address with or without brackets
  std::uint16_t port = 0;  // 0: 22
  std::string benutzer;
  std::optional<kdbx::SecretString> passwort;
  std::optional<kdbx::SecretString> privat;  // a private key in a text form libssh reads
  std::optional<kdbx::SecretString> passphrase;
  std::optional<std::string> schluesselDatei;
};

// One row of the server list; no secret.
struct SshEintrag {
  std::string id;
  std::string titel;
  std::string host;
  std::uint16_t port = 22;
  std::string benutzer;
  bool hatPasswort = false;
  std::optional<std::string> oeffentlich;  // of a stored key that reads without a passphrase
  std::string schluesselDatei;
};

// The servers with a readable "URL", by title.
std::expected<std::vector<SshEintrag>, ApiFehler> ssh_eintraege_lesen(TresorHalter& halter);
// The new server's id, or the id as given for an update. A private key is
// read (with the request's passphrase) before the vault is looked at.
std::expected<std::string, ApiFehler> ssh_eintrag_speichern(TresorHalter& halter, const SshSpeichern& server);

}  // namespace kv::tresor
