#pragma once
// The page's file commands on an open SSH session: the start folder, a
// folder's listing, downloading to a path picked in our save dialog,
// deleting a file or a folder tree, renaming inside a folder, creating a
// folder, uploading a picked local file (transfers report progress on the
// session's channel), and putting a public key into the account's
// authorized_keys. Each command checks what it can without the server, then
// takes the session's shared SFTP client (or, for the key, a channel of its
// own) and runs its body on it.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "basis/befehl.hpp"
#include "framework/app.hpp"
#include "framework/seitenkanal.hpp"
#include "ssh/sftp_client.hpp"
#include "ssh/sftp_hochladen.hpp"
#include "ssh/sftp_laden.hpp"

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

// Downloads the remote file `pfad` to `ziel`, which must have been picked in
// our save dialog (the pick is used up, whatever follows); otherwise "Dieser
// Pfad wurde nicht im Speichern-Dialog gewählt." and nothing is written.
// Progress goes to `kanal` with the remote path as given.
std::expected<void, ApiFehler> sftp_laden_ausfuehren(framework::App& app, ssh::SftpClient& client,
                                                    const framework::KanalRef& kanal, std::string_view pfad,
                                                    const std::string& ziel,
                                                    const ssh::Hochladeuhr& uhr = std::chrono::steady_clock::now);

// A listing as the page reads it: name, pfad, ordner, link, groesse,
// geaendert (null when absent), rechte (null when absent).
framework::AntwortJson sftp_liste_json(const std::vector<ssh::SftpListeneintrag>& liste);

BefehlErgebnis ssh_sftp_start(Befehlskontext& k);
BefehlErgebnis ssh_sftp_liste(Befehlskontext& k);
BefehlErgebnis ssh_sftp_laden(Befehlskontext& k);
BefehlErgebnis ssh_schluessel_hinterlegen(Befehlskontext& k);
BefehlErgebnis ssh_sftp_loeschen(Befehlskontext& k);
BefehlErgebnis ssh_sftp_umbenennen(Befehlskontext& k);
BefehlErgebnis ssh_sftp_mkdir(Befehlskontext& k);
BefehlErgebnis ssh_sftp_hochladen(Befehlskontext& k);

}  // namespace kv::app
