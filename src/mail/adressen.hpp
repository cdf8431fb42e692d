#pragma once
// The two readers of the page's address lists ("a@b.ch; Name <c@d.ch>, ..."):
// mailboxes with display names for the MIME builder, bare addresses for the
// Graph route.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"

namespace kv::mail {

struct Postfach {
  std::optional<std::string> name;  // display name, never holding CR or LF
  std::string adresse;
};

// A text for a header field: CR, LF and NUL removed, so no value can start
// a header or a recipient of its own.
std::string ohne_zeilenumbruch(std::string_view text);

// One mailbox: an address alone or a display name with the address in angle
// brackets, read by GMime's parser and then checked (one mailbox, local part
// "@" domain, no blanks or control characters). The error is a short
// description of the fault.
std::expected<Postfach, std::string> postfach_lesen(std::string_view text);

// The lists are cut at "," and ";" outside quoted strings and angle
// brackets.
// Mailboxes in text order; pieces between "," and ";" that do not read fail
// the whole list with "Adresse ungültig: " and the trimmed piece. Empty
// pieces are skipped, so the list may be empty.
std::expected<std::vector<Postfach>, ApiFehler> adressliste_lesen(std::string_view text);

// Bare addresses in text order: the text inside the last "<...>" when a
// piece ends with ">", else the trimmed piece; pieces without "@" are dropped.
std::vector<std::string> adressen_herausloesen(std::string_view text);

}  // namespace kv::mail
