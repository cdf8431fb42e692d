/*
 * Checks header decoding, the search order and the two JSON writers against each other, and also
 * how imap_uid_lesen reads the keys that the rows carry.
 */
#include "mail/nachrichten_kopf.hpp"

#include <gtest/gtest.h>

#include "mail/imap_nachricht_aendern.hpp"

namespace kv::mail {
namespace {

// The blank between two adjacent encoded words disappears, while a folded line leaves one blank.
// "=?kaputt" does reach GMime, because it contains "=?", and still has to come back unchanged.
TEST(NachrichtenKopf, HeaderValuesAreDecodedOrKept) {
  const std::pair<std::string, std::string> faelle[] = {
      {"=?UTF-8?B?SsO8cmcgQsO2aG0=?=", "Jürg Böhm"},
      {"=?ISO-8859-1?Q?M=FCller?=", "Müller"},
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
      {"Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n und mehr", "Re: Grüße und mehr"},
      {"Schon Text: Grüße", "Schon Text: Grüße"},
      {"=?kaputt", "=?kaputt"},
      {"", ""},
  };
  for (const auto& [roh, erwartet] : faelle) EXPECT_EQ(kopfwert_dekodieren(roh), erwartet) << roh;
}

TEST(NachrichtenKopf, SearchOrderIsByNumberHighestFirstAndStable) {
  std::vector<NachrichtKopf> liste;
  // "10" and "+10" are the same number and keep their input order. "abc", "4294967296" (one above
  // the 32-bit range) and "-1" all count as 0 and end up last, also in input order.
  for (const char* k : {"9", "abc", "10", "2", "+10", "4294967296", "-1"}) liste.push_back({k, k, "", "", false});
  nach_kennung_sortieren(liste);
  std::vector<std::string> reihe;
  for (const auto& k : liste) reihe.push_back(k.kennung);
  EXPECT_EQ(reihe, (std::vector<std::string>{"10", "+10", "9", "2", "abc", "4294967296", "-1"}));
}

TEST(NachrichtenKopf, JsonKeepsKeyOrderAndEscapes) {
  EXPECT_EQ(nachrichtenliste_json({}).dump(), "[]");
  EXPECT_EQ(nachrichtenliste_json({{"7", "\"A\" \\", "x\ny", "", true}}).dump(),
            R"([{"kennung":"7","von":"\"A\" \\","betreff":"x\ny","datum":"","gelesen":true}])");
  // The text the command answers with is that array written out.
  const std::vector<NachrichtKopf> zeilen{{"7", "\"A\" \\", "x\ny\t\x01", "", true},
                                          {"AAMk-1", "Jürgen Müller", "Grüße 😀", "Mon, 7 Dec 2026", false}};
  // Compares byte for byte, so the direct writer has to escape quotes, backslashes, tabs and
  // control characters just as dump does, and leave umlauts and emoji as they are.
  for (const auto& liste : {std::vector<NachrichtKopf>{}, zeilen})
    EXPECT_EQ(nachrichtenliste_text(liste), nachrichtenliste_json(liste).dump());
}

// A plus sign and leading zeros are accepted, so "+42" and "0042" mean UID 42. Blanks, fractions
// and values beyond 32 bits are refused instead of being cut to fit.
TEST(NachrichtenKopf, UidKeysAreUnsigned32BitDecimals) {
  const std::pair<std::string, std::optional<std::uint32_t>> faelle[] = {
      {"42", 42}, {"+42", 42}, {"0042", 42}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {"abc", std::nullopt}, {" 1", std::nullopt},
      {"1.0", std::nullopt}};
  for (const auto& [text, erwartet] : faelle) EXPECT_EQ(imap_uid_lesen(text), erwartet) << text;
}

}  // namespace
}  // namespace kv::mail
