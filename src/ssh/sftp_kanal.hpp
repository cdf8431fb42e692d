#pragma once
// The "sftp" subsystem on a new channel of an open libssh session, as the
// byte stream the SFTP client runs on. The session's owner thread calls
// these; libssh sessions are not shared between threads.
#include <expected>
#include <memory>

#include <libssh/libssh.h>

#include "ssh/sftp_client.hpp"
#include "ssh/ssh_fehler.hpp"

namespace kv::ssh {

// Opens a session channel, requests the subsystem and starts the SFTP client
// on it. A channel that does not open fails by ssh_fehler; a server that
// refuses the subsystem or does not speak SFTP fails with "Dateiansicht auf
// diesem Server nicht verfügbar (SFTP): " and the cause. A failure leaves the
// session as it was and gives the channel up.
std::expected<std::unique_ptr<SftpClient>, ApiFehler> sftp_oeffnen(ssh_session sitzung,
                                                                  std::chrono::milliseconds frist);

// The two halves of that, for a channel whose reads and writes go elsewhere:
// opening the new channel `k` with the subsystem, and starting the client on
// a stream over it, each with the errors above.
std::expected<void, ApiFehler> sftp_subsystem_anfordern(ssh_session sitzung, ssh_channel k);
std::expected<std::unique_ptr<SftpClient>, ApiFehler> sftp_starten(std::unique_ptr<SftpStrom> strom,
                                                                  std::chrono::milliseconds frist);

// The class of the session's last error: closed connection, time-out or the
// client's own text.
SshFehler ssh_fehler_von(ssh_session sitzung);

}  // namespace kv::ssh
