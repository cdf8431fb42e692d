#pragma once
// Private SSH keys read with libssh: the key's public half in the one-line
// OpenSSH form, and the user's texts for a key that does not read.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "api/fehler.hpp"

namespace kv::ssh {

struct SchluesselFrei {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
// A libssh key, freed when dropped.
using SshSchluessel = std::unique_ptr<std::remove_pointer_t<ssh_key>, SchluesselFrei>;

// Why the private-key reader refused a key.
struct SchluesselFehler {
  bool passphrase_fehlt = false;  // protected by a passphrase that was not given
  std::string ursache;            // the reader's own text otherwise
};

// "Der Schlüssel ist mit einer Passphrase geschützt …" for a protected key
// read without its passphrase, else "Schlüssel nicht lesbar (falsche
// Passphrase?): " with the reader's text.
ApiFehler schluessel_fehler_text(const SchluesselFehler& fehler);

// Reads a private key in any text form libssh takes (OpenSSH, PEM) or a
// PuTTY key file (versions 2 and 3), for signing in.
std::expected<SshSchluessel, SchluesselFehler> privater_schluessel_lesen(
    std::string_view privat, std::optional<std::string_view> passphrase = {});

// Reads a private key in any text form libssh takes (OpenSSH, PEM, PuTTY) and gives
// its public key as "type base64[ comment]"; the comment is known only for
// an unprotected key in the OpenSSH form and for PuTTY keys. An empty or absent passphrase
// reads the key as unprotected. The key text never reaches a log.
std::expected<std::string, ApiFehler> oeffentlicher_schluessel_text(std::string_view privat,
                                                                    std::optional<std::string_view> passphrase = {});

}  // namespace kv::ssh
