/*
 * Checks that key_file_key() reduces each accepted form of a key file to the same 32 bytes, and
 * that CompositeKey::make() keeps password and key file apart. One fixed key from key32() is
 * encoded in several ways, read back through file_key() and compared as plain Bytes. Where a
 * failure is expected, key_file_key() is called directly, because file_key() itself expects
 * success.
 */
#include "tresor/kdbx/composite_key.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "tresor/kdbx/codec.hpp"

namespace kv::tresor::kdbx {
namespace {

// The bytes run 1, 8, 15 up to 31 * 7 + 1 = 218, so none wraps at 256 and all differ: a swapped or
// lost byte shows.
Bytes key32() {
  Bytes k(32);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(i * 7 + 1);
  return k;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A failed read is recorded without ending the test; the empty result then also fails a comparison
// with 32 bytes.
Bytes file_key(const Bytes& contents) {
  auto k = key_file_key(contents);
  EXPECT_TRUE(k) << k.error().message;
  return k ? Bytes(k->begin(), k->end()) : Bytes{};
}

TEST(KeyFile, EveryFormOfTheSameKeyGivesTheSameKey) {
  const Bytes raw = key32();
  const std::string hex = hex_encode_upper(raw);
  const std::string v1 = "<?xml version=\"1.0\"?>\n<KeyFile><Meta><Version>1.00</Version></Meta><Key><Data>" +
                         base64_encode(raw) + "</Data></Key></KeyFile>";
  struct Case {
    const char* form;
    Bytes contents;
  } cases[] = {
      {"32 raw bytes", raw},
      {"64 hex digits", text(hex)},
      {"64 lower-case hex digits", text([&] { std::string s = hex; for (auto& c : s) c = static_cast<char>(std::tolower(c)); return s; }())},
      {"XML 1.0", text(v1)},
      {"XML 2.0", text(key_file_v2_text(raw))},
  };
  for (const auto& c : cases) EXPECT_EQ(file_key(c.contents), raw) << c.form;
}

TEST(KeyFile, OtherFilesAreHashedWhole) {
  // 64 characters long, but G is no hexadecimal digit, so length alone must not select the
  // hexadecimal form.
  Bytes almost_hex = text(std::string(63, 'A') + "G");
  Bytes other = text("any file at all");
  EXPECT_EQ(file_key(almost_hex).size(), 32u);
  // The two files differ only in their last character, so equal results would mean that the end of
  // the file is ignored.
  EXPECT_NE(file_key(almost_hex), file_key(text(std::string(63, 'A') + "H")));
  EXPECT_EQ(file_key(other).size(), 32u);
  EXPECT_EQ(file_key(text("<not a key file/>")).size(), 32u) << "XML of another kind is just a file";
}

TEST(KeyFile, Version2HashCheckFailureIsAWrongKey) {
  std::string t = key_file_v2_text(key32());
  // Six is the length of Hash=" itself, so pos is the first digit of the hash. The replacement is
  // again a digit, which leaves the file well formed and only the hash value wrong.
  auto pos = t.find("Hash=\"") + 6;
  t[pos] = t[pos] == '0' ? '1' : '0';
  auto k = key_file_key(text(t));
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().kind, ErrorKind::wrong_key);
}

TEST(KeyFile, Version2TextHasTheDocumentedLayout) {
  std::string t = key_file_v2_text(key32());
  std::vector<std::string> lines;
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(t.back(), '\n');
  EXPECT_EQ(t.find('\r'), std::string::npos);
  // Counted from zero, these lines hold the key data: 12 spaces of indent, then 32 hexadecimal
  // digits in four groups of eight with three spaces between, 35 characters.
  for (int i : {7, 8}) {
    EXPECT_EQ(lines[static_cast<std::size_t>(i)].substr(0, 12), std::string(12, ' '));
    EXPECT_EQ(lines[static_cast<std::size_t>(i)].size(), 12u + 35u);
  }
}

TEST(CompositeKey, PartsAreIndependent) {
  Bytes kf = key32();
  auto pw = CompositeKey::make("pw", std::nullopt);
  auto file = CompositeKey::make(std::nullopt, ByteView(kf));
  auto both = CompositeKey::make("pw", ByteView(kf));
  auto empty_pw = CompositeKey::make("", ByteView(kf));
  ASSERT_TRUE(pw && file && both && empty_pw);
  EXPECT_NE(Bytes(pw->raw().begin(), pw->raw().end()), Bytes(both->raw().begin(), both->raw().end()));
  EXPECT_NE(Bytes(file->raw().begin(), file->raw().end()), Bytes(both->raw().begin(), both->raw().end()));
  EXPECT_NE(Bytes(file->raw().begin(), file->raw().end()), Bytes(empty_pw->raw().begin(), empty_pw->raw().end()))
      << "an empty password is still a password part";
}

}  // namespace
}  // namespace kv::tresor::kdbx
