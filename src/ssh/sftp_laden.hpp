#pragma once
// The file view's reads on a session's SFTP client: the folder shown first,
// one folder listed for the page, and one remote file copied to a local
// path. A copy goes into the target's ".part" sibling, which takes the
// target's name only once every byte is on disk; a failed copy removes it,
// so the target name never holds half a file.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "ssh/sftp_client.hpp"
#include "ssh/sftp_hochladen.hpp"

namespace kv::ssh {

// One entry of a listing as the page shows it. For a link whose target can
// be queried, everything but `link` describes the target.
struct SftpListeneintrag {
  std::string name;
  std::string pfad;     // sftp_pfad_verbinden(folder as given, name)
  bool ordner = false;  // permissions present and bit 0o040000 set
  bool link = false;    // the entry's own type is a symbolic link
  std::uint64_t groesse = 0;
  std::optional<std::uint32_t> geaendert;
  std::optional<std::uint32_t> rechte;  // permissions & 0o7777
  bool operator==(const SftpListeneintrag&) const = default;
};

// The server's canonical form of ".".
std::expected<std::string, ApiFehler> sftp_startordner(SftpClient& client);

// The whole folder as given (not normalised): "." and ".." left out, links
// followed one after the other, folders first, then by the Unicode lower-case
// form of the name in byte order; equal keys keep the server's order.
std::expected<std::vector<SftpListeneintrag>, ApiFehler> sftp_liste(SftpClient& client, std::string_view ordner);

// Copies the remote file `pfad` to `ziel` through `ziel` + ".part" and
// renames that over `ziel`. Progress as for uploads: bytes written and the
// size the server named (0 without one), at most once per more than 200 ms,
// then once with the bytes written in both fields.
std::expected<void, ApiFehler> sftp_laden(SftpClient& client, std::string_view pfad, const std::string& ziel,
                                         const Hochladefortschritt& fortschritt,
                                         const Hochladeuhr& uhr = std::chrono::steady_clock::now);

}  // namespace kv::ssh
