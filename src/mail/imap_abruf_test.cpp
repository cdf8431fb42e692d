/*
 * Feeds whole server streams through the reader, the parser and the making of list rows, and
 * compares the outcome as one short string. abruf_lauf does the run and umschlag_mit builds
 * envelopes, so a case is just bytes and an expected text. A table covers well-formed rows and
 * malformed answers, and two further tests cover the size limit and literals that look like
 * protocol text. The outcome shows where a run stopped as well as what it produced, so an error in
 * the wrong place fails too.
 */
#include "mail/imap_abruf.hpp"

#include <gtest/gtest.h>

#include "mail/nachrichten_kopf.hpp"

namespace kv::mail {
namespace {

// Reads the whole byte stream (one byte per source call, so every response
// crosses refills) and describes each response: the row's JSON, "-" for a
// FETCH without UID, "~" for another untagged response, "OK:text" or
// "NO:text" for the tagged end, "!form" or "!strom" for the error that stops.
std::string abruf_lauf(const std::string& bytes, std::size_t grenze = kImapAntwortGrenze) {
  std::size_t pos = 0;
  ImapAntwortLeser leser(
      [&](std::string& ziel) {
        if (pos == bytes.size()) return false;
        // Single bytes make the reader refill in the middle of numbers, line ends and literals.
        ziel.push_back(bytes[pos++]);
        return true;
      },
      grenze);
  std::string out;
  for (;;) {
    // Written before each later outcome, including the error that ends the run.
    if (!out.empty()) out += "|";
    auto roh = leser.naechste();
    if (!roh) return out + (roh.error().art == ImapLeseFehler::Art::Strom ? "!strom" : "!form");
    auto a = imap_antwort_lesen(*roh, "T1");
    if (!a) return out + "!form";
    if (a->art == ImapAntwort::Art::Sonstige) {
      out += "~";
    } else if (a->art == ImapAntwort::Art::Abschluss) {
      out += (a->ok ? "OK:" : "NO:") + std::string(a->text);
      // Only OK ends the run. After NO or BAD it reads on and meets the end of the bytes, which is
      // why those cases end in "|!strom".
      if (a->ok) return out;
    } else if (auto k = imap_listeneintrag(a->kopf)) {
      // The row is written as a list of one, hence the square brackets in the expected texts.
      out += nachrichtenliste_json({*k}).dump();
    } else {
      out += "-";
    }
  }
}

// The arguments are raw protocol text, so quotes, NIL or a literal's announcement have to be part
// of them. The to list is filled on purpose: where `von` is NIL, the expected empty sender shows
// that no other list stands in for it.
std::string umschlag_mit(const std::string& datum, const std::string& betreff, const std::string& von) {
  return "ENVELOPE (" + datum + " " + betreff + " " + von + " NIL NIL ((NIL NIL \"to\" \"x.example\")) NIL NIL NIL NIL)";
}

TEST(ImapAbruf, ResponsesBecomeRowsOrErrors) {
  const std::string von = R"((("Anna" NIL "anna" "example.org")))";
  // Ends the well-formed streams; without it they would finish in "!strom" instead of "OK:done".
  const std::string ende = "T1 OK done\r\n";
  // Some cases rest on exact numbers. The folded subject has 12 bytes: "Zeile" 5, the line end 2,
  // " zwei" 5. UID 4294967296 is one more than 32 bits hold. The 20 brackets exceed the 16 lists
  // the parser allows around a value. "{1+}" is no announcement to the reader, so the line arrives
  // whole and the parser fails at the "+".
  const struct {
    std::string name, bytes, erwartet;
  } faelle[] = {
      {"plain row with a dated comment",
       "* 1 FETCH (UID 7 FLAGS (\\Answered \\Seen) INTERNALDATE \"07-Dec-2026 08:00:00 +0000\" " +
           umschlag_mit("\"Mon, 7 Dec 2026 08:00:00 +0000 (UTC)\"", "\"Hallo\"", von) + ")\r\n" + ende,
       R"j([{"kennung":"7","von":"Anna","betreff":"Hallo","datum":"Mon, 7 Dec 2026 08:00:00 +0000 (UTC)","gelesen":true}]|OK:done)j"},
      {"folded literal subject, lower-case items, UID last",
       "* 2 FETCH (flags () envelope (NIL {12}\r\nZeile\r\n zwei " + von + " NIL NIL NIL NIL NIL NIL NIL) uid 9)\r\n" +
           ende,
       R"([{"kennung":"9","von":"Anna","betreff":"Zeile zwei","datum":"","gelesen":false}]|OK:done)"},
      {"all NIL", "* 1 FETCH (UID 3 ENVELOPE (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL))\r\n" + ende,
       R"([{"kennung":"3","von":"","betreff":"","datum":"","gelesen":false}]|OK:done)"},
      {"group start is the first address",
       "* 1 FETCH (UID 4 " + umschlag_mit("NIL", "NIL", R"(((NIL NIL "Team" NIL)(NIL NIL "a" "b.example")(NIL NIL NIL NIL)))") +
           ")\r\n" + ende,
       R"([{"kennung":"4","von":"Team","betreff":"","datum":"","gelesen":false}]|OK:done)"},
      {"empty name, blanks between addresses",
       "* 1 FETCH (UID 5 " + umschlag_mit("NIL", "NIL", R"((("" NIL "x" "h.example") (NIL NIL "y" "z")))") + ")\r\n" + ende,
       R"([{"kennung":"5","von":"x@h.example","betreff":"","datum":"","gelesen":false}]|OK:done)"},
      {"mailbox NIL", "* 1 FETCH (UID 6 " + umschlag_mit("NIL", "NIL", "((NIL NIL NIL \"h\"))") + ")\r\n" + ende,
       R"([{"kennung":"6","von":"","betreff":"","datum":"","gelesen":false}]|OK:done)"},
      {"encoded words, 8-bit and a bad byte",
       "* 1 FETCH (UID 8 " +
           umschlag_mit("\"Gr\xC3\xBC\xC3\x9F\x65 \xFF\"", "\"=?UTF-8?B?R3LDvMOfZQ==?=\"",
                        R"((("=?ISO-8859-1?Q?J=FCrgen?=" NIL "j" "k")))") +
           ")\r\n" + ende,
       "[{\"kennung\":\"8\",\"von\":\"Jürgen\",\"betreff\":\"Grüße\",\"datum\":\"Grüße \xEF\xBF\xBD\",\"gelesen\":false}]|OK:done"},
      {"escapes and the first envelope",
       "* 1 FETCH (UID 1 UID 2 " + umschlag_mit("NIL", R"("Sag \"hi\" \\ da")", "NIL") + " " +
           umschlag_mit("NIL", "\"zweiter\"", von) + ")\r\n" + ende,
       R"([{"kennung":"1","von":"","betreff":"Sag \"hi\" \\ da","datum":"","gelesen":false}]|OK:done)"},
      {"skipped items, no UID, other responses",
       "* 3 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n* 1 FETCH (MODSEQ (12345) RFC822.SIZE 44 "
       "BODY[HEADER.FIELDS (X)]<0> {3}\r\nabc FLAGS (\\Seen $Junk \\*))\r\n" + ende,
       "~|~|-|OK:done"},
      {"refused with a response code", "T1 NO [ALERT] nicht jetzt\r\n", "NO:nicht jetzt|!strom"},
      {"bare line ends", "* 1 FETCH (FLAGS ())\nT1 BAD kaputt\n", "-|NO:kaputt|!strom"},
      {"cut off", "* 2 FETCH (UID 4 FLAGS (", "!strom"},
      {"unclosed list", "* 2 FETCH (UID 4 FLAGS (\r\n", "!form"},
      {"bad escape", "* 1 FETCH (UID 1 " + umschlag_mit("NIL", R"("a\x")", "NIL") + ")\r\n", "!form"},
      {"CR in a quoted string", "* 1 FETCH (UID 1 " + umschlag_mit("NIL", "\"a\rb\"", "NIL") + ")\r\n", "!form"},
      {"UID 0", "* 1 FETCH (UID 0)\r\n", "!form"},
      {"UID too big", "* 1 FETCH (UID 4294967296)\r\n", "!form"},
      {"UID no number", "* 1 FETCH (UID x)\r\n", "!form"},
      {"message number 0", "* 0 FETCH (UID 1)\r\n", "!form"},
      {"bytes after the list", "* 1 FETCH (UID 1) x\r\n", "!form"},
      {"empty list", "* 1 FETCH ()\r\n", "!form"},
      {"short envelope", "* 1 FETCH (UID 1 ENVELOPE (NIL NIL NIL))\r\n", "!form"},
      {"empty address list", "* 1 FETCH (UID 1 " + umschlag_mit("NIL", "NIL", "()") + ")\r\n", "!form"},
      {"other tag", "T2 OK done\r\n", "!form"},
      {"continuation", "+ go on\r\n", "!form"},
      {"unknown status", "T1 MAYBE\r\n", "!form"},
      {"nested too deep", "* 1 FETCH (X " + std::string(20, '(') + "a" + std::string(20, ')') + ")\r\n", "!form"},
      {"non-sync literal", "* 1 FETCH (UID 1 " + umschlag_mit("NIL", "{1+}", "NIL") + ")\r\n", "!form"},
  };
  // EXPECT rather than ASSERT, so one failing case doesn't hide the ones after it; the name tells
  // which one it was.
  for (const auto& f : faelle) EXPECT_EQ(abruf_lauf(f.bytes), f.erwartet) << f.name;
}

