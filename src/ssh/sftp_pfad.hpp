#pragma once
// Rules for remote paths and names as the file commands use them: joining,
// the parent folder, valid entry names and the folders never deleted.
// Paths stay as the page sent them; nothing is made absolute or canonical.
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"

namespace kv::ssh {

// The folder, "/" unless it is non-empty and ends with one, then the name.
std::string sftp_pfad_verbinden(std::string_view ordner, std::string_view name);

// Trailing slashes dropped, then the text before the last "/": "." without
// one, "/" when it is the first character ("a//b" gives "a/").
std::string sftp_elternordner(std::string_view pfad);

// 1 to 255 bytes, not "." or "..", no "/" and no NUL; else "Ungültiger Name.".
std::expected<void, ApiFehler> sftp_name_pruefen(std::string_view name);

// Empty after dropping trailing slashes, or exactly "." or "~".
bool sftp_loeschschutz(std::string_view pfad);

}  // namespace kv::ssh
