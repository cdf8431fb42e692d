/*
 * Checks the folder helpers without a server: role rules, name decoding, short names with the role
 * order, and the host names accepted for TLS. The cases in tables and lists print their input when
 * they fail.
 */
#include "mail/imap_ordner.hpp"

#include <gtest/gtest.h>

#include "mail/imap_utf7.hpp"
#include "mail/tls_strom.hpp"

namespace kv::mail {
namespace {

// The entries also pin the order of the rules: "Gesendet/Spam" is sent because sent is tested
// before junk, and "INBOX.Archiv" has no role because inbox must be the whole name.
TEST(ImapOrdner, RolesByNameAndAttributesFirstRuleWins) {
  struct Fall {
    std::string name;
    std::vector<std::string> attribute;
    std::optional<std::string> rolle;
  };
  const Fall faelle[] = {
      {"INBOX", {}, "inbox"},
      {"Inbox", {}, "inbox"},
      {"INBOX.Archiv", {}, std::nullopt},
      {"INBOX.Sent", {}, "sent"},
      {"Mail/Sent", {}, "sent"},
      {"Sent Items", {}, std::nullopt},
      {"Sent Items", {"\\HasNoChildren", "\\Sent"}, "sent"},
      {"Entwicklung", {}, "drafts"},
      {"Entw&APw-rfe", {}, "drafts"},
      {"ENTWÜRFE", {}, "drafts"},
      {"Irgendwas", {"\\Junk"}, "junk"},
      {"Irgendwas", {"\\DELETED"}, "trash"},
      {"GELÖSCHTE Elemente", {}, "trash"},
      {"Gesendet/Spam", {}, "sent"},
      {"Archiv/Spam", {}, "junk"},
      {"Sent", {"\\Trash"}, "sent"},
      {"Korb", {}, std::nullopt},
      // As servers send them: modified UTF-7.
      {"Gel&APY-scht", {}, "trash"},
      {"INBOX.Gel&APY-schte Elemente", {}, "trash"},
      {"GEL&ANY-SCHT", {}, "trash"},
      {"Entw&APw-rfe", {}, "drafts"},
      {"Mail/Entw&APw-rfe", {}, "drafts"},
      {"&AMQ-rger", {}, std::nullopt},
      {"Gel&APY-scht&-Co", {}, "trash"},
  };
  for (const auto& f : faelle) EXPECT_EQ(imap_ordner_rolle(f.name, f.attribute), f.rolle) << f.name;
}

TEST(ImapOrdner, ModifiedUtf7DecodesAndBrokenFormsStayAsSent) {
  struct Fall {
    const char* roh;
    std::optional<std::string> gelesen;
  };
  // Among the refused runs, "&APY" lacks its "-", "&APZ-" leaves the bits 01 after U+00F6, "&2D0-"
  // is the high surrogate D83D alone, "&3gA-" the low surrogate DE00 alone, and "a&A/Y-" has "/"
  // where this alphabet uses ",".
  const Fall faelle[] = {
      {"Gel&APY-scht", "Gelöscht"},
      {"Entw&APw-rfe", "Entwürfe"},
      {"A&-B", "A&B"},
      {"&-", "&"},
      {"Plain/Name.x", "Plain/Name.x"},
      {"&ZeVnLIqe-", "日本語"},
      {"&2D3eAA-", "\xF0\x9F\x98\x80"},
      {"&AP8A,w-", "\xC3\xBF\xC3\xBF"},
      {"", ""},
      {"&APY", std::nullopt},
      {"&APZ-", std::nullopt},
      {"&2D0-", std::nullopt},
      {"&3gA-", std::nullopt},
      {"a&A/Y-", std::nullopt},
      {"Gelöscht", std::nullopt},
      {"a\tb", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(imap_utf7_lesen(f.roh), f.gelesen) << f.roh;
  EXPECT_EQ(imap_name_lesbar("&APZ-"), "&APZ-");
  EXPECT_EQ(imap_name_lesbar("Gel&APY-scht"), "Gelöscht");
}

TEST(ImapOrdner, ShortNamesAndStableRoleOrder) {
  EXPECT_EQ(ordner_kurzname("Mail/Sent"), "Sent");
  EXPECT_EQ(ordner_kurzname("INBOX.a/b.c"), "c");
  EXPECT_EQ(ordner_kurzname("Ende/"), "");
  EXPECT_EQ(ordner_kurzname("Ganz"), "Ganz");
  std::vector<MailOrdner> liste = {{"a", "", std::nullopt}, {"t1", "", "trash"}, {"s", "", "sent"},
                                   {"t2", "", "trash"},      {"i", "", "inbox"},  {"x", "", "andere"}};
  // t1 and t2 share a rank and must keep their order; x, with an unknown role, ranks with a, which
  // has none.
  std::stable_sort(liste.begin(), liste.end(), ordner_rang_vergleichen);
  std::string reihe;
  for (const auto& o : liste) reihe += o.pfad + " ";
  EXPECT_EQ(reihe, "i s t1 t2 a x ");
  EXPECT_EQ(ordner_json({}).dump(), "[]");
}

// An internationalised name passes in its xn-- form but not as raw UTF-8, and an IPv6 address
// passes only without brackets.
TEST(ImapOrdner, ServerNamesTheTlsLayerAccepts) {
  for (const char* gut : {"imap.example.org", "127.0.0.1", "::1", "localhost", "a-b_c.example.", "xn--mller-kva.de"})
    EXPECT_TRUE(tls_servername_gueltig(gut)) << gut;
  for (const char* schlecht : {"", "bad host", "a..b", ".a", "münchen.de", "a/b", "[::1]"})
    EXPECT_FALSE(tls_servername_gueltig(schlecht)) << schlecht;
  // 64 letters are one more than a DNS label may have.
  EXPECT_FALSE(tls_servername_gueltig(std::string(64, 'a') + ".de"));
}

}  // namespace
}  // namespace kv::mail
