/*
 * Maps failures of the SSH client and of SFTP requests to the error texts shown on the page. Fixed
 * classes get a text in German and English, key failures are passed to the key code, and what
 * remains carries the client's own words behind a prefix.
 */
#include "ssh/ssh_fehler.hpp"

namespace kv::ssh {

ApiFehler ssh_fehler(const SshFehler& f) {
  switch (f.art) {
    case SshFehler::Art::HostschluesselAbgelehnt:
      return ApiFehler::other("Server-Schlüssel nicht bestätigt – Verbindung abgebrochen.",
                              "Server key not confirmed – connection canceled.");
    case SshFehler::Art::Unterbrochen:
      return ApiFehler::other("Verbindung zum Server unterbrochen.", "Connection to the server interrupted.");
    case SshFehler::Art::Zeitueberschreitung:
      return ApiFehler::other("Der Server antwortet nicht mehr.", "The server no longer responds.");
    case SshFehler::Art::Schluessel: return schluessel_fehler_text(f.schluessel);
    case SshFehler::Art::Sonst: break;
  }
  return ApiFehler::other("SSH: " + f.text);
}

ApiFehler sftp_fehler(const SftpFehler& f) { return ApiFehler::other("Dateien: " + sftp_fehler_text(f)); }

}  // namespace kv::ssh
