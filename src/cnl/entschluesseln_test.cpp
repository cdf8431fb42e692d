/*
 * Checks the key search, the decryption and the form check for DLC containers. The decryption
 * tests share one fixed key, cipher text and plain text, and derive their variants from these by
 * cutting, replacing or inserting characters. Changing one of the three constants means making the
 * others anew.
 */
#include "cnl/entschluesseln.hpp"

#include <gtest/gtest.h>

namespace kv::cnl {
namespace {

constexpr std::string_view SCHLUESSEL = "00112233445566778899aabbccddeeff";
// "https://a.example/1\nhttps://a.example/1\nftp://x\nHTTP://B.example/\n
// https://b.example/2\n" and NULs to 96 bytes, made with
// openssl enc -aes-128-cbc -nopad -K <key> -iv <key> -base64 -A.
constexpr std::string_view CRYPTED =
    "60oo97gIN1uGV0qakeXzymIr+yWjYFK6VIp04bjNGHnE9dT7Mz26xblXBlMbDbrk083wZTIwPuTK3LarJj5k0ZQqwyHUaOPW8mKTiB5zpSkX"
    "GN0tgK2beptrG21rz3J8";
// These are 86 bytes; the 10 NULs that fill them up to 96 are expected to be cut off again.
constexpr std::string_view KLARTEXT = "https://a.example/1\nhttps://a.example/1\nftp://x\nHTTP://B.example/\nhttps://b.example/2\n";

TEST(CnlEntschluesseln, TheKeyIsTheFirstRunOfExactly32HexDigits) {
  const std::string k(SCHLUESSEL);
  struct Fall {
    std::string jk;
    bool gefunden;
  };
  // The rejected cases have runs of 31 or 33 digits or none at all. In "g" + 31 digits + "g" the
  // letters bound the run, as "g" is no hex digit.
  const Fall faelle[] = {
      {"function f(){ return '" + k + "'; }", true},
      {k, true},
      {"0" + k + " '" + k + "'", true},  // 33 digits first, then the key
      {k.substr(0, 31), false},
      {k + "A", false},
      {"g" + k.substr(0, 31) + "g", false},
      {"", false},
  };
  for (const auto& f : faelle) {
    auto s = schluessel_finden(f.jk);
    ASSERT_EQ(s.has_value(), f.gefunden) << f.jk;
    if (s) {
      // The first and last byte show that the run was read from its start to its end.
      EXPECT_EQ((*s)[0], 0x00) << f.jk;
      EXPECT_EQ((*s)[15], 0xff) << f.jk;
    }
  }
  auto gross = schluessel_finden("X00112233445566778899AABBCCDDEEFFX");
  ASSERT_TRUE(gross);
  // Capital digits count as well: byte 10 comes from the digits "AA" at positions 20 and 21 of the
  // run.
  EXPECT_EQ((*gross)[10], 0xaa);
}

TEST(CnlEntschluesseln, LinkListsDecryptWithTheKeyAsIvAndTheirBlanksAsPlusSigns) {
  const std::string jk = "function f(){ return '" + std::string(SCHLUESSEL) + "'; }";
  EXPECT_EQ(links_entschluesseln(jk, CRYPTED), KLARTEXT);
  // Imitates form decoding, which turns an unescaped "+" into a blank.
  std::string mit_blanks(CRYPTED);
  for (auto& c : mit_blanks)
    if (c == '+') c = ' ';
  // White space before, within and after the text must not matter, including U+2028 at the end.
  EXPECT_EQ(links_entschluesseln(jk, "\n" + mit_blanks.substr(0, 20) + "\r\n\t" + mit_blanks.substr(20) + "\xE2\x80\xA8"),
            KLARTEXT);

  // In turn: nothing, 18 bytes instead of whole blocks, a surplus "=", a group with one character
  // and three "=", 3 bytes, a length that is no multiple of four, and a character outside the
  // alphabet.
  for (std::string kaputt : {std::string(), std::string(CRYPTED.substr(0, 24)), std::string(CRYPTED) + "=",
                             std::string(CRYPTED.substr(0, 21)) + "===", std::string("QUJD"), std::string(CRYPTED.substr(1)),
                             std::string(CRYPTED).replace(10, 1, "%")})
    EXPECT_FALSE(links_entschluesseln(jk, kaputt)) << kaputt;
  // The additional digit makes a run of 33, so no key is found although the cipher text is intact.
  EXPECT_FALSE(links_entschluesseln("0" + std::string(SCHLUESSEL), CRYPTED));
}

TEST(CnlEntschluesseln, DlcTextLosesAllWhiteSpaceAndKeepsOnlyTheBase64Alphabet) {
  // The first text has exactly 16 characters left without its blank. The third has 15, and the
  // last two are long enough but contain a foreign character.
  const std::pair<std::string, std::optional<std::string>> faelle[] = {
      {"ABCDEFGH ijklmnop", "ABCDEFGHijklmnop"},
      {"ABCD+/==\n\t abcd\xC2\xA0" "0123", "ABCD+/==abcd0123"},
      {"ABCDEFGHijklmno", std::nullopt},
      {"ABCDEFGHijklmnop-", std::nullopt},
      {"ABCDEFGHijklmnop\xC3\xA4", std::nullopt},
  };
  for (const auto& [crypted, soll] : faelle) EXPECT_EQ(dlc_text(crypted), soll) << crypted;
}

}  // namespace
}  // namespace kv::cnl
