#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace kv {
namespace {

TEST(Ascii, ChangesOnlyTheAsciiLettersWhateverTheLocale) {
  // A locale with its own case rules must not reach these helpers.
  const std::string vorher = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "tr_TR.UTF-8");
  struct {
    std::string ein, klein, gross;
  } faelle[] = {
      {"", "", ""},
      {"AZaz09", "azaz09", "AZAZ09"},
      {"@[`{", "@[`{", "@[`{"},  // the bytes next to the letter ranges
      {"Iı", "iı", "Iı"},
      {"\xC3\x84\xC3\xA4\xFF", "\xC3\x84\xC3\xA4\xFF", "\xC3\x84\xC3\xA4\xFF"},
      {std::string("a\0B", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(ascii::klein(f.ein), f.klein) << f.ein;
    EXPECT_EQ(ascii::gross(f.ein), f.gross) << f.ein;
  }
  std::setlocale(LC_ALL, vorher.c_str());
}

TEST(Ascii, ComparesWithoutCaseOnlyTheLetters) {
  struct {
    std::string_view a, b;
    bool gleich;
  } faelle[] = {
      {"Content-Type", "content-TYPE", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},
      {"ä", "ä", true},
  };
  for (const auto& f : faelle) EXPECT_EQ(ascii::gleich_ohne_fall(f.a, f.b), f.gleich) << f.a << " " << f.b;
  EXPECT_TRUE(ascii::beginnt_ohne_fall("OTPAUTH://totp/x", "otpauth://"));
  EXPECT_FALSE(ascii::beginnt_ohne_fall("otpauth:", "otpauth://"));
  EXPECT_FALSE(ascii::beginnt_ohne_fall("otpauth:/x", "otpauth://"));
}

}  // namespace
}  // namespace kv
