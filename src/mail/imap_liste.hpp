#pragma once
// The newest messages of a folder, and a text search in a folder, newest
// first; header data only (UID, flags, envelope).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "mail/nachrichten_kopf.hpp"

namespace kv::app { struct AppState; }

namespace kv::mail {

// The last `anzahl` messages by sequence number (0 counts as 1), the
// highest first.
std::expected<std::vector<NachrichtKopf>, ApiFehler> mail_liste_laden(app::AppState& st, std::string_view id,
                                                                      std::string_view ordner, std::uint32_t anzahl);

// A blank text lists like mail_liste_laden; otherwise the `anzahl` (0: 1)
// highest UIDs of the server's TEXT search, highest first.
std::expected<std::vector<NachrichtKopf>, ApiFehler> mail_suchen(app::AppState& st, std::string_view id,
                                                                 std::string_view ordner, std::string_view text,
                                                                 std::uint32_t anzahl);

// The search text as sent: CR and LF removed.
std::string imap_suchtext(std::string_view text);

}  // namespace kv::mail
