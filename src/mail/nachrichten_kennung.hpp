#pragma once
// Message identifiers (RFC 5322 3.6.4): a new Message-ID for each outgoing
// message, and the In-Reply-To and References fields of a reply built from
// the answered message's Message-ID and References.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::mail {

// "<" 32 random hex digits "@" the domain of the address ">"; a domain that
// is not printable ASCII without white space or brackets gives "localhost".
std::string message_id_neu(std::string_view absender);

// True for "<" left "@" right ">", both sides printable ASCII without white
// space, "<", ">" or another "@".
bool message_id_gueltig(std::string_view id);

// The identifiers of a References or In-Reply-To field in order; anything
// between them that is no identifier (comments, stray words) is skipped.
std::vector<std::string> message_ids_lesen(std::string_view feld);

struct Bezug {
  std::string in_reply_to;  // the answered message's identifier
  std::string references;   // its References identifiers, then it, each once, blank-separated
};

// Nothing when the answered message has no usable Message-ID.
std::optional<Bezug> bezug_bilden(std::string_view message_id, std::string_view referenzen);

}  // namespace kv::mail
