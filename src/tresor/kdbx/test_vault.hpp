/*
 * Builds complete databases in memory for tests. Times are fixed, while UUIDs are random, so a
 * test has to find objects by position or by a UUID read from the database itself. One builder
 * gives a full tree and another a tree with clashing and missing UUIDs; writer_cases gathers both
 * with empty, awkward, large and re-read databases. Every database made here gets the tiny key
 * derivation in place of the one it was created with.
 */
#pragma once
// A database with every kind of content, for tests. Key derivation is kept
// tiny so tests stay fast under the sanitizers.
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tresor/kdbx/model.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/operations.hpp"

namespace kv::tresor::kdbx::test {

inline Time at(int64_t unix_seconds) { return Time{std::chrono::seconds{unix_seconds}}; }

// The cost fields are filled in whatever the kind, so a caller can pass another kind without
// setting anything else.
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

// Each call makes a new object, even for equal text. It is handed out as const because entries and
// history versions may share it, and a change through one would show in the others.
inline std::shared_ptr<const BinaryData> binary(std::string_view text, bool protect = false) {
  auto b = std::make_shared<BinaryData>();
  b->data.assign(text.begin(), text.end());
  b->protect = protect;
  return b;
}

inline Database sample_database() {
  Database db = new_database("Root", at(1600000000));
  db.settings.kdf = tiny_kdf();
  // The dictionary must exist before the arrow below may be used. The explicit std::string there
  // settles which alternative of the value variant is stored.
  db.settings.public_custom_data.emplace();
  db.settings.public_custom_data->set("plugin", std::string("value"));
  Meta& m = db.meta;
  m.database_name = "Sample";
  m.database_description = "All the things";
  m.default_user_name = "alice";
  m.color = "#FF0000";
  // The limits are set before copy_to_history is called below, which applies them; one item stays
  // within both.
  m.history_max_items = 5;
  m.history_max_size = 1234567;
  m.custom_icons.push_back({random_uuid(), {0x89, 'P', 'N', 'G'}, "icon", at(1600000100)});
  m.custom_data.push_back({"KPXC_DECRYPTION_TIME_PREFERENCE", "1000", at(1600000200)});
  m.unknown.push_back("<FutureSetting a=\"1\">kept</FutureSetting>");

  Group& bin = create_group(db.root, "Recycle Bin", at(1600000300));
  // The UUID is taken before the next group is added, so the reference to the bin is not needed
  // after the root's list of groups has grown.
  m.recycle_bin = bin.uuid;
  // Tests reach this group as groups[1], so the order of creation after the bin matters.
  Group& web = create_group(db.root, "Web", at(1600000400));
  web.notes = "websites";
  web.tags = "a;b";
  web.enable_auto_type = false;
  // An item without a time, where the one in the meta data has one, so both forms occur.
  web.custom_data.push_back({"k", "v", std::nullopt});
  web.unknown.push_back("<GroupExtra>x</GroupExtra>");
  Group& deep = create_group(web, "Deep", at(1600000500));

  Entry& e = create_entry(web, at(1600001000));
  set_field(e, "Title", "Mail", false);
  set_field(e, "UserName", "alice@example.org", false);
  set_field(e, "Password", "s3cr3t pässword", true);
  set_field(e, "URL", "https://mail.example.org", false);
  set_field(e, "Notes", "line 1\nline 2", false);
  set_field(e, "otp", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV", true);
  // A reader that trims blanks would lose this value, and one that drops empty fields would lose
  // the next.
  set_field(e, "Spaces", "   ", false);
  set_field(e, "Empty", "", true);
  e.tags = "mail,work";
  e.foreground_color = "#000000";
  e.background_color = "#FFFFFF";
  e.override_url = "cmd://x";
  e.quality_check = false;
  // This and the icon below refer to objects that exist in this database, so both references can
  // be resolved.
  e.previous_parent = deep.uuid;
  e.custom_icon = m.custom_icons.front().uuid;
  e.times.location_changed = at(1600001500);
  e.times.expires = true;
  e.times.expiry = at(1700000000);
  e.times.usage_count = 7;
  e.attachments.push_back({"note.txt", binary("hello attachment")});
  // The explicit length is needed because the text starts with a NUL byte and would otherwise
  // count as empty.
  e.attachments.push_back({"secret.bin", binary(std::string_view("\0\1\2\3", 4), true)});
  e.auto_type = AutoType{true, 1, "{USERNAME}{TAB}{PASSWORD}{ENTER}", {{"Mail*", "{PASSWORD}"}}};
  e.custom_data.push_back({"browser", "{}", at(1600001600)});
  e.unknown.push_back("<EntryExtra><Nested>1</Nested></EntryExtra>");
  // Copied only now, so that the history item carries all the content set above. It then gets an
  // earlier time and another password, which makes the two versions differ.
  copy_to_history(e, db.meta);
  e.history.back().times.last_modification = at(1600000900);
  set_field(e.history.back(), "Password", "old password", true);
  e.times.last_modification = at(1600002000);

  Entry& shared = create_entry(deep, at(1600003000));
  set_field(shared, "Title", "Same attachment", false);
  // Equal in content to note.txt but a separate object, so sharing can be found only by comparing
  // the bytes.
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
  // Adds an entry and replaces the random UUID from create_entry with the given one. The pointer
  // returned refers to the entry inside the group.
  auto entry = [&](Group& g, std::string_view title, const Uuid& id) {
    Entry& e = create_entry(g, at(1600000100));
    set_field(e, "Title", title, false);
    e.uuid = id;
    return &e;
  };
  Group& a = create_group(db.root, "A", at(1600000100));
  a.uuid = shared;
  Entry* one = entry(a, "one", entry_id);
  // Copied after the UUID was replaced and before the time moves on, so the history item is dated
  // 1600000100 and the entry 1600000200.
  copy_to_history(*one, db.meta);
  one->times.last_modification = at(1600000200);
  // Nested in a group with the same UUID: find_group returns a single group, so a look-up by UUID
  // cannot reach both.
  Group& inner = create_group(a, "A inside A", at(1600000100));
  inner.uuid = shared;
  entry(inner, "two", entry_id);
  entry(inner, "none", kNilUuid);
  Group& again = create_group(db.root, "A again", at(1600000100));
  again.uuid = shared;
  create_group(again, "no id", at(1600000100)).uuid = kNilUuid;
  create_group(db.root, "same as an entry", at(1600000100)).uuid = entry_id;
  // Listed as deleted at a time before the groups with this UUID were created, although they are
  // still in the tree.
  db.deleted_objects.push_back({shared, at(1600000050)});
  return db;
}

// Databases a writer must put down exactly: every element kind and the edge
// cases of text, with names for the failure messages.
inline std::vector<std::pair<std::string, Database>> writer_cases() {
  std::vector<std::pair<std::string, Database>> cases;
  cases.emplace_back("empty", new_database("Root", at(1600000000)));
  cases.back().second.settings.kdf = tiny_kdf();
  cases.emplace_back("sample", sample_database());
  cases.emplace_back("uuid trouble", uuid_trouble_database());

  Database text = new_database("Root", at(1600000000));
  text.settings.kdf = tiny_kdf();
  // XML 1.0 has no way to hold the character 0x01, not even as a reference; the markup characters
  // and quotes can be escaped.
  text.meta.database_name = "na\x01me & <co> \"q\" 'a'";
  Group& g = create_group(text.root, std::string("\x02\x03", 2), at(1600000100));
  // A bare carriage return is turned into a line feed by an XML parser unless written as a
  // reference, and "]]>" may not stand literally in text.
  g.notes = "tab\tline\nreturn\r]]>";
  // Already looks escaped; written as it is, it would come back as a single ampersand.
  g.tags = "&amp;";
  Entry& e = create_entry(g, at(1600000200));
  // The length of 7 counts the NUL inside. The blank after \x1f also keeps the hexadecimal escape
  // from taking in the c.
  set_field(e, "Title", std::string_view("a\0b\x1f c\x7f", 7), false);
  set_field(e, "Only control", std::string_view("\x01\x02\0", 3), false);
  set_field(e, "Protected control", std::string_view("p\x01\0q", 4), true);
  set_field(e, "<odd key>", "x > y && y < z", false);
  set_field(e, "Empty plain", "", false);
  set_field(e, "Empty protected", "", true);
  e.custom_data.push_back({"k\x05", "", std::nullopt});
  e.auto_type.associations.push_back({"", ""});
  e.attachments.push_back({"empty.bin", binary("")});
  // Same bytes as the attachment above, differing only in the protection flag.
  e.attachments.push_back({"same, protected", binary("", true)});
  cases.emplace_back("text", std::move(text));

  Database large = sample_database();
  std::mt19937 random(11);
  std::string big(3 * 1048576 + 7, ' ');
  // Gives 1 to 127, so the text has no NUL and stays valid UTF-8, yet is full of control and
  // markup characters.
  for (char& c : big) c = static_cast<char>(1 + random() % 127);
  Entry& l = create_entry(large.root, at(1600005000));
  set_field(l, "Notes", big, false);
  set_field(l, "Password", big, true);
  // Protected values are encrypted with one running key stream, so a slip of a single byte in the
  // big value would garble this one.
  set_field(l, "Small after", "after", true);
  l.attachments.push_back({"big.bin", binary(big, true)});
  for (int i = 0; i < 300; ++i) {
    Entry& many = create_entry(large.root.groups[1], at(1600006000 + i));
    set_field(many, "Title", "entry " + std::to_string(i), false);
    set_field(many, "Password", "pw " + std::to_string(i), true);
    // For entry 0 the history becomes "pw 0" and "pw 0/0", and the current password "pw 0/1". The
    // sample's limit of five items leaves both copies in place.
    for (int h = 0; h < 2; ++h) {
      copy_to_history(many, large.meta);
      set_field(many, "Password", "pw " + std::to_string(i) + "/" + std::to_string(h), true);
    }
  }
  cases.emplace_back("large", std::move(large));

  // Elements this program does not know, kept as a file held them, with
  // protected values of their own between the model's.
  Database kept = sample_database();
  kept.root.unknown.push_back(R"(<Plugin><Value Protected="True">c2VjcmV0</Value><Value>plain &amp; &lt;</Value></Plugin>)");
  kept.root.entries.push_back(kept.root.groups[1].entries[0]);
  // The copied entry needs its own UUID, as the original is still in the Web group.
  kept.root.entries.back().uuid = random_uuid();
  kept.root.entries.back().unknown.push_back(R"(<Extra a="1&quot;"><Value Protected="True">bW9yZQ==</Value><Empty/></Extra>)");
  auto key = *CompositeKey::make("pw", std::nullopt);
  auto written = write_database(kept, key);
  // When writing failed, its error is passed on as the result, so nothing is read from a missing
  // file image.
  auto read = written ? read_database(*written, key) : Result<Database>(std::unexpected(written.error()));
  // The case is added only when writing and reading both succeeded, so the list holds five or six
  // cases.
  if (read) cases.emplace_back("kept from a read file", std::move(*read));
  return cases;
}

}  // namespace kv::tresor::kdbx::test
