/*
 * Writes databases with write_database(), reads them back with read_database() and compares
 * content, settings and error kinds. The failure tests start from a valid file and change it at
 * computed offsets: patch_header_u64() renews only the header checksum, while with_header_field()
 * also renews the header's MAC with the real key. Which of the two is used decides how far the
 * reader gets before it refuses. Most failures are also run through reads_as_wrong_key(), so that
 * message wording and ErrorKind agree.
 */
#include "tresor/kdbx/database_file.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>

#include "tresor/kdbx/block_stream.hpp"
#include "tresor/kdbx/header.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor::kdbx {
namespace {

CompositeKey password_key(std::string_view pw) { return *CompositeKey::make(pw, std::nullopt); }

// The rule by which the vault tells a wrong key from other failures.
bool reads_as_wrong_key(const std::string& text) {
  // Only the searches for "key" and "hmac" ignore case; "Incorrect" is looked up in the unchanged
  // text, so "HMAC mismatch" matches and "incorrect size" does not.
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("key") != std::string::npos || lower.find("hmac") != std::string::npos ||
         text.find("Incorrect") != std::string::npos;
}

// One combination of the settings that a caller may choose before writing; RoundTrip runs once for
// each.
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
  // The sample's own settings are replaced, so that the comparisons below test the values of the
  // variant and not whatever the sample starts with.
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
  // The writer puts 4.1 into the header whatever version the settings carry, so this is a constant
  // and not compared with db.
  EXPECT_EQ(back->settings.version, (FormatVersion{4, 1}));
  EXPECT_EQ(back->settings.cipher, v.cipher);
  EXPECT_EQ(back->settings.compression, v.compression);
  EXPECT_EQ(back->settings.inner_stream, v.inner_stream);
  EXPECT_EQ(back->settings.kdf.kind, v.kdf);
  EXPECT_EQ(back->settings.public_custom_data, db.settings.public_custom_data);
  EXPECT_NE(back->settings.kdf.seed, db.settings.kdf.seed) << "every write draws a fresh seed";
}

// Four rows instead of the 36 that three ciphers, three derivations, two compressions and two
// streams would give: each value occurs at least once, though not each pairing.
INSTANTIATE_TEST_SUITE_P(Settings, RoundTrip,
                         ::testing::Values(Variant{Cipher::aes256, KdfKind::argon2id, Compression::gzip, 3},
                                           Variant{Cipher::chacha20, KdfKind::argon2d, Compression::none, 3},
                                           Variant{Cipher::twofish, KdfKind::aes, Compression::gzip, 2},
                                           Variant{Cipher::aes256, KdfKind::aes, Compression::none, 2}));

// Values larger than the pieces the writer masks and encodes, and a body
// spanning several authenticated blocks, come back as written, with the
// small protected values around them masked in document order.
TEST(DatabaseFile, LargeValuesSurviveInPiecesAndBlocks) {
  // The fixed seed gives the same text in every run. The characters run from '!' (33) to 'z' (33 +
  // 89 = 122), which includes '<' and '&', so the text also needs escaping in XML.
  std::mt19937 zufall(7);
  // One byte more than 3 MiB, so the value does not divide evenly into pieces of a power of two
  // and leaves a remainder to handle.
  std::string gross(3 * 1048576 + 1, ' ');
  for (char& c : gross) c = static_cast<char>('!' + zufall() % 90);
  for (const uint32_t stream : {2u, 3u}) {
    for (const Compression compression : {Compression::gzip, Compression::none}) {
      Database db = test::sample_database();
      db.settings.compression = compression;
      db.settings.inner_stream = stream;
      Entry& e = create_entry(db.root, now_utc());
      // The inner stream is used up in document order. Should the large value consume a wrong
      // number of stream bytes, the protected values after it come back garbled, which the
      // comparison of the whole tree notices.
      set_field(e, "A", "vorher", true);
      set_field(e, "Gross", gross, true);
      set_field(e, "Offen", std::string_view(gross).substr(0, 200000), false);
      set_field(e, "Z", "nachher", true);
      auto key = password_key("pw");
      auto bytes = write_database(db, key);
      ASSERT_TRUE(bytes) << bytes.error().message;
      auto back = read_database(*bytes, key);
      ASSERT_TRUE(back) << back.error().message;
      EXPECT_EQ(back->root, db.root) << stream << (compression == Compression::gzip ? " gzip" : " none");
    }
  }
}

