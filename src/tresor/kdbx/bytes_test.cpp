#include "tresor/kdbx/bytes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kv::tresor::kdbx {
namespace {

// A text handed over by move leaves nothing readable behind, neither a short
// one in the string's inline buffer nor a long one on the heap.
TEST(SecretString, TakingAStringOverWipesTheMovedFromString) {
  for (std::string geheim : {std::string("kurz"), std::string(40, 'g')}) {
    std::string quelle = geheim;
    const char* puffer = quelle.data();
    const std::size_t kurz = quelle.capacity() == 15 ? geheim.size() : 0;  // inline: still our buffer
    SecretString s(std::move(quelle));
    EXPECT_EQ(s.view(), geheim);
    EXPECT_TRUE(quelle.empty());
    if (kurz > 0) {
      EXPECT_EQ(puffer, quelle.data());
      EXPECT_NE(std::string(puffer, kurz), geheim);
    }
  }
}

// Moving a secret takes a long text's buffer over instead of copying it, and a
// short one copied out of the inline buffer leaves that buffer wiped; both for
// construction and for assignment onto a secret that held a long text.
TEST(SecretString, AMoveTakesTheBufferOverAndLeavesNothingBehind) {
  for (std::string geheim : {std::string("kurz"), std::string(40, 'g')}) {
    for (bool zuweisen : {false, true}) {
      SecretString quelle{std::string_view(geheim)};
      const char* puffer = quelle.view().data();
      const bool lang = geheim.size() > 15;
      std::optional<SecretString> ziel;
      if (zuweisen) {
        ziel.emplace(std::string(64, 'z'));
        *ziel = std::move(quelle);
      } else {
        ziel.emplace(std::move(quelle));
      }
      EXPECT_EQ(ziel->view(), geheim);
      EXPECT_TRUE(quelle.empty());
      if (lang) {
        EXPECT_EQ(ziel->view().data(), puffer);
        EXPECT_NE(quelle.view().data(), puffer);
      } else {
        EXPECT_EQ(quelle.view().data(), puffer);
        EXPECT_NE(std::string(puffer, geheim.size()), geheim);
      }
    }
  }
}

}  // namespace
}  // namespace kv::tresor::kdbx
