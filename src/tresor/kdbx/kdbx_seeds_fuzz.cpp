// Writes the seed corpus of kdbx_fuzz into a folder: database files in every
// cipher, derivation and compression (key "fuzz", tiny derivation), their XML
// body, key files and a parameter list, each behind its selector byte.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tresor/kdbx/composite_key.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/kdbx/xml_body.hpp"

using namespace kv::tresor::kdbx;

namespace {

// The selector comes first because the fuzz target takes its first input byte modulo 4 to pick a
// reader and hands on the rest.
void save(const std::filesystem::path& dir, const std::string& name, uint8_t selector, ByteView bytes) {
  std::ofstream out(dir / name, std::ios::binary);
  out.put(static_cast<char>(selector));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kdbx_seeds <folder>\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // Must equal the key in the fuzz target, or the database files would stop at the key check and
  // not reach the XML reader.
  auto key = *CompositeKey::make("fuzz", std::nullopt);
  int n = 0;
  // Three ciphers, three derivations and two compressions give 18 files, file-0 to file-17.
  for (Cipher cipher : {Cipher::aes256, Cipher::chacha20, Cipher::twofish})
    for (KdfKind kdf : {KdfKind::aes, KdfKind::argon2d, KdfKind::argon2id})
      for (Compression compression : {Compression::none, Compression::gzip}) {
        Database db = test::sample_database();
        db.settings.cipher = cipher;
        db.settings.kdf = test::tiny_kdf(kdf);
        // Set after tiny_kdf, which replaces the whole parameter set. One lane stays within the
        // target's parallelism limit of 2.
        db.settings.kdf.parallelism = 1;
        db.settings.compression = compression;
        auto bytes = write_database(db, key);
        if (!bytes) return 1;
        save(dir, "file-" + std::to_string(n++), 0, *bytes);
      }
  // The same 64 bytes and stream kind 3 as in the fuzz target, so that protected values in the XML
  // seeds unmask to what was written.
  static const Bytes stream_key(64, 7);
  // Makes a new stream for each body, because the target also starts at the beginning of the
  // keystream; a shared stream would begin the second body at a later position.
  auto xml_of = [](const Database& db) {
    auto stream = InnerStream::create(3, stream_key);
    BinaryPool pool;
    return write_xml_body(db, *stream, pool);
  };
  // Trees with missing and shared UUIDs, a protected value inside an element
  // the model does not know, AES-KDF under its KDBX 4 identifier.
  Database trouble = test::uuid_trouble_database();
  trouble.settings.kdf.parallelism = 1;
  Database kept = test::sample_database();
  kept.settings.kdf.parallelism = 1;
  kept.root.unknown.push_back(R"(<Plugin><Value Protected="True">c2VjcmV0</Value></Plugin>)");
  Database aes4 = test::sample_database();
  aes4.settings.kdf = test::tiny_kdf(KdfKind::aes);
  // Set after tiny_kdf for the same reason; to_dictionary then writes the other AES-KDF
  // identifier.
  aes4.settings.kdf.aes_kdbx4_id = true;
  // Each database is saved twice, as an encrypted file for selector 0 and as its bare XML for
  // selector 1, so the XML reader gets the same odd cases without the layers around it.
  for (const auto& [name, db] : {std::pair<const char*, const Database*>{"uuid-trouble", &trouble},
                                 {"kept-protected", &kept}, {"aes-kdbx4-id", &aes4}}) {
    auto bytes = write_database(*db, key);
    if (!bytes) return 1;
    save(dir, std::string("file-") + name, 0, *bytes);
    auto xml = xml_of(*db);
    if (!xml) return 1;
    save(dir, std::string("xml-") + name, 1, *xml);
  }
  auto xml = xml_of(test::sample_database());
  if (!xml) return 1;
  save(dir, "xml", 1, *xml);
  Bytes raw(32, 0x42);
  save(dir, "keyfile-v2", 2, as_bytes(key_file_v2_text(raw)));
  save(dir, "keyfile-v1", 2,
       as_bytes("<KeyFile><Meta><Version>1.00</Version></Meta><Key><Data>QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkI=</Data></Key></KeyFile>"));
  // The serialized list alone, without a header around it, as selector 3 parses it directly.
  save(dir, "kdf-parameters", 3, test::tiny_kdf().to_dictionary().serialize());
  return 0;
}
