/*
 * Runs the update helpers on literal texts, with no server or installer involved. The version,
 * checksum and date tests compare results with expected values, while the Minisign test mostly
 * checks that malformed input is turned away. Tables of cases print their input on failure, which
 * tells the rows apart.
 */
#include <gtest/gtest.h>

#include "update/minisign.hpp"
#include "update/update.hpp"

namespace {

using kv::update::niedriger;
using kv::update::version_lesen;

// Equal to the minimum is not below it. "0.50.70-rc1" counts as 0.50.70 and is mandatory; "1.x.5"
// reads as 1.0.5.
TEST(Versionen, MandatoryWhenTheRunningVersionIsBelowTheMinimum) {
  const auto laufend = version_lesen("0.50.69");
  struct {
    const char* mindest;
    bool pflicht;
  } faelle[] = {{"0.50.69", false}, {"0.50.70-rc1", true}, {" vv0.51 ", true}, {"V9", false},
                {"1.x.5", true},    {"0.50", false},       {"", false},          {"0.50.69.9", false}};
  for (const auto& f : faelle) EXPECT_EQ(niedriger(laufend, version_lesen(f.mindest)), f.pflicht) << f.mindest;
  // Twenty nines exceed the 64-bit range, so the first part falls to 0.
  EXPECT_EQ(version_lesen("99999999999999999999.0"), (kv::update::Version{0, 0, 0}));
}

// The rows cover lowering of upper-case digits, the first of two matches, and passing over a bad
// sum to a good one.
TEST(Versionen, ChecksumListLookup) {
  const std::string a(64, 'a'), b(64, 'b'), gross(64, 'C');
  const std::string paket = "Korvane-Download_0.51.0_amd64.deb";
  struct {
    std::string liste;
    std::optional<std::string> summe;
  } faelle[] = {
      {gross + "  " + paket + "\n", std::string(64, 'c')},
      {a + " *" + paket + "\n", std::nullopt},
      {a + "  " + paket + "\r\n" + b + "  " + paket + "\n", a},
      {std::string(64, 'g') + "  " + paket + "\n" + b + " " + paket + " extra\n", b},
      {std::string(63, 'a') + "  " + paket + "\n", std::nullopt},
      {a + "  other.deb\n", std::nullopt},
  };
  for (const auto& f : faelle) {
    auto r = kv::update::pruefsummen_lesen(f.liste, paket);
    if (f.summe)
      EXPECT_EQ(r.value_or("?"), *f.summe) << f.liste;
    else
      EXPECT_EQ(r.error().text, "Prüfsumme für das Paket fehlt auf dem Server.") << f.liste;
  }
}

// The hour loses its leading zero (09 becomes 9), .250 its trailing one, and Z is written as an
// offset.
TEST(Versionen, InstallerReasonAndReleaseDate) {
  EXPECT_EQ(kv::update::letzte_fehlerzeile("E: eins\n  E: zwei  \n \n"), "E: zwei");
  EXPECT_EQ(kv::update::letzte_fehlerzeile(" \n"), std::nullopt);
  EXPECT_EQ(kv::update::datum_text("2025-03-01T09:30:00Z"), "2025-03-01 9:30:00.0 +00:00:00");
  EXPECT_EQ(kv::update::datum_text("2025-03-01T19:05:07.250+02:00"), "2025-03-01 19:05:07.25 +02:00:00");
  EXPECT_EQ(kv::update::datum_text("gestern"), std::nullopt);
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefused) {
  EXPECT_FALSE(kv::update::schluessel_lesen(""));
  EXPECT_FALSE(kv::update::schluessel_lesen("untrusted comment: x\nRWQ=\n"));
  EXPECT_FALSE(kv::update::signatur_lesen("dW50cnVzdGVkIGNvbW1lbnQ6IHgK"));
  // Three characters without padding don't fill a base64 group of four.
  EXPECT_FALSE(kv::update::base64_lesen("abc"));
  EXPECT_EQ(kv::update::base64_lesen("YWJj").value_or(""), "abc");
}

}  // namespace