TEST(DatabaseFile, EveryWriteDrawsFreshSeedsAndIvs) {
  Database db = test::sample_database();
  auto key = password_key("pw");
  auto a = write_database(db, key), b = write_database(db, key);
  ASSERT_TRUE(a && b);
  // The seeds and the IV stand in the clear in the outer header, so they can be compared without
  // deriving any keys.
  auto ha = read_outer_header(*a), hb = read_outer_header(*b);
  ASSERT_TRUE(ha && hb);
  EXPECT_NE(ha->master_seed, hb->master_seed);
  EXPECT_NE(ha->iv, hb->iv);
  EXPECT_NE(ha->kdf.seed, hb->kdf.seed);
}

TEST(DatabaseFile, WriterRefusesKdbx3UntilConverted) {
  Database db = test::sample_database();
  // Settings as a KDBX 3 file could bring them; each one set here differs from what the conversion
  // is expected to leave behind.
  db.settings.version = {3, 1};
  db.settings.kdf = test::tiny_kdf(KdfKind::aes);
  db.settings.cipher = Cipher::twofish;
  db.settings.inner_stream = 2;
  auto refused = write_database(db, password_key("pw"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::write_failed);
  // write_failed() passes its text on without a prefix, so the wording chosen by the writer alone
  // decides this check.
  EXPECT_FALSE(reads_as_wrong_key(refused.error().message));

  EXPECT_TRUE(convert_to_kdbx4(db));
  EXPECT_EQ(db.settings.version, (FormatVersion{4, 1}));
  EXPECT_EQ(db.settings.cipher, Cipher::aes256);
  EXPECT_EQ(db.settings.compression, Compression::gzip);
  EXPECT_EQ(db.settings.inner_stream, 3u);
  EXPECT_EQ(db.settings.kdf.kind, KdfKind::argon2id);
  EXPECT_EQ(db.settings.kdf.iterations, 10u);
  // The unit is bytes: 64 << 20 is 67108864, that is 64 MiB.
  EXPECT_EQ(db.settings.kdf.memory, 64ull << 20);
  EXPECT_EQ(db.settings.kdf.parallelism, 2u);
  EXPECT_EQ(db.settings.kdf.version, 0x13u);
  EXPECT_FALSE(db.settings.public_custom_data);
  // The return value tells whether anything was converted; the first call has already moved the
  // version to 4.1, so this one must leave the database alone.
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
  // A dictionary entry stores the length of its name as four little-endian bytes before the name.
  // For "M" the needle is 01 00 00 00 4D; searching for the letter alone could hit a random byte
  // of a seed. The single length byte suits names as short as these.
  std::string needle = std::string(1, static_cast<char>(name.size())) + std::string(3, '\0') + std::string(name);
  auto at = std::search(file.begin(), file.begin() + static_cast<long>(h->size), needle.begin(), needle.end());
  // Steps over the name and the four-byte length of the value. The entry must exist and hold a
  // 64-bit value, since exactly eight bytes are overwritten and the header keeps its size.
  auto pos = static_cast<std::size_t>(at - file.begin()) + needle.size() + 4;
  // Lowest byte first: 64 << 30 is 2^36 and becomes 00 00 00 00 10 00 00 00.
  for (int i = 0; i < 8; ++i) file[pos + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  // The SHA-256 of the header lies directly behind it. The MAC that follows is left as it was, so
  // a patched file passes the checksum but could not pass the MAC; a refusal as unsupported
  // therefore has to come from the limits.
  SHA256(file.data(), h->size, file.data() + h->size);
  return file;
}

TEST(DatabaseFile, HugeKdfDemandsAreRefusedBeforeDeriving) {
  auto key = password_key("pw");
  auto bytes = write_database(test::sample_database(), key);
  ASSERT_TRUE(bytes);
  // 64 << 30 bytes divided by 2^20 gives the 65536 MiB expected in the message.
  auto memory = read_database(patch_header_u64(*bytes, "M", 64ull << 30), key);
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error().kind, ErrorKind::unsupported);
  EXPECT_NE(memory.error().message.find("65536 MiB"), std::string::npos) << memory.error().message;
  auto iterations = read_database(patch_header_u64(*bytes, "I", 1ull << 40), key);
  ASSERT_FALSE(iterations);
  EXPECT_EQ(iterations.error().kind, ErrorKind::unsupported);
  EXPECT_FALSE(reads_as_wrong_key(memory.error().message));

  // AES-KDF rounds cannot be checked against the header's MAC before they
  // are done: past the limit nothing is derived.
  Database aes = test::sample_database();
  aes.settings.kdf = test::tiny_kdf(KdfKind::aes);
  auto aes_bytes = write_database(aes, key);
  ASSERT_TRUE(aes_bytes);
  // One round more than the 1073741824 that the message has to name, so the text must state the
  // limit and not the demand.
  auto rounds = read_database(patch_header_u64(*aes_bytes, "R", (1ull << 30) + 1), key);
  ASSERT_FALSE(rounds);
  EXPECT_EQ(rounds.error().kind, ErrorKind::unsupported);
  EXPECT_NE(rounds.error().message.find("1073741824"), std::string::npos) << rounds.error().message;
  EXPECT_FALSE(reads_as_wrong_key(rounds.error().message));
  ReadOptions strict;
  // The file asks for 100 rounds: a limit of 99 refuses it and a limit of 100 admits it, so the
  // limit itself is still allowed.
  strict.limits.max_aes_rounds = 99;
  EXPECT_FALSE(read_database(*aes_bytes, key, strict)) << "the limit is the caller's to set";
  strict.limits.max_aes_rounds = 100;
  EXPECT_TRUE(read_database(*aes_bytes, key, strict));
}

// Argon2's time grows with memory times iterations: a product beyond the
// bound is refused before deriving, though each factor is within its own.
TEST(DatabaseFile, ArgonMemoryTimesIterationsIsBoundedTogether) {
  auto key = password_key("pw");
  auto bytes = write_database(test::sample_database(), key);
  ASSERT_TRUE(bytes);
  struct Fall {
    std::uint64_t memory, iterations;
  };
  // In MiB times iterations these are 64 * 600 = 38400, 1024 * 17 = 17408 and 256 * 65 = 16640,
  // all above 16384.
  for (const Fall f : {Fall{64ull << 20, 600}, Fall{1ull << 30, 17}, Fall{256ull << 20, 65}}) {
    // The inner call changes the memory and renews the checksum; the outer call reads that header
    // again and changes the iterations, so both values are in place with a matching checksum.
    auto r = read_database(patch_header_u64(patch_header_u64(*bytes, "M", f.memory), "I", f.iterations), key);
    ASSERT_FALSE(r) << f.memory << " × " << f.iterations;
    EXPECT_EQ(r.error().kind, ErrorKind::unsupported);
    EXPECT_NE(r.error().message.find("16384 MiB × iterations"), std::string::npos) << r.error().message;
    EXPECT_FALSE(reads_as_wrong_key(r.error().message));
  }
  // What a person would choose passes by default.
  KdfParameters p;
  p.seed.assign(32, 1);
  // The first two products are exactly 16384 MiB, which shows that the bound is inclusive; the
  // others are 640 and 16000. Only check_kdf_limits() runs here, so no gigabyte is ever allocated.
  for (const Fall f : {Fall{1ull << 30, 16}, Fall{64ull << 20, 256}, Fall{64ull << 20, 10}, Fall{16ull << 20, 1000}}) {
    p.memory = f.memory;
    p.iterations = f.iterations;
    EXPECT_TRUE(check_kdf_limits(p, KdfLimits{})) << f.memory << " × " << f.iterations;
  }
  // The bound is the caller's to set.
  auto gelesen = read_outer_header(*bytes);
  ASSERT_TRUE(gelesen);
  // The product is in bytes times iterations, the unit of max_argon2_work, while the message
  // speaks of MiB. One below the file's own product must refuse it, the product itself must pass.
  const std::uint64_t arbeit = gelesen->kdf.memory * gelesen->kdf.iterations;
  ReadOptions strict;
  strict.limits.max_argon2_work = arbeit - 1;
  EXPECT_FALSE(read_database(*bytes, key, strict));
  strict.limits.max_argon2_work = arbeit;
  EXPECT_TRUE(read_database(*bytes, key, strict));
}

// Puts a field into a KDBX 4 header just before its end and signs the
// header again with the key, as a writer of a newer version would.
Bytes with_header_field(const Bytes& file, uint8_t id, ByteView value, const CompositeKey& key) {
  auto h = read_outer_header(file);
  // The end field takes nine bytes: one for the identifier, four for the length and four for the
  // CR LF CR LF that write_outer_header() puts there. A file whose end field has other content
  // would be cut at the wrong place.
  const std::size_t end_field = h->size - (1 + 4 + 4);
  Bytes header(file.begin(), file.begin() + static_cast<long>(end_field));
  header.push_back(id);
  append_le<uint32_t>(header, static_cast<uint32_t>(value.size()));
  append_bytes(header, value);
  // The end field goes back behind the new one, because the reader stops at it and would never see
  // a field placed after it.
  header.insert(header.end(), file.begin() + static_cast<long>(end_field), file.begin() + static_cast<long>(h->size));
  Bytes out = header;
  // Makes room first, since SHA256() writes straight into the last 32 bytes of out.
  out.resize(out.size() + 32);
  SHA256(header.data(), header.size(), out.data() + header.size());
  // Master seed and derivation parameters are unchanged, so this yields the same keys the file was
  // written with, and the blocks copied below still match their MACs.
  auto keys = detail::derive_master_keys(h->master_seed, h->kdf, key, KdfLimits{});
  // The header is authenticated under the block index UINT64_MAX, which keeps its MAC secret apart
  // from those of the data blocks counted up from zero.
  append_bytes(out, hmac_sha256(block_mac_secret(keys->mac_base, UINT64_MAX), header));
  // Leaves out the old 32-byte checksum and the old 32-byte MAC, 64 bytes in all.
  out.insert(out.end(), file.begin() + static_cast<long>(h->size + 64), file.end());
  return out;
}

TEST(DatabaseFile, UnknownHeaderFieldsAreSkippedAndLegacyOnesRefused) {
  auto key = password_key("pw");
  auto bytes = write_database(test::sample_database(), key);
  ASSERT_TRUE(bytes);
  const Bytes value = {1, 2, 3};
  // No case in read_field() handles 0x42, so the field reaches the default branch and is skipped.
  auto unknown = read_database(with_header_field(*bytes, 0x42, value, key), key);
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_EQ(unknown->meta.database_name, "Sample");
  Bytes rounds(8, 0);
  // Identifier 6 is the transform rounds field of KDBX 3. Its value has the eight bytes that
  // format expects, so it is the format version and not the size that gets it refused.
  auto legacy = read_database(with_header_field(*bytes, 6, rounds, key), key);
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error().kind, ErrorKind::corrupt);
  EXPECT_FALSE(reads_as_wrong_key(legacy.error().message)) << legacy.error().message;
}

