#pragma once
// PuTTY's private key files (format versions 2 and 3), read into the
// OpenSSH key container so that the one key reader takes them like any other
// key. Version 2 derives the keys with SHA-1, version 3 with Argon2; both
// check the file's MAC before a key is used.
#include <expected>
#include <optional>
#include <string_view>

#include "ssh/schluessel.hpp"
#include "tresor/kdbx/bytes.hpp"

namespace kv::ssh {

// True when the text begins like a PuTTY key file.
bool ist_putty_schluessel(std::string_view text);

// The same key as an unencrypted "OPENSSH PRIVATE KEY" text, with the file's
// comment. Ed25519, ECDSA and RSA keys; an encrypted file without a
// passphrase asks for one; a wrong passphrase or a damaged file fails its MAC.
std::expected<tresor::kdbx::SecretString, SchluesselFehler> putty_als_openssh(
    std::string_view text, std::optional<std::string_view> passphrase);

}  // namespace kv::ssh
