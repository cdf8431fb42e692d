/*
 * Runs the shared tables of addresses through the parser and compares serialisation, origin and
 * effective port, naming the failing input.
 */
#include "util/url.hpp"

#include <gtest/gtest.h>

#include "util/url_faelle_test.hpp"

namespace kv::url {
namespace {

TEST(Url, ParsesAndNormalisesLikeTheUrlStandard) {
  for (const auto& f : faelle::SERIALISIERUNG) {
    auto u = parsen(f.eingabe);
    if (!f.text) {
      EXPECT_FALSE(u) << f.eingabe;
      continue;
    }
    // ASSERT, not EXPECT: the next line reads through the optional, so an empty one must end the
    // test here.
    ASSERT_TRUE(u) << f.eingabe;
    EXPECT_EQ(u->text(), f.text) << f.eingabe;
  }
}

TEST(Url, SerialisesTheOriginAndKnowsTheEffectivePort) {
  for (const auto& f : faelle::URSPRUNG) {
    auto u = parsen(f.eingabe);
    ASSERT_TRUE(u) << f.eingabe;
    EXPECT_EQ(ursprung(*u), f.ursprung) << f.eingabe;
    const auto port = wirksamer_port(*u);
    EXPECT_EQ(port ? int(*port) : -1, f.port) << f.eingabe;
  }
}

}  // namespace
}  // namespace kv::url
