#pragma once
// The program's own known-hosts file in OpenSSH's one-line form: which host
// keys are trusted, the question for a new or changed key, and storing an
// accepted key. Names are compared byte for byte: no hashed names, patterns
// or markers.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <libssh/libssh.h>

namespace kv::ssh {

// The host trimmed and lower-cased; "[host]:port" for a port other than 22.
std::string known_hosts_name(std::string_view host, std::uint16_t port);

// "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", … as the key carries it.
std::string schluessel_algorithmus(ssh_key key);

// "SHA256:" and the unpadded base64 of the key blob's digest, as
// "ssh-keygen -l -E sha256" prints it.
std::string fingerabdruck_sha256(ssh_key key);

enum class Bekannt : std::uint8_t { Vertraut, Unbekannt, Geaendert };

// What the file's text says of the key for that name: a line with the same
// algorithm and the same key blob trusts it; one with the same algorithm and
// another key marks it changed. Comments, short and invalid lines and other
// algorithms are passed over.
Bekannt known_hosts_suchen(std::string_view text, std::string_view name, ssh_key key);

// The lines to keep when a key is stored: all of them, or, for a changed key,
// all but those of that name with a valid key of the same algorithm.
std::vector<std::string> known_hosts_behalten(std::string_view text, std::string_view name, ssh_key key,
                                              bool geaendert);

// Stores the accepted key as "name type base64": the file is read again,
// rewritten with the kept lines and the new one last, and replaced
// atomically. A file that is not UTF-8 is never rewritten; the line is
// appended to it.
std::expected<void, std::string> known_hosts_speichern(const std::filesystem::path& pfad, std::string_view name,
                                                       ssh_key key, bool geaendert);

struct HostschluesselFrage {
  std::string fingerabdruck;
  std::string algorithmus;
  bool geaendert = false;
};

// The check during the handshake. A certificate is refused with the status
// line "Der Server meldet sich mit einem Zertifikat …" and no question; a
// trusted key is accepted at once; otherwise `fragen` decides, and an
// accepted key is stored (a failure to store only leaves a line on standard
// error). Never an error: accepted or not.
bool hostschluessel_pruefen(ssh_key key, std::string_view host, std::uint16_t port,
                            const std::filesystem::path& pfad, const std::function<void(std::string)>& status,
                            const std::function<bool(const HostschluesselFrage&)>& fragen);

}  // namespace kv::ssh
