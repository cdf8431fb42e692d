/*
 * Cuts the server's byte stream into whole responses and parses one response at a time in place.
 * The reader looks for a line end, checks whether the line announces a literal, and if so jumps
 * over the literal's bytes before looking for the next line end. The parser then runs a single
 * cursor over the finished response and fills an ImapAntwort whose texts point into those same
 * bytes. Reader and parser share no state but that buffer, so a parsed result has to be used up
 * before the reader is asked for the next response.
 */
#include "mail/imap_abruf.hpp"
#include "util/ascii.hpp"

#include <algorithm>

namespace kv::mail {

namespace {

// The value of an item starts at depth 0 and each list adds one: an atom inside 16 lists still
// passes, inside 17 it fails.
constexpr std::size_t kAbrufTiefe = 16;  // nesting of lists in items the list skips

// The literal announced at the end of a line segment ("{n}"), if any.
std::optional<std::size_t> abruf_literal_am_ende(std::string_view segment) {
  // The shortest announcement is "{0}", three characters.
  if (segment.size() < 3 || segment.back() != '}') return std::nullopt;
  // Walks left from the closing brace over the digits. For "X {12}" i goes from 5 to 3, and the
  // brace is then expected at index 2.
  std::size_t i = segment.size() - 1;
  std::size_t ziffern = 0;
  while (i > 0 && segment[i - 1] >= '0' && segment[i - 1] <= '9') --i, ++ziffern;
  // Ten digits are enough for every 32-bit length and can't overflow the 64-bit sum below.
  // Anything else, such as "{1+}", counts as ordinary text: the line is complete and the parser
  // has to judge it.
  if (ziffern == 0 || ziffern > 10 || i == 0 || segment[i - 1] != '{') return std::nullopt;
  std::uint64_t n = 0;
  for (std::size_t k = i; k < segment.size() - 1; ++k) n = n * 10 + static_cast<unsigned>(segment[k] - '0');
  // The clamp matters where size_t has 32 bits: a ten-digit length would otherwise wrap in the
  // cast and look small.
  return static_cast<std::size_t>(std::min<std::uint64_t>(n, SIZE_MAX / 2));
}

// Parser over one response; every step either consumes what it expects or
// fails, so it ends after at most one pass over the bytes.
class AbrufParser {
 public:
  explicit AbrufParser(std::span<char> a) : p_(a.data()), e_(a.data() + a.size()) {}

  // The first bytes decide the kind: "* " leads to FETCH or another untagged response, the tag to
  // the end of the command, and anything else is an error, a "+" continuation included.
  std::expected<ImapAntwort, std::string> antwort(std::string_view tag) {
    ImapAntwort a;
    if (folgt("* ")) {
      char* merke = p_;
      std::uint32_t n = 0;
      // All four parts must match. "* 3 EXISTS" gets as far as the blank, fails at the word and is
      // reported as Sonstige, not as an error; the same goes for a number beyond 32 bits.
      if (!zahl(n) || !folgt(" ") || !wort_gleich("FETCH") || !folgt(" ")) {
        p_ = merke;
        return a;  // another untagged response
      }
      if (n == 0) return fehler("message number 0");
      a.art = ImapAntwort::Art::Fetch;
      if (auto r = fetch_liste(a.kopf); !r) return std::unexpected(r.error());
      return a;
    }
    // An empty tag would match everywhere, so it is refused first. The blank is needed because
    // folgt compares a prefix: without it "T1" would also accept "T12 OK".
    if (tag.empty() || !folgt(tag) || !folgt(" ")) return fehler("response that is neither untagged nor tagged");
    a.art = ImapAntwort::Art::Abschluss;
    const std::string_view status = atom();
    if (ascii::gleich_ohne_fall(status, "OK"))
      a.ok = true;
    else if (!ascii::gleich_ohne_fall(status, "NO") && !ascii::gleich_ohne_fall(status, "BAD"))
      return fehler("unknown status");
    // A status with nothing after it is complete: "T1 OK" gives ok and an empty text.
    if (p_ < e_ && !folgt(" ")) return fehler("status without a blank");
    // A response code is dropped up to its first "]", so "NO [ALERT] nicht jetzt" leaves "nicht
    // jetzt".
    if (p_ < e_ && *p_ == '[') {
      char* zu = std::find(p_, e_, ']');
      if (zu == e_) return fehler("unclosed response code");
      p_ = zu + 1;
      if (p_ < e_ && *p_ == ' ') ++p_;
    }
    a.text = std::string_view(p_, static_cast<std::size_t>(e_ - p_));
    return a;
  }

