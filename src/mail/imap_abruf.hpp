#pragma once
// The server's answer to the message list's FETCH (UID FLAGS INTERNALDATE
// ENVELOPE), read straight from the bytes: a reader that cuts the byte
// stream into whole responses (literals included) and a parser that takes
// from one response what a list row needs. Both are strict and bounded: a
// malformed or oversized answer is an error, never a guess.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::mail {

// Largest single response (line, literals and continuation lines together).
inline constexpr std::size_t kImapAntwortGrenze = 4u << 20;

// One address of an envelope; NIL parts are absent.
struct ImapAdresse {
  std::optional<std::string_view> name;
  std::optional<std::string_view> postfach;
  std::optional<std::string_view> host;
};

// What the list takes from one FETCH response. The texts point into the
// reader's buffer and hold until the next response is read.
struct ImapKopfAntwort {
  std::optional<std::uint32_t> uid;  // the first UID item
  bool gesehen = false;              // \Seen in any FLAGS item
  bool mit_umschlag = false;         // an ENVELOPE item came (the first counts)
  std::optional<std::string_view> datum;
  std::optional<std::string_view> betreff;
  std::optional<ImapAdresse> absender;  // the first address of the from list
};

// One response: a FETCH, another untagged response (ignored by the list),
// or the tagged end of the command.
struct ImapAntwort {
  enum class Art : std::uint8_t { Fetch, Sonstige, Abschluss };
  Art art = Art::Sonstige;
  ImapKopfAntwort kopf;   // Fetch
  bool ok = false;        // Abschluss: OK (not NO or BAD)
  std::string_view text;  // Abschluss: the text after the status and its response code
};

// Why no response could be read: the source ended or failed, or the bytes
// are not an IMAP answer.
struct ImapLeseFehler {
  enum class Art : std::uint8_t { Strom, Form };
  Art art = Art::Form;
  std::string ursache;
};

class ImapAntwortLeser {
 public:
  // Appends at least one byte to its argument, or returns false when the
  // source ended or failed.
  using Quelle = std::function<bool(std::string&)>;
  explicit ImapAntwortLeser(Quelle quelle, std::size_t grenze = kImapAntwortGrenze)
      : quelle_(std::move(quelle)), grenze_(grenze) {}

  // The next whole response without its final line end, literals inside
  // as sent. It stays valid (and may be changed in place) until the next call.
  std::expected<std::span<char>, ImapLeseFehler> naechste();
  // Bytes already read beyond the last response.
  std::string_view uebrig() const { return std::string_view(puffer_).substr(anfang_); }

 private:
  Quelle quelle_;
  std::size_t grenze_;
  std::string puffer_;
  std::size_t anfang_ = 0;  // start of the first byte not handed out
};

// Reads one response of a command sent with `tag`. Quoted strings are
// unescaped in place, so the response's bytes change.
std::expected<ImapAntwort, std::string> imap_antwort_lesen(std::span<char> antwort, std::string_view tag);

}  // namespace kv::mail
