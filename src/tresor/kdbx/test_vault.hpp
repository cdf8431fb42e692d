#pragma once
// A database with every kind of content, for tests. Key derivation is kept
// tiny so tests stay fast under the sanitizers.
#include <memory>

#include "tresor/kdbx/model.hpp"
#include "tresor/kdbx/operations.hpp"

namespace kv::tresor::kdbx::test {

inline Time at(int64_t unix_seconds) { return Time{std::chrono::seconds{unix_seconds}}; }

inline KdfParameters tiny_kdf(KdfKind kind = KdfKind::argon2id) {
  KdfParameters kdf;
  kdf.kind = kind;
  kdf.rounds = 100;
  kdf.iterations = 1;
  kdf.memory = 64 * 1024;
  kdf.parallelism = 2;
  kdf.reseed();
  return kdf;
}

inline std::shared_ptr<const BinaryData> binary(std::string_view text, bool protect = false) {
  auto b = std::make_shared<BinaryData>();
  b->data.assign(text.begin(), text.end());
  b->protect = protect;
  return b;
}

inline Database sample_database() {
  Database db = new_database("Root", at(1600000000));
  db.settings.kdf = tiny_kdf();
  db.settings.public_custom_data.emplace();
  db.settings.public_custom_data->set("plugin", std::string("value"));
  Meta& m = db.meta;
  m.database_name = "Sample";
  m.database_description = "All the things";
  m.default_user_name = "alice";
  m.color = "#FF0000";
  m.history_max_items = 5;
  m.history_max_size = 1234567;
  m.custom_icons.push_back({random_uuid(), {0x89, 'P', 'N', 'G'}, "icon", at(1600000100)});
  m.custom_data.push_back({"KPXC_DECRYPTION_TIME_PREFERENCE", "1000", at(1600000200)});
  m.unknown.push_back("<FutureSetting a=\"1\">kept</FutureSetting>");

  Group& bin = create_group(db.root, "Recycle Bin", at(1600000300));
  m.recycle_bin = bin.uuid;
  Group& web = create_group(db.root, "Web", at(1600000400));
  web.notes = "websites";
  web.tags = "a;b";
  web.enable_auto_type = false;
  web.custom_data.push_back({"k", "v", std::nullopt});
  web.unknown.push_back("<GroupExtra>x</GroupExtra>");
  Group& deep = create_group(web, "Deep", at(1600000500));

  Entry& e = create_entry(web, at(1600001000));
  set_field(e, "Title", "Mail", false);
  set_field(e, "UserName", "alice@example.org", false);
  set_field(e, "Password", "s3cr3t pässword", true);
  set_field(e, "URL", "https://mail.example.org", false);
  set_field(e, "Notes", "line 1\nline 2", false);
  set_field(e, "otp", "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP", true);
  set_field(e, "Spaces", "   ", false);
  set_field(e, "Empty", "", true);
  e.tags = "mail,work";
  e.foreground_color = "#000000";
  e.background_color = "#FFFFFF";
  e.override_url = "cmd://x";
  e.quality_check = false;
  e.previous_parent = deep.uuid;
  e.custom_icon = m.custom_icons.front().uuid;
  e.times.location_changed = at(1600001500);
  e.times.expires = true;
  e.times.expiry = at(1700000000);
  e.times.usage_count = 7;
  e.attachments.push_back({"note.txt", binary("hello attachment")});
  e.attachments.push_back({"secret.bin", binary(std::string_view("\0\1\2\3", 4), true)});
  e.auto_type = AutoType{true, 1, "{USERNAME}{TAB}{PASSWORD}{ENTER}", {{"Mail*", "{PASSWORD}"}}};
  e.custom_data.push_back({"browser", "{}", at(1600001600)});
  e.unknown.push_back("<EntryExtra><Nested>1</Nested></EntryExtra>");
  copy_to_history(e, db.meta);
  e.history.back().times.last_modification = at(1600000900);
  set_field(e.history.back(), "Password", "old password", true);
  e.times.last_modification = at(1600002000);

  Entry& shared = create_entry(deep, at(1600003000));
  set_field(shared, "Title", "Same attachment", false);
  shared.attachments.push_back({"copy.txt", binary("hello attachment")});

  db.deleted_objects.push_back({random_uuid(), at(1600004000)});
  db.unknown_root.push_back("<RootExtra/>");
  return db;
}

// A tree as a damaged or hostile file may hold it: the root has no UUID, three
// groups share one, two entries share one (the first with history), one
// entry has none, and a group's UUID is also an entry's.
inline Database uuid_trouble_database() {
  Database db = new_database("Root", at(1600000000));
  db.settings.kdf = tiny_kdf();
  db.root.uuid = kNilUuid;
  const Uuid shared = random_uuid(), entry_id = random_uuid();
  auto entry = [&](Group& g, std::string_view title, const Uuid& id) {
    Entry& e = create_entry(g, at(1600000100));
    set_field(e, "Title", title, false);
    e.uuid = id;
    return &e;
  };
  Group& a = create_group(db.root, "A", at(1600000100));
  a.uuid = shared;
  Entry* one = entry(a, "one", entry_id);
  copy_to_history(*one, db.meta);
  one->times.last_modification = at(1600000200);
  Group& inner = create_group(a, "A inside A", at(1600000100));
  inner.uuid = shared;
  entry(inner, "two", entry_id);
  entry(inner, "none", kNilUuid);
  Group& again = create_group(db.root, "A again", at(1600000100));
  again.uuid = shared;
  create_group(again, "no id", at(1600000100)).uuid = kNilUuid;
  create_group(db.root, "same as an entry", at(1600000100)).uuid = entry_id;
  db.deleted_objects.push_back({shared, at(1600000050)});
  return db;
}

}  // namespace kv::tresor::kdbx::test
