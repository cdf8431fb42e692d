#pragma once
// The in-memory database: meta data, the group tree with its entries and
// their histories, and the deleted-objects list. Plain values: copying a
// Database copies everything (attachment contents are shared immutably).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/header.hpp"
#include "tresor/kdbx/time.hpp"
#include "tresor/kdbx/uuid.hpp"

namespace kv::tresor::kdbx {

// Elements this library does not model, kept as XML text and written back
// in the same parent. Protected values inside them are kept unmasked (as
// Base64 of the plain bytes, still marked Protected) and masked again with
// the inner stream of each write, so they are held like secrets.
using UnknownElements = std::vector<SecretString>;

struct Times {
  Time creation{};
  Time last_modification{};
  Time last_access{};
  Time expiry{};
  Time location_changed{};
  bool expires = false;
  std::uint64_t usage_count = 0;
  bool operator==(const Times&) const = default;
};

struct CustomDataItem {
  std::string key;
  std::string value;
  std::optional<Time> last_modification;
  bool operator==(const CustomDataItem&) const = default;
};
using CustomData = std::vector<CustomDataItem>;

struct Field {
  std::string key;
  SecretString value;
  bool protect = false;
  bool operator==(const Field&) const = default;
};

struct BinaryData {
  SecureBytes data;
  bool protect = false;
};

struct Attachment {
  std::string name;
  std::shared_ptr<const BinaryData> content;
  bool operator==(const Attachment& o) const;
};

struct AutoTypeAssociation {
  std::string window;
  std::string sequence;
  bool operator==(const AutoTypeAssociation&) const = default;
};

struct AutoType {
  bool enabled = true;
  int obfuscation = 0;
  std::string default_sequence;
  std::vector<AutoTypeAssociation> associations;
  bool operator==(const AutoType&) const = default;
};

struct Entry {
  Uuid uuid{};
  int icon = 0;
  std::optional<Uuid> custom_icon;
  std::string foreground_color, background_color, override_url, tags;
  std::optional<bool> quality_check;
  std::optional<Uuid> previous_parent;
  Times times;
  std::vector<Field> fields;
  std::vector<Attachment> attachments;
  AutoType auto_type;
  CustomData custom_data;
  std::vector<Entry> history;
  UnknownElements unknown;

  const Field* field(std::string_view key) const;
  // The value of a field, empty when it is missing.
  std::string_view value(std::string_view key) const;
  bool operator==(const Entry&) const = default;
};

struct Group {
  Uuid uuid{};
  std::string name, notes;
  int icon = 48;
  std::optional<Uuid> custom_icon;
  Times times;
  bool is_expanded = true;
  std::string default_auto_type_sequence;
  std::optional<bool> enable_auto_type, enable_searching;
  std::optional<Uuid> last_top_visible_entry;
  std::string tags;
  std::optional<Uuid> previous_parent;
  CustomData custom_data;
  std::vector<Entry> entries;
  std::vector<Group> groups;
  UnknownElements unknown;
  bool operator==(const Group&) const = default;
};

struct CustomIcon {
  Uuid uuid{};
  Bytes data;
  std::string name;
  std::optional<Time> last_modification;
  bool operator==(const CustomIcon&) const = default;
};

struct MemoryProtection {
  bool title = false, user_name = false, password = true, url = false, notes = false;
  bool operator==(const MemoryProtection&) const = default;
};

struct Meta {
  std::string generator = "Korvane";
  std::optional<Time> settings_changed;
  std::string database_name;
  Time database_name_changed{};
  std::string database_description;
  Time database_description_changed{};
  std::string default_user_name;
  Time default_user_name_changed{};
  int maintenance_history_days = 365;
  std::string color;
  Time master_key_changed{};
  std::int64_t master_key_change_rec = -1;
  std::int64_t master_key_change_force = -1;
  std::optional<bool> master_key_change_force_once;
  MemoryProtection memory_protection;
  std::vector<CustomIcon> custom_icons;
  bool recycle_bin_enabled = true;
  Uuid recycle_bin{};
  Time recycle_bin_changed{};
  Uuid entry_templates_group{};
  Time entry_templates_group_changed{};
  Uuid last_selected_group{};
  Uuid last_top_visible_group{};
  std::int32_t history_max_items = 10;
  std::int64_t history_max_size = 6 * 1024 * 1024;
  CustomData custom_data;
  UnknownElements unknown;
  bool operator==(const Meta&) const = default;
};

struct DeletedObject {
  Uuid uuid{};
  Time deletion{};
  bool operator==(const DeletedObject&) const = default;
};

// How the file was or will be protected; the writer keeps these and draws
// fresh seeds and IVs.
struct FileSettings {
  FormatVersion version;
  Cipher cipher = Cipher::aes256;
  Compression compression = Compression::gzip;
  KdfParameters kdf;
  std::uint32_t inner_stream = 3;  // ChaCha20
  std::optional<VariantDictionary> public_custom_data;
  bool operator==(const FileSettings&) const = default;
};

struct Database {
  FileSettings settings;
  Meta meta;
  Group root;
  std::vector<DeletedObject> deleted_objects;
  UnknownElements unknown_root;  // unknown children of <Root>
  bool operator==(const Database&) const = default;
};

// A new, empty database with a root group and the default settings of a
// new vault (KDBX 4.1, AES-256, GZip, ChaCha20, Argon2id 10 x 64 MiB x 2).
Database new_database(std::string root_name, Time now);

// Gives a database the settings of a new vault unless it is already in a
// KDBX 4 format; returns whether it changed anything.
bool convert_to_kdbx4(Database& db);

}  // namespace kv::tresor::kdbx