 private:
  std::unexpected<std::string> fehler(std::string grund) const { return std::unexpected(std::move(grund)); }

  // Consumes the text only on a full match and otherwise leaves the cursor alone, which lets
  // callers try one alternative after the other.
  bool folgt(std::string_view s) {
    if (static_cast<std::size_t>(e_ - p_) < s.size() || std::string_view(p_, s.size()) != s) return false;
    p_ += s.size();
    return true;
  }

  // Compares a prefix and doesn't check that the word ends there; the caller's next expected
  // character does that.
  bool wort_gleich(std::string_view s) {
    if (static_cast<std::size_t>(e_ - p_) < s.size() || !ascii::gleich_ohne_fall(std::string_view(p_, s.size()), s)) return false;
    p_ += s.size();
    return true;
  }

  // "[" ends an atom so that the name in "BODY[...]" stops before its section. The backslash and
  // "*" are excluded too, so flag parsing has to consume them itself.
  static bool atomzeichen(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && c != '(' && c != ')' && c != '{' && c != '"' && c != '\\' && c != ']' && c != '%' &&
           c != '*' && c != '[' && c != '<';
  }

  // May return an empty view without moving; callers treat that as an error.
  std::string_view atom() {
    const char* a = p_;
    while (p_ < e_ && atomzeichen(*p_)) ++p_;
    return {a, static_cast<std::size_t>(p_ - a)};
  }

  // Needs at least one digit. The limit is tested after each digit, so v stays below 2^32 before
  // the next multiplication and can't overflow 64 bits. After a failure the cursor may stand
  // inside the number.
  bool zahl(std::uint32_t& n) {
    const char* a = p_;
    std::uint64_t v = 0;
    while (p_ < e_ && *p_ >= '0' && *p_ <= '9') {
      v = v * 10 + static_cast<unsigned>(*p_ - '0');
      if (v > 0xFFFFFFFFu) return false;
      ++p_;
    }
    n = static_cast<std::uint32_t>(v);
    return p_ > a;
  }

  // "(" item *(SP item) ")" and nothing after it.
  std::expected<void, std::string> fetch_liste(ImapKopfAntwort& k) {
    // The loop reads an item before it looks for ")", so the empty list "()" is an error.
    if (!folgt("(")) return fehler("FETCH without a list");
    for (;;) {
      if (auto r = fetch_item(k); !r) return r;
      if (folgt(")")) break;
      if (!folgt(" ")) return fehler("FETCH item without a blank after it");
    }
    if (p_ != e_) return fehler("bytes after the FETCH list");
    return {};
  }

  std::expected<void, std::string> fetch_item(ImapKopfAntwort& k) {
    const std::string_view name = atom();
    if (name.empty()) return fehler("FETCH item without a name");
    // Has to be looked at before the name is compared: an item with a section is skipped whatever
    // its name is.
    const bool mit_teil = p_ < e_ && *p_ == '[';
    if (mit_teil) {  // BODY[...]<n>: the section is skipped as written
      char* zu = std::find(p_, e_, ']');
      if (zu == e_) return fehler("unclosed section");
      p_ = zu + 1;
      if (folgt("<")) {
        std::uint32_t n = 0;
        if (!zahl(n) || !folgt(">")) return fehler("malformed partial");
      }
    }
    if (!folgt(" ")) return fehler("FETCH item without a value");
    if (mit_teil) return wert_ueberspringen(0);
    if (ascii::gleich_ohne_fall(name, "UID")) {
      std::uint32_t uid = 0;
      if (!zahl(uid) || uid == 0) return fehler("malformed UID");
      // A second UID must still be well formed but changes nothing: "UID 1 UID 2" gives 1.
      if (!k.uid) k.uid = uid;
      return {};
    }
    if (ascii::gleich_ohne_fall(name, "FLAGS")) return flaggen(k);
    if (ascii::gleich_ohne_fall(name, "ENVELOPE")) return umschlag(k);
    return wert_ueberspringen(0);
  }

  // gesehen is set here but not cleared, so several FLAGS items add up. "Seen" without its
  // backslash is a keyword and doesn't count.
  std::expected<void, std::string> flaggen(ImapKopfAntwort& k) {
    if (!folgt("(")) return fehler("FLAGS without a list");
    if (folgt(")")) return {};
    for (;;) {
      const bool system = folgt("\\");
      // "\*" needs its own case because "*" is no atom character.
      const std::string_view f = system && folgt("*") ? std::string_view("*") : atom();
      if (f.empty()) return fehler("malformed flag");
      if (system && ascii::gleich_ohne_fall(f, "Seen")) k.gesehen = true;
      if (folgt(")")) return {};
      if (!folgt(" ")) return fehler("flags without a blank");
    }
  }

