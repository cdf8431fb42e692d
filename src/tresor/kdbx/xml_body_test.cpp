/*
 * Checks that a body reads into the model with the right defaults and that protected values
 * survive whole-file saves. masked() turns readable XML into what a file would hold, and
 * read_body() hands that to read_xml_body with a second stream on the same key. A value that comes
 * back readable therefore shows that both sides used the stream in the same order. Both tests
 * share the fixture kTwoEntries, and the second one goes on through write_database and
 * read_database to cover the writer too.
 */
#include "tresor/kdbx/xml_body.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <pugixml.hpp>

#include "tresor/kdbx/codec.hpp"
#include "tresor/kdbx/composite_key.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor::kdbx {
namespace {

// masked() and read_body() must start their streams from the same key, or the values come out as
// noise.
const Bytes kStreamKey(64, 7);

// Masks every protected value of a body written in plain text with a fresh
// ChaCha20 stream, in document order, as a writer does.
SecureBytes masked(std::string_view plain_xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(plain_xml.data(), plain_xml.size()));
  auto stream = InnerStream::create(3, kStreamKey);
  struct Masker : pugi::xml_tree_walker {
    InnerStream* stream;
    bool for_each(pugi::xml_node& n) override {
      // This has to pick the same elements as the reader does: one value more or less shifts the
      // stream for those after it.
      if (n.type() == pugi::node_element && std::strcmp(n.name(), "Value") == 0 &&
          xml_true(n.attribute("Protected").value())) {
        std::string_view text = n.child_value();
        SecureBytes bytes(text.begin(), text.end());
        stream->apply(bytes);
        n.text().set(base64_encode(bytes).c_str());
      }
      return true;
    }
  } masker;
  masker.stream = &*stream;
  doc.traverse(masker);
  struct Collector : pugi::xml_writer {
    SecureBytes out;
    void write(const void* data, size_t size) override {
      auto* p = static_cast<const uint8_t*>(data);
      out.insert(out.end(), p, p + size);
    }
  } collector;
  doc.save(collector, "", pugi::format_raw);
  return std::move(collector.out);
}

// Needs a new stream, as the one in masked() has already moved on. With no header hash given,
// Meta/HeaderHash is not checked.
Result<Database> read_body(std::string_view plain_xml) {
  auto body = masked(plain_xml);
  auto stream = InnerStream::create(3, kStreamKey);
  XmlReadInput in{&*stream, nullptr, std::nullopt};
  Database db;
  KV_TRY(read_xml_body(body, in, db));
  return db;
}

// The stream order here is meta secret, first, entry secret, second. A reader that skipped the
// value in FutureMeta would garble "first", and one that skipped the value in Plugin would garble
// "second".
constexpr std::string_view kTwoEntries = R"(<KeePassFile><Meta><Generator>t</Generator>
<FutureMeta><Value Protected="True">meta secret</Value></FutureMeta></Meta><Root><Group>
<UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name><IsExpanded>False</IsExpanded>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>no flag</Name></Group>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Name>expanded</Name><IsExpanded>True</IsExpanded></Group>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAABA==</UUID><String><Key>Password</Key><Value Protected="True">first</Value></String>
<Plugin><Value Protected="True">entry secret</Value><Value>plain</Value></Plugin></Entry>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAABQ==</UUID><String><Key>Password</Key><Value Protected="True">second</Value></String>
</Entry></Group></Root></KeePassFile>)";

TEST(XmlBody, AMissingIsExpandedReadsAsTrue) {
  auto db = read_body(kTwoEntries);
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_FALSE(db->root.is_expanded);
  ASSERT_EQ(db->root.groups.size(), 2u);
  EXPECT_TRUE(db->root.groups[0].is_expanded) << "no IsExpanded element";
  EXPECT_TRUE(db->root.groups[1].is_expanded);
}

// Protected values inside elements the model does not know run through the
// inner stream like every other; after saves the values behind them still
// read, and so do the kept ones.
TEST(XmlBody, ProtectedValuesInKeptElementsSurviveSaves) {
  auto db = read_body(kTwoEntries);
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_EQ(db->root.entries.size(), 2u);
  EXPECT_EQ(db->root.entries[0].value("Password"), "first");
  EXPECT_EQ(db->root.entries[1].value("Password"), "second");
  ASSERT_EQ(db->root.entries[0].unknown.size(), 1u);
  const std::string kept(db->root.entries[0].unknown[0].view());
  // Kept text holds Base64 of the plain bytes, not of the masked ones, so it does not depend on
  // the stream it was read with.
  EXPECT_NE(kept.find(base64_encode(as_bytes("entry secret"))), std::string::npos) << kept;
  EXPECT_NE(kept.find("<Value>plain</Value>"), std::string::npos) << kept;

  auto key = *CompositeKey::make("pw", std::nullopt);
  db->settings.kdf.iterations = 1;
  db->settings.kdf.memory = 64 * 1024;
  db->settings.kdf.parallelism = 1;
  db->settings.kdf.reseed();
  Database current = *db;
  // The second round saves what the first one read back, so a value masked twice or left unmasked
  // would show by then.
  for (int save = 1; save <= 2; ++save) {
    auto bytes = write_database(current, key);
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto back = read_database(*bytes, key);
    ASSERT_TRUE(back) << "save " << save << ": " << back.error().message;
    EXPECT_EQ(back->root.entries[0].value("Password"), "first") << "save " << save;
    EXPECT_EQ(back->root.entries[1].value("Password"), "second") << "save " << save;
    EXPECT_EQ(back->root.entries[0].unknown, db->root.entries[0].unknown) << "save " << save;
    EXPECT_EQ(back->meta.unknown, db->meta.unknown) << "save " << save;
    current = std::move(*back);
  }
}

}  // namespace
}  // namespace kv::tresor::kdbx
