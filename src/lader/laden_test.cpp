/*
 * Hashes a three-byte file and compares digests, covering the exact spelling of the algorithm name
 * and the rules for equality.
 */
#include "lader/laden.hpp"

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::lader {
namespace {

TEST(Laden, ChecksumsCompareWithoutCaseOnly) {
  kv::testing::TempOrdner o;
  ASSERT_TRUE(datei::atomar_schreiben(o.pfad() / "f", "abc"));
  // Upper-case "SHA512" is not the name looked for, so the result is the SHA-256 digest of "abc".
  auto sha256 = pruefsumme_bilden(o.pfad() / "f", "SHA512", [](std::uint64_t) {});
  EXPECT_EQ(*sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(pruefsumme_bilden(o.pfad() / "f", "sha512", [](std::uint64_t) {})->size(), 128u);
  EXPECT_TRUE(pruefsumme_gleich(*sha256, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(pruefsumme_gleich(*sha256, *sha256 + " "));
  EXPECT_FALSE(pruefsumme_gleich("", ""));
}

}  // namespace
}  // namespace kv::lader
