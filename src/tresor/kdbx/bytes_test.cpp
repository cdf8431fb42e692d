#include "tresor/kdbx/bytes.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kv::tresor::kdbx
