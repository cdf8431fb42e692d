#pragma once
// The composed message that the page hands to the send command, the
// forwarded message it may name, and the attachments collected for it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_strikt.hpp"

namespace kv::mail {

struct Weiterleitung {
  std::string ordner;
  std::string kennung;
  std::vector<std::uint64_t> anhaenge;  // numbers in the forwarded message's attachment list
};

// The message a reply answers, as mail_nachricht gave it: its Message-ID
// and its References field.
struct AntwortAuf {
  std::string messageId;
  std::string referenzen;
};

// Every field may be missing: empty text, no HTML, no forwarding, no reply.
struct Entwurf {
  std::string an, cc, bcc;  // lists separated by "," or ";"
  std::string betreff;
  std::string text;
  std::optional<std::string> html;
  std::optional<Weiterleitung> weiter;
  std::optional<AntwortAuf> antwortAuf;
};

// One attachment of the outgoing message, held in memory until it is built.
struct AnhangDaten {
  std::string name;
  std::string typ;
  std::string daten;
};

// The JSON text of a draft; a key given twice in any object refuses it.
std::expected<Entwurf, std::string> entwurf_aus_text(std::string_view text);

// The HTML to send: present only when not null and not empty after trimming
// Unicode white space; then untrimmed.
std::optional<std::string> html_entscheiden(const Entwurf& e);

}  // namespace kv::mail

namespace kv::json {
// Read as "struct Entwurf" / "struct Weiterleitung" / "struct AntwortAuf" in
// the reader's messages.
template <>
std::expected<mail::AntwortAuf, std::string> lesen<mail::AntwortAuf>(const Json& v);
template <>
std::expected<mail::Weiterleitung, std::string> lesen<mail::Weiterleitung>(const Json& v);
template <>
std::expected<mail::Entwurf, std::string> lesen<mail::Entwurf>(const Json& v);
}  // namespace kv::json
