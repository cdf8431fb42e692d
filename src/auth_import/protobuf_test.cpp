/*
 * Runs the field reader over small hand-written messages. A table checks only how many fields come
 * back or that the message is refused; a last message with three fields then checks numbers,
 * values and slices.
 */
#include "auth_import/protobuf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kv::auth_import {
namespace {

// The span points into `s`, so the string has to live as long as the fields read from it.
std::span<const std::uint8_t> als_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ProtobufFelder, WireTypesAndBounds) {
  // Literals such as "\x03" "abc" are split because a hex escape would otherwise take in the
  // letters a, b and c as further digits.
  struct Fall {
    std::string puffer;
    // Minus one keeps a refused message apart from a valid one with no fields, such as the empty
    // buffer.
    int felder;  // -1: invalid
  } faelle[] = {
      {"", 0},
      {std::string("\x08\x96\x01", 3), 1},                         // field 1 varint 150
      {std::string("\x12\x03" "abc", 5), 1},                      // field 2, three bytes
      {std::string("\x12\x04" "abc", 5), -1},                     // run past the end
      {std::string("\x09" "12345678" "\x10\x01", 11), 1},         // wire type 1 skipped
      {std::string("\x0d" "123", 4), -1},                         // wire type 5 past the end
      {std::string("\x0d" "1234", 5), 0},
      {std::string("\x0b", 1), -1},                               // wire type 3
      {std::string("\x0c", 1), -1},                               // 4
      {std::string("\x0e", 1), -1},                               // 6
      {std::string("\x0f", 1), -1},                               // 7
      {std::string("\x08") + std::string(9, '\xff') + "\x01", 1},  // 10-byte varint
      {std::string("\x08") + std::string(10, '\xff') + "\x01", -1},
      {std::string("\x08\x80", 2), -1},                           // varint cut off
      {std::string("\x12\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11), -1},  // huge length
  };
  for (const auto& f : faelle) {
    auto r = protobuf_felder_lesen(als_bytes(f.puffer));
    EXPECT_EQ(r ? static_cast<int>(r->size()) : -1, f.felder) << ::testing::PrintToString(f.puffer);
  }
  // Ten bytes: field 1 with 150, field 2 with "abc", field 3 with 5.
  const std::string s("\x08\x96\x01\x12\x03" "abc\x18\x05", 10);
  auto r = protobuf_felder_lesen(als_bytes(s));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].nummer, 1u);
  EXPECT_EQ((*r)[0].wert, 150u);
  EXPECT_EQ((*r)[1].art, 2);
  EXPECT_EQ(std::string((*r)[1].bytes.begin(), (*r)[1].bytes.end()), "abc");
  EXPECT_EQ((*r)[2].nummer, 3u);
}

}  // namespace
}  // namespace kv::auth_import
