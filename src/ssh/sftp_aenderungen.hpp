#pragma once
// The changes the file commands make on the server through the session's
// SFTP client: deleting a folder tree, renaming inside a folder, creating a
// folder, and the existence check that renaming and uploading share.
#include <cstdint>
#include <expected>
#include <string_view>

#include "api/fehler.hpp"
#include "ssh/sftp_client.hpp"

namespace kv::ssh {

// STAT (links followed): only a successful reply means "there"; every
// failure counts as not there.
bool sftp_existiert(SftpClient& client, std::string_view pfad);

// Deletes the folder tree depth-first: the folder's whole listing first,
// folders (by the listing's type bits, so links are removed as links) one
// level deeper, everything else by REMOVE, then RMDIR of the folder. Deeper
// than 32 levels fails with "Ordner zu tief verschachtelt."; the first
// failure ends the deletion and nothing is restored.
std::expected<void, ApiFehler> sftp_loeschen_rekursiv(SftpClient& client, std::string_view ordner,
                                                      std::uint32_t tiefe = 0);

// Renames the entry to `neu` in its own folder; "„neu“ gibt es dort schon."
// when the target exists.
std::expected<void, ApiFehler> sftp_umbenennen(SftpClient& client, std::string_view pfad, std::string_view neu);

// MKDIR of join(ordner, name) with an empty attribute block.
std::expected<void, ApiFehler> sftp_ordner_anlegen(SftpClient& client, std::string_view ordner, std::string_view name);

// "„name“ gibt es dort schon.", German in both languages.
ApiFehler sftp_schon_da(std::string_view name);

}  // namespace kv::ssh
