/*
 * Compares attachments, looks up entry fields, and sets up the defaults of a new vault. New
 * databases and converted older ones take their key derivation settings from the same helper, so
 * both get the same cost and each gets its own seed.
 */
#include "tresor/kdbx/model.hpp"

namespace kv::tresor::kdbx {

bool Attachment::operator==(const Attachment& o) const {
  if (name != o.name) return false;
  // Copies of a database share attachment contents, so equal pointers, two nulls included, settle
  // it without comparing the bytes.
  if (content == o.content) return true;
  return content && o.content && content->protect == o.content->protect && content->data == o.content->data;
}

const Field* Entry::field(std::string_view key) const {
  for (const auto& f : fields)
    if (f.key == key) return &f;
  return nullptr;
}

std::string_view Entry::value(std::string_view key) const {
  const Field* f = field(key);
  return f ? f->value.view() : std::string_view{};
}

namespace {

KdfParameters new_vault_kdf() {
  KdfParameters kdf;
  kdf.kind = KdfKind::argon2id;
  kdf.iterations = 10;
  kdf.memory = 64ull << 20;
  kdf.parallelism = 2;
  kdf.version = 0x13;
  kdf.reseed();
  return kdf;
}

}  // namespace

Database new_database(std::string root_name, Time now) {
  Database db;
  db.settings.kdf = new_vault_kdf();
  db.root.uuid = random_uuid();
  db.root.name = std::move(root_name);
  db.root.times = Times{now, now, now, now, now, false, 0};
  db.meta.settings_changed = now;
  db.meta.database_name_changed = db.meta.database_description_changed = db.meta.default_user_name_changed = now;
  db.meta.master_key_changed = db.meta.recycle_bin_changed = db.meta.entry_templates_group_changed = now;
  return db;
}

bool convert_to_kdbx4(Database& db) {
  // Only the major version is tested, so a 4.0 database keeps its version, cipher and key
  // derivation settings untouched.
  if (db.settings.version.major == 4) return false;
  db.settings.version = FormatVersion{4, 1};
  db.settings.cipher = Cipher::aes256;
  db.settings.compression = Compression::gzip;
  db.settings.inner_stream = 3;
  db.settings.kdf = new_vault_kdf();
  db.settings.public_custom_data.reset();
  return true;
}

}  // namespace kv::tresor::kdbx