TEST(ImapAbruf, SizeLimitStopsBeforeReading) {
  // A literal longer than the limit is refused from its announcement, a line
  // without an end once the limit is passed; a response at the limit passes.
  EXPECT_EQ(abruf_lauf("* 1 FETCH (X {999999999}\r\n", 64), "!form");
  // Refused at the 65th byte, when the limit of 64 is passed and no line feed has come.
  EXPECT_EQ(abruf_lauf(std::string(100, 'a'), 64), "!form");
  // The announcement line has 19 bytes with its line end; 19 and 50 make 69, over the limit.
  EXPECT_EQ(abruf_lauf("* 1 FETCH (X {50}\r\n" + std::string(50, 'b') + ")\r\n", 64), "!form");
  // Here 19 and 20 make 39, and the closing bracket and line end bring the response to 42, so it
  // passes. Without a UID it gives no row, hence "-".
  EXPECT_EQ(abruf_lauf("* 1 FETCH (X {20}\r\n" + std::string(20, 'b') + ")\r\nT1 OK\r\n", 64), "-|OK:");
}

// The literal's six bytes are "a{9}" and a line end. A reader that searched inside it would cut
// the response there or wait for nine more bytes. The expected date also shows that the literal's
// line end is kept.
TEST(ImapAbruf, LiteralMayEndLikeAnAnnouncement) {
  // The bytes of a literal are never taken for a line end or a new literal.
  EXPECT_EQ(abruf_lauf("* 1 FETCH (UID 5 " + umschlag_mit("{6}\r\na{9}\r\n", "NIL", "NIL") + ")\r\nT1 OK\r\n"),
            R"([{"kennung":"5","von":"","betreff":"","datum":"a{9}\r\n","gelesen":false}]|OK:)");
}

}  // namespace
}  // namespace kv::mail
