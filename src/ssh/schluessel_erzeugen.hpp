#pragma once
// New SSH keys: an Ed25519 key pair from the operating system's random
// generator, written as an unencrypted OpenSSH private-key text and a
// one-line public key; and the writer of that private-key text, which the
// PuTTY reader shares.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/kdbx/bytes.hpp"

namespace kv::ssh {

// The "OPENSSH PRIVATE KEY" text of one key without encryption: the public
// blob, then the private section (check numbers, key type, the type's key
// fields as given, comment, padding), Base64 in lines of 70 characters, LF
// line ends. No copy of the key material stays behind unwiped.
tresor::kdbx::SecretString openssh_privat_text(std::string_view algorithmus, std::string_view oeffentlich_blob,
                                               std::string_view schluessel_felder, std::string_view kommentar);

// "korvane-" and the user name, of which only A-Z, a-z, 0-9, ".", "_", "@"
// and "-" are kept, cut to 64 characters.
std::string schluessel_kommentar(std::optional<std::string_view> benutzer);

struct ErzeugterSchluessel {
  tresor::kdbx::SecretString privat;  // the OpenSSH private-key text
  std::string oeffentlich;            // "ssh-ed25519 <Base64> <comment>"
};

// A new Ed25519 key pair whose seed is 32 bytes of the system's randomness.
std::expected<ErzeugterSchluessel, ApiFehler> ed25519_erzeugen(std::string_view kommentar);

}  // namespace kv::ssh