  // "(" date subject from sender reply-to to cc bcc in-reply-to message-id ")"
  std::expected<void, std::string> umschlag(ImapKopfAntwort& k) {
    if (!folgt("(")) return fehler("ENVELOPE without a list");
    // Must be read before the next line sets the flag. A later envelope is still parsed in full,
    // since the cursor has to get past it, but its values are dropped.
    const bool erster = !k.mit_umschlag;
    k.mit_umschlag = true;
    std::optional<std::string_view> datum, betreff;
    std::optional<ImapAdresse> absender;
    if (auto r = nstring(datum); !r) return r;
    if (!folgt(" ")) return fehler("envelope without a blank");
    if (auto r = nstring(betreff); !r) return r;
    // The six lists have the same form; just the from list gets a target, so a missing sender
    // isn't filled from the others.
    for (int liste = 0; liste < 6; ++liste) {  // from, sender, reply-to, to, cc, bcc
      if (!folgt(" ")) return fehler("envelope without a blank");
      if (auto r = adressliste(liste == 0 ? &absender : nullptr); !r) return r;
    }
    for (int feld = 0; feld < 2; ++feld) {  // in-reply-to, message-id
      std::optional<std::string_view> egal;
      if (!folgt(" ")) return fehler("envelope without a blank");
      if (auto r = nstring(egal); !r) return r;
    }
    if (!folgt(")")) return fehler("envelope not closed");
    // The values are handed over once the closing bracket has been seen, so a broken envelope
    // leaves none of them behind.
    if (erster) {
      k.datum = datum;
      k.betreff = betreff;
      k.absender = absender;
    }
    return {};
  }

  // NIL or "(" 1*address ")"; the first address goes to `erste`.
  std::expected<void, std::string> adressliste(std::optional<ImapAdresse>* erste) {
    // NIL leaves the target as it was, which for the from list means no sender.
    if (wort_gleich("NIL")) return {};
    if (!folgt("(")) return fehler("malformed address list");
    // ")" is accepted only after the first address, so "()" fails.
    for (bool anfang = true;; anfang = false) {
      if (!anfang && folgt(")")) return {};
      if (!anfang) folgt(" ");  // some servers put blanks between addresses
      ImapAdresse a;
      if (!folgt("(")) return fehler("malformed address");
      std::optional<std::string_view> route;
      if (auto r = nstring(a.name); !r) return r;
      if (!folgt(" ")) return fehler("address without a blank");
      if (auto r = nstring(route); !r) return r;
      if (!folgt(" ")) return fehler("address without a blank");
      if (auto r = nstring(a.postfach); !r) return r;
      if (!folgt(" ")) return fehler("address without a blank");
      if (auto r = nstring(a.host); !r) return r;
      if (!folgt(")")) return fehler("address not closed");
      if (anfang && erste) *erste = a;
    }
  }

  // NIL, a quoted string or a literal.
  std::expected<void, std::string> nstring(std::optional<std::string_view>& ziel) {
    // The first byte decides. A quoted "NIL" is a text of three letters, the bare word means
    // absent, and "" is present but empty.
    if (p_ < e_ && *p_ == '"') return quoted(ziel);
    if (p_ < e_ && *p_ == '{') return literal(ziel);
    if (wort_gleich("NIL")) {
      ziel.reset();
      return {};
    }
    return fehler("expected a string or NIL");
  }

  // Unescapes in place: the text never grows, so it is written over its quoted form.
  std::expected<void, std::string> quoted(std::optional<std::string_view>& ziel) {
    ++p_;
    // Each round reads one or two bytes and writes at most one, so w can't overtake p_. The bytes
    // between the shortened text and the closing quote stay behind as leftovers; the cursor is
    // past them, but parsing the same response twice would meet them.
    char* w = p_;
    char* const anfang = p_;
    for (;;) {
      if (p_ == e_) return fehler("unclosed quoted string");
      char c = *p_++;
      if (c == '"') break;
      if (c == '\r' || c == '\n' || c == '\0') return fehler("line break or NUL in a quoted string");
      if (c == '\\') {
        // Only the quote and the backslash may be escaped; "\x" is an error.
        if (p_ == e_ || (*p_ != '"' && *p_ != '\\')) return fehler("malformed escape in a quoted string");
        c = *p_++;
      }
      *w++ = c;
    }
    ziel = std::string_view(anfang, static_cast<std::size_t>(w - anfang));
    return {};
  }