TEST(DatabaseFile, AesKdfKeepsTheIdentifierItWasReadWith) {
  // Both identifiers lead to the same KdfKind, so the kind alone cannot tell which one to write
  // back; the parameters have to carry the identifier along.
  for (const Uuid& id : {kKdfAes, kKdfAesKdbx4}) {
    VariantDictionary dict;
    dict.set("$UUID", Bytes(id.begin(), id.end()));
    dict.set("R", uint64_t{100});
    dict.set("S", Bytes(32, 9));
    auto read = KdfParameters::from_dictionary(dict);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, KdfKind::aes);
    Database db = test::sample_database();
    db.settings.kdf = *read;
    auto bytes = write_database(db, password_key("pw"));
    ASSERT_TRUE(bytes);
    auto header = read_outer_header(*bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(*header->kdf.to_dictionary().bytes("$UUID"), Bytes(id.begin(), id.end()));
    EXPECT_TRUE(read_database(*bytes, password_key("pw")));
  }
}

TEST(DatabaseFile, MissingOrRepeatedUuidsGetFreshOnes) {
  auto key = password_key("pw");
  const Database trouble = test::uuid_trouble_database();
  auto bytes = write_database(trouble, key);
  ASSERT_TRUE(bytes);
  auto db = read_database(*bytes, key);
  ASSERT_TRUE(db) << db.error().message;
  // Groups and entries are collected separately, because a UUID shared between a group and an
  // entry is allowed to stay.
  std::set<Uuid> groups, entries;
  std::size_t group_count = 0, entry_count = 0;
  for_each_group(db->root, [&](const Group& g) {
    ++group_count;
    EXPECT_FALSE(is_nil(g.uuid)) << g.name;
    groups.insert(g.uuid);
  });
  for_each_entry(db->root, [&](const Group&, const Entry& e) {
    ++entry_count;
    EXPECT_FALSE(is_nil(e.uuid)) << e.value("Title");
    entries.insert(e.uuid);
    for (const auto& h : e.history) EXPECT_EQ(h.uuid, e.uuid) << "history follows its entry";
  });
  // A set drops duplicates, so its size equals the number of visits only if every UUID occurred
  // once.
  EXPECT_EQ(groups.size(), group_count);
  EXPECT_EQ(entries.size(), entry_count);
  // The first of each in document order keeps its UUID.
  EXPECT_EQ(db->root.groups[0].uuid, trouble.root.groups[0].uuid);
  EXPECT_EQ(db->root.groups[0].entries[0].uuid, trouble.root.groups[0].entries[0].uuid);
  EXPECT_EQ(db->root.groups[2].uuid, trouble.root.groups[2].uuid) << "groups and entries are apart";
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
  // Changes a single bit and keeps the length, so each such case tests one check and not
  // truncation.
  auto flip = [&](std::size_t pos) {
    Bytes b = *good;
    b[pos] ^= 0x40;
    return b;
  };
  auto cut = [&](std::size_t len) { return Bytes(good->begin(), good->begin() + static_cast<long>(len)); };
  Bytes v5 = *good;
  // Two signatures take bytes 0 to 7 and the version follows with its low byte first: the minor
  // number in bytes 8 and 9, the major number in bytes 10 and 11.
  v5[10] = 5;
  Bytes kdb1 = *good;
  // Byte 4 is the lowest byte of the second signature, in which KeePass 1 and KeePass 2 files
  // differ.
  kdb1[4] = 0x65;
  // Offsets follow the writer's layout. The master seed starts at 12 + 21 + 9 + 5 = 47, so 50 and
  // 60 both fall into it. Behind the header come 32 bytes of checksum and 32 of MAC, then the
  // first block with its own 32-byte MAC, four bytes of length and the data: 33 is in the length
  // and 50 in the data.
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
    // The key is the right one in each case, so an answer of wrong_key would blame the user for a
    // damaged file.
    auto r = read_database(c.file, key);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what << ": " << r.error().message;
    EXPECT_FALSE(reads_as_wrong_key(r.error().message)) << c.what << ": " << r.error().message;
  }
}

}  // namespace
}  // namespace kv::tresor::kdbx
