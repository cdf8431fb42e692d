// The payload stages that take their input piece by piece give the bytes the
// one-buffer forms give for the whole input, however it is cut.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tresor/kdbx/block_stream.hpp"
#include "tresor/kdbx/cipher.hpp"
#include "tresor/kdbx/gzip.hpp"

namespace kv::tresor::kdbx {
namespace {

// Appends whatever a stage passes on, so the result does not depend on how the stage cuts its own
// output.
struct SinkGather final : ByteSink {
  Bytes out;
  void write(ByteView data) override { append_bytes(out, data); }
};

// Text that compresses like a vault body, with stretches of noise.
Bytes sink_payload(std::size_t size) {
  // Seeding with the size gives the same bytes for a size on each run, so a failure can be
  // repeated.
  std::mt19937 random(static_cast<unsigned>(size));
  Bytes b;
  b.reserve(size);
  const std::string_view words[] = {"<Entry>", "<Value Protected=\"True\">", "</String>", "Title", "x"};
  // About one round in four adds up to 40 noise bytes, the others a word. Both inner loops stop at
  // the size, cutting a word short if need be, so the result has exactly the requested length.
  while (b.size() < size) {
    if (random() % 4 == 0) {
      for (int i = 0; i < 40 && b.size() < size; ++i) b.push_back(static_cast<uint8_t>(random()));
    } else {
      auto w = words[random() % 5];
      for (char c : w)
        if (b.size() < size) b.push_back(static_cast<uint8_t>(c));
    }
  }
  return b;
}

// Cuts the input into pieces of the given sizes, round and round.
template <class Sink>
void sink_feed(Sink& sink, ByteView data, const std::vector<std::size_t>& cuts) {
  // With cuts 1, 7, 16, 4093 an input of 17 bytes arrives as 1, 7 and 9. Empty input causes no
  // write at all, which leaves finish to produce the whole output. The list of cuts must not be
  // empty and needs a non-zero size, or the loop could not advance.
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < data.size(); ++i) {
    const std::size_t n = std::min(cuts[i % cuts.size()], data.size() - pos);
    sink.write(data.subspan(pos, n));
    pos += n;
  }
}

// The sizes lie on and beside 16 and 65536, where a stage that buffers is most likely to slip.
const std::vector<std::size_t> kSinkSizes = {0, 1, 15, 16, 17, 65535, 65536, 65537, 3 * 1048576 + 5};
// The first list exceeds every size and so gives a single write; the last puts its first large
// piece at offset 15, off a 16-byte boundary.
const std::vector<std::vector<std::size_t>> kSinkCuts = {{1u << 30}, {1, 7, 16, 4093}, {65536}, {15, 1u << 17}};

TEST(PayloadSink, CompressingInPiecesGivesTheWholeInputsBytes) {
  for (auto size : kSinkSizes) {
    const Bytes data = sink_payload(size);
    auto whole = gzip(data);
    ASSERT_TRUE(whole);
    for (const auto& cuts : kSinkCuts) {
      SCOPED_TRACE(std::to_string(size) + " bytes cut at " + std::to_string(cuts[0]));
      SinkGather out;
      GzipSink sink(out);
      sink_feed(sink, data, cuts);
      ASSERT_TRUE(sink.finish());
      // The form with four iterators also compares lengths, so a missing tail fails too.
      EXPECT_TRUE(std::equal(out.out.begin(), out.out.end(), whole->begin(), whole->end()));
    }
  }
}

TEST(PayloadSink, EncryptingInPiecesGivesTheWholeInputsBytes) {
  const Bytes key(32, 3), iv16(16, 5), iv12(12, 6);
  for (const Cipher c : {Cipher::aes256, Cipher::twofish, Cipher::chacha20}) {
    // ChaCha20 takes a 12-byte nonce, the two block ciphers an IV of their 16-byte block size.
    const ByteView iv = c == Cipher::chacha20 ? ByteView(iv12) : ByteView(iv16);
    for (auto size : kSinkSizes) {
      const Bytes data = sink_payload(size);
      auto whole = encrypt_payload(c, key, iv, data);
      ASSERT_TRUE(whole);
      for (const auto& cuts : kSinkCuts) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c)) + ": " + std::to_string(size) + " bytes cut at " +
                     std::to_string(cuts[0]));
        SinkGather out;
        auto sink = EncryptSink::create(c, key, iv, out);
        ASSERT_TRUE(sink);
        // The first star unwraps the result of create, the second the pointer in it.
        sink_feed(**sink, data, cuts);
        ASSERT_TRUE((*sink)->finish());
        EXPECT_EQ(out.out, *whole);
      }
    }
  }
}

// Blocks of 4096 bytes keep the edges cheap to reach: one byte short, exact, one over, several
// full blocks, and 50000, which is 12 full blocks and 848 bytes.
TEST(PayloadSink, FramingInPiecesGivesTheWholeInputsBlocks) {
  const Bytes mac_base(64, 8);
  for (auto size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                    std::size_t{3 * 4096}, std::size_t{50000}}) {
    const Bytes data = sink_payload(size);
    const Bytes whole = write_hmac_blocks(data, mac_base, 4096);
    for (const auto& cuts : kSinkCuts) {
      SCOPED_TRACE(std::to_string(size) + " bytes cut at " + std::to_string(cuts[0]));
      // The blocks must be appended after what the buffer already holds, so the comparison below
      // starts at offset 2.
      Bytes out = {1, 2};
      HmacBlockSink sink(out, mac_base, 4096);
      sink_feed(sink, data, cuts);
      sink.finish();
      // Stops the test before begin() + 2 could pass the end.
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(Bytes(out.begin() + 2, out.end()), whole);
    }
  }
}

}  // namespace
}  // namespace kv::tresor::kdbx
