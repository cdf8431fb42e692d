#pragma once
// Putting a public key into ~/.ssh/authorized_keys of the account a session
// is signed in to: one fixed shell command on an exec channel of its own,
// with the key line between single quotes. Only a key line of the characters
// below reaches that command, so nothing of it can leave the quotes.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"

namespace kv::ssh {

class SshVerbindung;

// The key line: `oeffentlich` trimmed of Unicode white space, read as an
// OpenSSH public key ("Kein gültiger öffentlicher Schlüssel." otherwise), of
// ASCII letters, digits and " +/=._@-" only ("Der Kommentar des Schlüssels
// enthält unzulässige Zeichen." otherwise).
std::expected<std::string, ApiFehler> schluessel_zeile_pruefen(std::string_view oeffentlich);

// The command for a checked key line: adds it unless it is there as a whole
// line, under umask 077, and prints the success marker last.
std::string hinterlegen_befehl(std::string_view zeile);

// Runs the command on a new exec channel and collects its standard output and
// error until the server closes the channel, the connection ends, or nothing
// arrives for `frist` (renewed after every message). Success needs exit status
// 0 and the marker in the output; anything else gives the hint to add the key
// by hand with the first 200 characters of the trimmed output.
std::expected<void, ApiFehler> schluessel_hinterlegen(SshVerbindung& verbindung, std::string_view zeile,
                                                     std::chrono::milliseconds frist);

}  // namespace kv::ssh
