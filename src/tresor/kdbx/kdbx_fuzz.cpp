// libFuzzer target over everything that reads untrusted vault bytes. The
// first input byte picks the reader, the rest is its input:
//   0: a whole database file (key "fuzz", derivation limits kept tiny)
//   1: an XML body with a ChaCha20 inner stream
//      (a database that 0 or 1 accepts is also merged both ways with a
//      sample database and with itself)
//   2: a key file
//   3: a header parameter list
#include <cstddef>
#include <cstdint>

#include "tresor/kdbx/composite_key.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/merge.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/kdbx/variant_dictionary.hpp"
#include "tresor/kdbx/xml_body.hpp"

using namespace kv::tresor::kdbx;

namespace {

void merge_every_way(const Database& db) {
  static const Database sample = test::sample_database();
  Database into_read = db, into_sample = sample, into_itself = db;
  (void)merge_into(into_read, sample);
  (void)merge_into(into_sample, db);
  (void)merge_into(into_itself, db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ByteView input(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      static const CompositeKey key = *CompositeKey::make("fuzz", std::nullopt);
      ReadOptions options;
      options.limits = KdfLimits{1u << 20, 4, 2, 1000};
      if (auto db = read_database(input, key, options)) merge_every_way(*db);
      break;
    }
    case 1: {
      static const Bytes stream_key(64, 7);
      auto stream = InnerStream::create(3, stream_key);
      SecureBytes xml(input.begin(), input.end());
      XmlReadInput in{&*stream, nullptr, std::nullopt};
      Database db;
      if (read_xml_body(xml, in, db)) merge_every_way(db);
      break;
    }
    case 2: (void)key_file_key(input); break;
    case 3: (void)VariantDictionary::parse(input); break;
  }
  return 0;
}
