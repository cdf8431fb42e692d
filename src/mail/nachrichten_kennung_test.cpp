/*
 * Checks the making of new identifiers, and the reading and chaining of received ones, including
 * malformed input that has to be skipped or refused.
 */
#include "mail/nachrichten_kennung.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace kv::mail {
namespace {

TEST(NachrichtenKennung, NewIdentifiersAreRandomUnderTheSendersDomain) {
  const std::string a = message_id_neu("ich@korvane.ch"), b = message_id_neu("ich@korvane.ch");
  EXPECT_TRUE(std::regex_match(a, std::regex("<[0-9a-f]{32}@korvane\\.ch>"))) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(message_id_gueltig(a));
  // No "@", a non-ASCII domain, a blank in the domain and an empty domain each have to fall back.
  for (const char* schlecht : {"ohne-at", "a@münchen.de", "a@b c", "a@"})
    EXPECT_TRUE(message_id_neu(schlecht).ends_with("@localhost>")) << schlecht;
}

// Covers outer blanks, stray words, a folded line and repeated identifiers. An answered identifier
// that is unusable gives no result, even when the references are good.
TEST(NachrichtenKennung, RepliesNameTheAnsweredMessageAfterItsReferences) {
  struct Fall {
    const char* id;
    const char* referenzen;
    std::optional<std::pair<std::string, std::string>> bezug;
  };
  const Fall faelle[] = {
      {"<p@x>", "", std::pair{"<p@x>", "<p@x>"}},
      {" <p@x> ", "<a@x> <b@y>", std::pair{"<p@x>", "<a@x> <b@y> <p@x>"}},
      {"<p@x>", "<a@x> (kommentar) <kaputt> <b@y>\r\n <a@x> <p@x>", std::pair{"<p@x>", "<a@x> <b@y> <p@x>"}},
      {"", "<a@x>", std::nullopt},
      {"p@x", "", std::nullopt},
      {"<p x@y>", "", std::nullopt},
      {"<p@x>\r\nBcc: a@b", "", std::nullopt},
      {"<@x>", "", std::nullopt},
  };
  for (const auto& f : faelle) {
    auto b = bezug_bilden(f.id, f.referenzen);
    ASSERT_EQ(b.has_value(), f.bezug.has_value()) << f.id;
    // Both sides are known to agree by now, so a case without a result has nothing more to
    // compare.
    if (!b) continue;
    EXPECT_EQ(b->in_reply_to, f.bezug->first) << f.id;
    EXPECT_EQ(b->references, f.bezug->second) << f.id;
  }
  // An identifier inside a comment is taken, one with a blank is skipped, and the unclosed last
  // one ends the reading.
  EXPECT_EQ(message_ids_lesen("<a@x> (<c@d>) x <y z@w> <b@y"), (std::vector<std::string>{"<a@x>", "<c@d>"}));
}

}  // namespace
}  // namespace kv::mail
