#pragma once
// The page's commands that change files on the server of an open SSH
// session: delete a file or a folder tree, rename inside a folder, create a
// folder, upload a picked local file with progress on the session's channel.
// Each command checks what it can without the server, then takes the
// session's shared SFTP client and runs its body on it.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "basis/befehl.hpp"
#include "framework/app.hpp"
#include "framework/seitenkanal.hpp"
#include "ssh/sftp_client.hpp"
#include "ssh/sftp_hochladen.hpp"

namespace kv::app {

// The bodies, on the session's client (renaming and creating a folder are
// sftp_umbenennen and sftp_ordner_anlegen of ssh/sftp_aenderungen.hpp). The
// handlers run the checks that need no server before the session's lookup.

// REMOVE of the path as given, or the whole folder tree when `ordner`; a
// protected target ("", "/", ".", "~", with or without trailing slashes)
// fails with "Dieser Ordner kann nicht gelöscht werden." before any request.
std::expected<void, ApiFehler> sftp_loeschen_ausfuehren(ssh::SftpClient& client, std::string_view pfad, bool ordner);

// Uploads `quelle` into `ordner` and answers the remote path written. The
// path must have been picked in our open dialog or dropped on our window (the
// pick is used up); only "/" separates its components. Progress goes to
// `kanal` as "uebertragung" messages: at most one per more than 200 ms, and
// one final message.
std::expected<std::string, ApiFehler> sftp_hochladen_ausfuehren(framework::App& app, ssh::SftpClient& client,
                                                               const framework::KanalRef& kanal, std::string_view quelle,
                                                               std::string_view ordner, bool ueberschreiben,
                                                               const ssh::Hochladeuhr& uhr = std::chrono::steady_clock::now);

BefehlErgebnis ssh_sftp_loeschen(Befehlskontext& k);
BefehlErgebnis ssh_sftp_umbenennen(Befehlskontext& k);
BefehlErgebnis ssh_sftp_mkdir(Befehlskontext& k);
BefehlErgebnis ssh_sftp_hochladen(Befehlskontext& k);

}  // namespace kv::app
