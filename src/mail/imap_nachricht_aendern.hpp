#pragma once
// Marking one message read or unread, and deleting it: into the account's
// trash folder, or inside the trash folder (or without one) by \Deleted and
// UID EXPUNGE.
#include <expected>
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/fehler.hpp"

namespace kv::app { struct AppState; }
struct mailimap_flag;

namespace kv::mail {

class ImapSitzung;

// UID STORE (not silent) of one flag, taking it over; its FETCH answers are
// read and dropped. libetpan's result code.
int imap_flag_setzen(ImapSitzung& s, std::uint32_t uid, mailimap_flag* flag, bool hinzu);

// The UID of an IMAP message key: an optional "+", digits, at most 2^32-1.
std::optional<std::uint32_t> imap_uid_lesen(std::string_view kennung);

std::expected<void, ApiFehler> mail_flag_gelesen(app::AppState& st, std::string_view id, std::string_view ordner,
                                                 std::string_view kennung, bool gelesen);
std::expected<void, ApiFehler> mail_nachricht_loeschen(app::AppState& st, std::string_view id, std::string_view ordner,
                                                       std::string_view kennung);

}  // namespace kv::mail
