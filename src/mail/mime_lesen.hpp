#pragma once
// Reading a received message with GMime: the parsed tree, the walk that takes
// the bodies and lists the attachments, and the one attachment numbering that
// reading, saving and forwarding share (leaf parts in depth-first order whose
// Content-Disposition contains "attachment" or whose Content-Type has a
// "name" parameter, counted from 0).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gmime/gmime.h>

#include "api/fehler.hpp"
#include "mail/mime_gobjekt.hpp"

namespace kv::mail {

// One parsed message; owns its bytes and the tree, whose bodies are read
// from those bytes in place.
struct MimeNachricht {
  std::unique_ptr<const std::string> roh;
  GRef<GMimeMessage> nachricht;
};

// The message bytes as a MIME tree. Empty bytes give a message without parts.
// Failure: "Nachricht nicht lesbar: " and the parser's fault.
std::expected<MimeNachricht, ApiFehler> mime_parsen(std::string roh);

struct Anhang {
  std::string name;
  std::uint64_t groesse = 0;  // decoded bytes; 0 when the body does not decode
  std::string typ;            // lower-cased media type
};

// What the page shows of a message read through IMAP. Header texts are
// GMime's decoded values of the first field of each name (empty when
// missing); every text is valid UTF-8.
struct MimeInhalt {
  std::string von, an, cc, betreff, datum;
  std::string message_id;           // the first identifier of Message-ID, with its brackets
  std::string referenzen;           // the identifiers of References, blank-separated
  std::string text;                 // first non-empty text/plain part
  std::optional<std::string> html;  // first decodable text/html part
  std::vector<Anhang> anhaenge;     // in numbering order
};

// Walks the part and its subparts: attachments are listed, the first
// text/html becomes the HTML, the first non-empty text/plain the text, other
// leaves (Content-ID images, calendar data) are ignored.
void mime_teile_sammeln(GMimeObject* teil, std::string& text, std::optional<std::string>& html,
                        std::vector<Anhang>& anhaenge);

MimeInhalt mime_inhalt_lesen(const MimeNachricht& m);

// The attachment parts in numbering order.
std::vector<GMimeObject*> anhang_teile(const MimeNachricht& m);

// The name of an attachment part: its Content-Type "name", else its
// Content-Disposition "filename", else "Anhang" / "attachment" by the UI
// language.
std::string anhang_name(GMimeObject* teil);

// The part's body with its transfer encoding undone; the error describes
// broken Base64.
std::expected<std::string, std::string> koerper_dekodieren(GMimeObject* teil);

struct GeladenerAnhang {
  std::string name;
  std::string daten;
};

// The attachments with these numbers, in the order of the numbers (a number
// twice gives the attachment twice). A number not below the count fails with
// NotFound "Anhang nicht gefunden."; a body that does not decode with
// "Anhang nicht lesbar: " and the fault.
std::expected<std::vector<GeladenerAnhang>, ApiFehler> anhaenge_entnehmen(const MimeNachricht& m,
                                                                        std::span<const std::uint64_t> nummern);

}  // namespace kv::mail