  std::expected<void, std::string> literal(std::optional<std::string_view>& ziel) {
    ++p_;
    std::uint32_t n = 0;
    if (!zahl(n) || !folgt("}")) return fehler("malformed literal");
    // The carriage return is optional here because the reader also accepts lines that end in a
    // bare line feed.
    folgt("\r");
    if (!folgt("\n")) return fehler("literal without a line break");
    // Keeps the view inside the response. The n bytes are then taken as they are, so quotes,
    // brackets and line ends in them have no meaning.
    if (static_cast<std::size_t>(e_ - p_) < n) return fehler("literal cut off");
    ziel = std::string_view(p_, n);
    p_ += n;
    return {};
  }

  // Any value of an item the list does not read: a string, NIL, number or
  // atom, or a parenthesized list of those.
  std::expected<void, std::string> wert_ueberspringen(std::size_t tiefe) {
    // Bounds the recursion, and with it the stack, whatever the server sends.
    if (tiefe > kAbrufTiefe) return fehler("lists nested too deeply");
    if (p_ == e_) return fehler("value missing");
    if (*p_ == '"' || *p_ == '{') {
      std::optional<std::string_view> egal;
      return nstring(egal);
    }
    if (*p_ == '(') {
      ++p_;
      if (folgt(")")) return {};
      for (;;) {
        if (auto r = wert_ueberspringen(tiefe + 1); !r) return r;
        if (folgt(")")) return {};
        if (!folgt(" ")) return fehler("list without a blank");
      }
    }
    // Lets flags such as "\Seen" pass as values; NIL and numbers are read as plain atoms.
    folgt("\\");
    if (atom().empty()) return fehler("malformed value");
    return {};
  }

  // The next unread byte; it stays between the start of the response and e_, one past its last
  // byte.
  char* p_;
  char* e_;
};

}  // namespace

// Erasing or refilling can move the buffer's bytes, which is why a span handed out earlier ends
// with this call. anfang_ moves past a response only when that response is complete.
std::expected<std::span<char>, ImapLeseFehler> ImapAntwortLeser::naechste() {
  // Handed-out responses are dropped once they fill half the buffer, so
  // moving the rest costs little in all.
  if (anfang_ > 0 && anfang_ >= puffer_.size() / 2) {
    puffer_.erase(0, anfang_);
    anfang_ = 0;
  }
  // Kept apart from suche so that the check for an announcement sees the current line alone and no
  // bytes of a literal before it.
  std::size_t segment = anfang_;  // start of the current line (after a literal)
  std::size_t suche = anfang_;
  for (;;) {
    const std::size_t lf = puffer_.find('\n', suche);
    if (lf == std::string::npos) {
      // Counted from anfang_, so responses already handed out don't use up the limit.
      if (puffer_.size() - anfang_ > grenze_) return std::unexpected(ImapLeseFehler{ImapLeseFehler::Art::Form, "response too long"});
      // The bytes up to here hold no line feed, so the next search starts with the new ones
      // instead of scanning the line again.
      suche = puffer_.size();
      if (!quelle_(puffer_)) return std::unexpected(ImapLeseFehler{ImapLeseFehler::Art::Strom, "connection ended"});
      continue;
    }
    std::size_t ende = lf;
    // The bound keeps a literal's last byte out of this: when a line feed follows the literal
    // directly, a carriage return before it belongs to the literal.
    if (ende > segment && puffer_[ende - 1] == '\r') --ende;
    const auto n = abruf_literal_am_ende(std::string_view(puffer_).substr(segment, ende - segment));
    if (!n) {
      const std::span<char> antwort(puffer_.data() + anfang_, ende - anfang_);
      anfang_ = lf + 1;
      return antwort;
    }
    // The first comparison keeps the sum in the second from overflowing. With a limit of 64, an
    // announcement line of 19 bytes and a literal of 50 make 69, and the response is refused
    // before the literal is read.
    if (*n > grenze_ || lf + 1 - anfang_ + *n > grenze_)
      return std::unexpected(ImapLeseFehler{ImapLeseFehler::Art::Form, "response too long"});
    // lf is an index, so it still holds when the source makes the buffer grow.
    while (puffer_.size() < lf + 1 + *n)
      if (!quelle_(puffer_)) return std::unexpected(ImapLeseFehler{ImapLeseFehler::Art::Strom, "connection ended"});
    // Continues behind the literal, so line feeds and "{n}" inside it are not looked at.
    segment = suche = lf + 1 + *n;
  }
}

// A new parser for each response, so nothing carries over from the one before.
std::expected<ImapAntwort, std::string> imap_antwort_lesen(std::span<char> antwort, std::string_view tag) {
  return AbrufParser(antwort).antwort(tag);
}

}  // namespace kv::mail
