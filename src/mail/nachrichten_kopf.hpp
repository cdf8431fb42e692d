#pragma once
// One row of a message list, built from an IMAP FETCH response (UID, FLAGS,
// ENVELOPE) or a Graph message, its header decoding, the order of search
// results and the JSON array the page receives.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mail/imap_abruf.hpp"

namespace kv::mail {

struct NachrichtKopf {
  std::string kennung;  // IMAP: the UID in decimal; Graph: the message id
  std::string von;
  std::string betreff;
  std::string datum;  // the source's text, never reformatted
  bool gelesen = false;
};

// The row of one FETCH response; none without a UID.
std::optional<NachrichtKopf> imap_listeneintrag(const ImapKopfAntwort& antwort);

// RFC 2047 encoded words (B and Q, any charset GMime knows) resolved and
// folded lines joined; a text that cannot be decoded comes back unchanged.
std::string kopfwert_dekodieren(std::string_view text);

// Search order: a before b when b's number is smaller; the number is the
// kennung as an unsigned 32-bit decimal ("+" allowed), 0 when it is none.
bool nach_kennung_absteigend(const NachrichtKopf& a, const NachrichtKopf& b);
// Stable sort by that order.
void nach_kennung_sortieren(std::vector<NachrichtKopf>& liste);

// [{"kennung","von","betreff","datum","gelesen"}, ...] in list order.
nlohmann::ordered_json nachrichtenliste_json(std::vector<NachrichtKopf> liste);
// The same array as JSON text, written straight from the rows.
std::string nachrichtenliste_text(const std::vector<NachrichtKopf>& liste);

}  // namespace kv::mail
