/*
 * Checks that wiping reaches the whole buffer of a string, in use or not, alone and inside nested
 * JSON.
 */
#include "util/wischen.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kv {
namespace {

// Reads up to capacity(), not size(), so remains behind the end of the text are seen as well.
bool puffer_leer(const std::string& s) { return std::all_of(s.data(), s.data() + s.capacity(), [](char c) { return c == 0; }); }

TEST(Wischen, TheWholeBufferIsZeroedAlsoBeyondTheTextInUse) {
  std::string s(100, 'g');
  s.resize(3);  // an earlier, longer secret still in the buffer
  text_wischen(s);
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(puffer_leer(s));
}

TEST(Wischen, EveryStringOfAJsonValueAtAnyDepth) {
  nlohmann::json j = nlohmann::json::parse(R"({"a":"geheim1234567890123456789","b":[1,{"c":"tokentokentokentokentoken"}]})");
  nlohmann::json* tief = &j["tief"];
  // Each [] turns a null into an object, giving 10000 nested levels.
  for (int i = 0; i < 10000; ++i) tief = &(*tief)["x"];
  *tief = "abcdefghijklmnopqrstuvwxyz";
  json_wischen(j);
  EXPECT_TRUE(puffer_leer(j["a"].get_ref<const std::string&>()));
  EXPECT_TRUE(puffer_leer(j["b"][1]["c"].get_ref<const std::string&>()));
  EXPECT_EQ(j["b"][0], 1);
  EXPECT_TRUE(puffer_leer(tief->get_ref<const std::string&>()));
}

}  // namespace
}  // namespace kv
