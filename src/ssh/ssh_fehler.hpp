#pragma once
// The page's texts for failures of the SSH client and of SFTP requests.
#include <string>

#include "api/fehler.hpp"
#include "ssh/schluessel.hpp"
#include "ssh/sftp_client.hpp"

namespace kv::ssh {

// A failure of the SSH client, by the classes the page's text tells apart.
struct SshFehler {
  enum class Art : std::uint8_t { HostschluesselAbgelehnt, Unterbrochen, Zeitueberschreitung, Schluessel, Sonst };
  Art art = Art::Sonst;
  std::string text;            // Sonst: the SSH client's own text
  SchluesselFehler schluessel;  // Schluessel: why the key did not read
};

// "Server-Schlüssel nicht bestätigt …", "Verbindung zum Server unterbrochen.",
// "Der Server antwortet nicht mehr.", the key texts, or "SSH: " + text.
ApiFehler ssh_fehler(const SshFehler& f);

// The two classes every channel operation may end in.
inline ApiFehler verbindung_unterbrochen() { return ssh_fehler({SshFehler::Art::Unterbrochen, {}, {}}); }
inline ApiFehler server_antwortet_nicht() { return ssh_fehler({SshFehler::Art::Zeitueberschreitung, {}, {}}); }

// "Dateien: " and the client's text, the same in both languages.
ApiFehler sftp_fehler(const SftpFehler& f);

}  // namespace kv::ssh
