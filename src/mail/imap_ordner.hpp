#pragma once
// The folders of a mail account with their roles (inbox, sent, drafts,
// junk, trash), in role order. The path stays as the server lists it, for
// the commands that address the folder; the shown name and the role rules
// read it with modified UTF-7 decoded.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::app { struct AppState; }

namespace kv::mail {

struct MailOrdner {
  std::string pfad;
  std::string name;
  std::optional<std::string> rolle;
};

// inbox 0, sent 1, drafts 2, junk 3, trash 4, anything else 5; true when a's key is smaller.
bool ordner_rang_vergleichen(const MailOrdner& a, const MailOrdner& b);

// The part after the last "/" or "." (the whole name without either).
std::string ordner_kurzname(std::string_view pfad);
// The role of an IMAP folder by its name as sent (modified UTF-7, decoded
// here) and its attributes as written on the wire (with the backslash, any
// case).
std::optional<std::string> imap_ordner_rolle(std::string_view pfad, const std::vector<std::string>& attribute);

std::expected<std::vector<MailOrdner>, ApiFehler> mail_ordner_laden(app::AppState& st, std::string_view id);

// [{"pfad","name","rolle"}, ...]
nlohmann::ordered_json ordner_json(const std::vector<MailOrdner>& ordner);

}  // namespace kv::mail
