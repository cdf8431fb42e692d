#include "tresor/kdbx/database_file.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor::kdbx {
namespace {

CompositeKey password_key(std::string_view pw) { return *CompositeKey::make(pw, std::nullopt); }

// The rule by which the vault tells a wrong key from other failures.
bool reads_as_wrong_key(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("key") != std::string::npos || lower.find("hmac") != std::string::npos ||
         text.find("Incorrect") != std::string::npos;
}

struct Variant {
  Cipher cipher;
  KdfKind kdf;
  Compression compression;
  uint32_t inner_stream;
};

class RoundTrip : public ::testing::TestWithParam<Variant> {};

TEST_P(RoundTrip, EverythingSurvivesWriteAndRead) {
  auto v = GetParam();
  Database db = test::sample_database();
  db.settings.cipher = v.cipher;
  db.settings.kdf = test::tiny_kdf(v.kdf);
  db.settings.compression = v.compression;
  db.settings.inner_stream = v.inner_stream;
  auto key = password_key("pw");

  auto bytes = write_database(db, key);
  ASSERT_TRUE(bytes) << bytes.error().message;
  auto back = read_database(*bytes, key);
  ASSERT_TRUE(back) << back.error().message;

  EXPECT_EQ(back->meta, db.meta);
  EXPECT_EQ(back->root, db.root);
  EXPECT_EQ(back->deleted_objects, db.deleted_objects);
  EXPECT_EQ(back->unknown_root, db.unknown_root);
  EXPECT_EQ(back->settings.version, (FormatVersion{4, 1}));
  EXPECT_EQ(back->settings.cipher, v.cipher);
  EXPECT_EQ(back->settings.compression, v.compression);
  EXPECT_EQ(back->settings.inner_stream, v.inner_stream);
  EXPECT_EQ(back->settings.kdf.kind, v.kdf);
  EXPECT_EQ(back->settings.public_custom_data, db.settings.public_custom_data);
  EXPECT_NE(back->settings.kdf.seed, db.settings.kdf.seed) << "every write draws a fresh seed";
}

INSTANTIATE_TEST_SUITE_P(Settings, RoundTrip,
                         ::testing::Values(Variant{Cipher::aes256, KdfKind::argon2id, Compression::gzip, 3},
                                           Variant{Cipher::chacha20, KdfKind::argon2d, Compression::none, 3},
                                           Variant{Cipher::twofish, KdfKind::aes, Compression::gzip, 2},
                                           Variant{Cipher::aes256, KdfKind::aes, Compression::none, 2}));

TEST(DatabaseFile, EveryWriteDrawsFreshSeedsAndIvs) {
  Database db = test::sample_database();
  auto key = password_key("pw");
  auto a = write_database(db, key), b = write_database(db, key);
  ASSERT_TRUE(a && b);
  auto ha = read_outer_header(*a), hb = read_outer_header(*b);
  ASSERT_TRUE(ha && hb);
  EXPECT_NE(ha->master_seed, hb->master_seed);
  EXPECT_NE(ha->iv, hb->iv);
  EXPECT_NE(ha->kdf.seed, hb->kdf.seed);
}

TEST(DatabaseFile, WriterRefusesKdbx3UntilConverted) {
  Database db = test::sample_database();
  db.settings.version = {3, 1};
  db.settings.kdf = test::tiny_kdf(KdfKind::aes);
  db.settings.cipher = Cipher::twofish;
  db.settings.inner_stream = 2;
  auto refused = write_database(db, password_key("pw"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::write_failed);
  EXPECT_FALSE(reads_as_wrong_key(refused.error().message));

  EXPECT_TRUE(convert_to_kdbx4(db));
  EXPECT_EQ(db.settings.version, (FormatVersion{4, 1}));
  EXPECT_EQ(db.settings.cipher, Cipher::aes256);
  EXPECT_EQ(db.settings.compression, Compression::gzip);
  EXPECT_EQ(db.settings.inner_stream, 3u);
  EXPECT_EQ(db.settings.kdf.kind, KdfKind::argon2id);
  EXPECT_EQ(db.settings.kdf.iterations, 10u);
  EXPECT_EQ(db.settings.kdf.memory, 64ull << 20);
  EXPECT_EQ(db.settings.kdf.parallelism, 2u);
  EXPECT_EQ(db.settings.kdf.version, 0x13u);
  EXPECT_FALSE(db.settings.public_custom_data);
  EXPECT_FALSE(convert_to_kdbx4(db)) << "a KDBX 4 database keeps its settings";
}

TEST(DatabaseFile, WrongPasswordIsAWrongKey) {
  auto bytes = write_database(test::sample_database(), password_key("right"));
  ASSERT_TRUE(bytes);
  auto r = read_database(*bytes, password_key("wrong"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::wrong_key);
  EXPECT_TRUE(reads_as_wrong_key(r.error().message));
}

// Rewrites one header field of a KDBX 4 file and fixes the header checksum,
// as an attacker who controls the file could.
Bytes patch_header_u64(Bytes file, std::string_view name, uint64_t value) {
  auto h = read_outer_header(file);
  std::string needle = std::string(1, static_cast<char>(name.size())) + std::string(3, '\0') + std::string(name);
  auto at = std::search(file.begin(), file.begin() + static_cast<long>(h->size), needle.begin(), needle.end());
  auto pos = static_cast<std::size_t>(at - file.begin()) + needle.size() + 4;
  for (int i = 0; i < 8; ++i) file[pos + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  SHA256(file.data(), h->size, file.data() + h->size);
  return file;
}

TEST(DatabaseFile, HugeKdfDemandsAreRefusedBeforeDeriving) {
  auto key = password_key("pw");
  auto bytes = write_database(test::sample_database(), key);
  ASSERT_TRUE(bytes);
  auto memory = read_database(patch_header_u64(*bytes, "M", 64ull << 30), key);
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error().kind, ErrorKind::unsupported);
  EXPECT_NE(memory.error().message.find("65536 MiB"), std::string::npos) << memory.error().message;
  auto iterations = read_database(patch_header_u64(*bytes, "I", 1ull << 40), key);
  ASSERT_FALSE(iterations);
  EXPECT_EQ(iterations.error().kind, ErrorKind::unsupported);
  EXPECT_FALSE(reads_as_wrong_key(memory.error().message));
}

TEST(DatabaseFile, DamageIsNeverMistakenForAWrongKey) {
  auto key = password_key("pw");
  auto good = write_database(test::sample_database(), key);
  ASSERT_TRUE(good);
  auto h = read_outer_header(*good);
  struct Case {
    const char* what;
    Bytes file;
    ErrorKind kind;
  };
  auto flip = [&](std::size_t pos) {
    Bytes b = *good;
    b[pos] ^= 0x40;
    return b;
  };
  auto cut = [&](std::size_t len) { return Bytes(good->begin(), good->begin() + static_cast<long>(len)); };
  Bytes v5 = *good;
  v5[10] = 5;
  Bytes kdb1 = *good;
  kdb1[4] = 0x65;
  std::vector<Case> cases = {
      {"empty", {}, ErrorKind::corrupt},
      {"not a database", Bytes(100, 'x'), ErrorKind::unsupported},
      {"KeePass 1", kdb1, ErrorKind::unsupported},
      {"version 5", v5, ErrorKind::unsupported},
      {"master seed", flip(50), ErrorKind::corrupt},
      {"header checksum", flip(h->size + 3), ErrorKind::corrupt},
      {"block content", flip(h->size + 64 + 40 + 10), ErrorKind::corrupt},
      {"block length", flip(h->size + 64 + 33), ErrorKind::corrupt},
      {"cut in header", cut(60), ErrorKind::corrupt},
      {"cut after header", cut(h->size + 10), ErrorKind::corrupt},
      {"cut in blocks", cut(good->size() - 50), ErrorKind::corrupt},
  };
  for (const auto& c : cases) {
    auto r = read_database(c.file, key);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what << ": " << r.error().message;
    EXPECT_FALSE(reads_as_wrong_key(r.error().message)) << c.what << ": " << r.error().message;
  }
}

}  // namespace
}  // namespace kv::tresor::kdbx
