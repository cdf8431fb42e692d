#pragma once
// Uploading one local file into a remote folder without ever leaving a half
// written target: the bytes go into a temporary sibling created exclusively,
// which then takes the target's name in one rename. A failure removes the
// sibling; the target stays as it was.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "ssh/sftp_client.hpp"

namespace kv::ssh {

// The last component of a local path ("/" separates; trailing slashes and a
// trailing "." are ignored), or "Ungültiger Dateiname." when there is none.
std::expected<std::string, ApiFehler> hochlade_name(std::string_view quelle);

// Bytes written so far and the file's size; called when more than 200 ms
// passed since the last call, and once more at the end.
using Hochladefortschritt = std::function<void(std::uint64_t fertig, std::uint64_t gesamt)>;
// The monotonic clock the progress is timed by.
using Hochladeuhr = std::function<std::chrono::steady_clock::time_point()>;

// Uploads `quelle` as join(ordner, name) and answers that path. Without
// `ueberschreiben` an existing target fails with "„name“ gibt es dort schon."
// before the local file is opened, and the final plain RENAME refuses a
// target that appeared meanwhile; with it, "posix-rename@openssh.com"
// replaces the target (plain RENAME on a server that lacks it).
std::expected<std::string, ApiFehler> sftp_hochladen(SftpClient& client, std::string_view quelle,
                                                    std::string_view ordner, bool ueberschreiben,
                                                    const Hochladefortschritt& fortschritt,
                                                    const Hochladeuhr& uhr = std::chrono::steady_clock::now);

}  // namespace kv::ssh
