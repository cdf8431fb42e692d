#pragma once
// Signing in on a connection whose handshake succeeded: a private key first
// (key text, else key file), then the stored password, then
// keyboard-interactive, as the server's replies allow. A single hidden
// password prompt is answered once with the stored password; every other
// prompt goes to the user.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <libssh/libssh.h>

#include "api/fehler.hpp"
#include "ssh/ssh_meldung.hpp"

namespace kv::ssh {

struct AnmeldeDaten {
  std::string benutzer;  // trimmed
  std::optional<std::string> passwort;
  std::optional<std::string> schluessel;       // key text
  std::optional<std::string> schluessel_datei;  // path
  std::optional<std::string> passphrase;
};

// Puts the prompts to the user and waits; the answers, or none when the
// question was cancelled, withdrawn or timed out.
using AbfrageStellen = std::function<std::optional<std::vector<std::string>>(const meldung::Abfrage&)>;

std::expected<void, ApiFehler> ssh_anmelden(ssh_session sitzung, const AnmeldeDaten& daten, const AbfrageStellen& fragen);

}  // namespace kv::ssh
