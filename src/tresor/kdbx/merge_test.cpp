/*
 * Exercises merge_into on vaults small enough to check by hand. Most cases copy one base vault
 * into a target and a source, so both sides share UUIDs, change either side at chosen times,
 * merge, and look the objects up again by UUID in the target. Times are plain numbers passed
 * through at(), and only their order decides a result; everything in the base vault dates from
 * 100, so later edits use 200 and up. One case instead feeds in trees whose groups or entries lack
 * or share UUIDs.
 */
#include "tresor/kdbx/merge.hpp"

#include <gtest/gtest.h>

#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor::kdbx {
namespace {

using test::at;

// Two copies of one vault: a group "Web" holding "Mail" and a group "Other".
struct Fixture {
  Database base = new_database("Root", at(100));
  Uuid web, other, mail;
  Fixture() {
    // create_group returns a reference into root.groups, and adding the second group may
    // reallocate that vector. So the fixture keeps UUIDs only and looks "Web" up again before
    // adding the entry.
    web = create_group(base.root, "Web", at(100)).uuid;
    other = create_group(base.root, "Other", at(100)).uuid;
    Entry& e = create_entry(*find_group(base.root, web), at(100));
    set_field(e, "Title", "Mail", false);
    set_field(e, "Password", "v1", true);
    mail = e.uuid;
  }
  // Mirrors a user's edit: the current version goes into the history first, with its old password
  // and old time, and only then are the new password and time set. After one edit at 200 the entry
  // is current at 200 and its history holds v1 at 100.
  static void edit(Database& db, const Uuid& id, std::string_view password, int64_t when) {
    Entry* e = find_entry(db.root, id);
    copy_to_history(*e, db.meta);
    set_field(*e, "Password", password, true);
    e->times.last_modification = at(when);
  }
};

TEST(Merge, NewerVersionWinsAndTheOlderGoesToHistory) {
  for (bool source_newer : {true, false}) {
    Fixture f;
    Database target = f.base, source = f.base;
    // Each side starts from v1 at 100 and edits once, at 200 or 300, so both histories already
    // contain the same v1 before the merge.
    Fixture::edit(target, f.mail, "target", source_newer ? 200 : 300);
    Fixture::edit(source, f.mail, "source", source_newer ? 300 : 200);
    ASSERT_TRUE(merge_into(target, source));
    const Entry* e = find_entry(target.root, f.mail);
    EXPECT_EQ(e->value("Password"), source_newer ? "source" : "target");
    EXPECT_TRUE(e->field("Password")->protect);
    ASSERT_EQ(e->history.size(), 2u) << "the shared v1 once, the losing version once";
    EXPECT_EQ(e->history[0].value("Password"), "v1");
    EXPECT_EQ(e->history[1].value("Password"), source_newer ? "target" : "source");
    // The loser keeps its own modification time, 200 in both rounds, which is what places it after
    // v1 in the history.
    EXPECT_EQ(e->history[1].times.last_modification, at(200));
  }
}

TEST(Merge, UnitedHistoryKeepsOldestFirstWithinTheTargetsLimit) {
  Fixture f;
  Database target = f.base, source = f.base;
  // Only the target gets the limit of 2; the source keeps the default of 10 and so still carries
  // v1, s1 and s2 in its history. The union has those three versions, and cutting it to 2 leaves
  // s1 and s2.
  target.meta.history_max_items = 2;
  Fixture::edit(source, f.mail, "s1", 200);
  Fixture::edit(source, f.mail, "s2", 300);
  Fixture::edit(source, f.mail, "s3", 400);
  ASSERT_TRUE(merge_into(target, source));
  const Entry* e = find_entry(target.root, f.mail);
  EXPECT_EQ(e->value("Password"), "s3");
  ASSERT_EQ(e->history.size(), 2u) << "v1 is the oldest and goes";
  EXPECT_EQ(e->history[0].value("Password"), "s1");
  EXPECT_EQ(e->history[1].value("Password"), "s2");
}

// Trees read from a file whose groups or entries lack UUIDs or share them
// merge in every direction and end; the same trees built by hand (which the
// reader never gives) are refused instead of followed.
TEST(Merge, TreesWithMissingOrSharedUuids) {
  auto key = *CompositeKey::make("pw", std::nullopt);
  auto bytes = write_database(test::uuid_trouble_database(), key);
  ASSERT_TRUE(bytes);
  // Both databases come from the same bytes, yet the UUIDs the reader fills in differ between the
  // two reads, so those objects do not match each other.
  auto first = read_database(*bytes, key), second = read_database(*bytes, key);
  ASSERT_TRUE(first && second);
  const Database sample = test::sample_database();
  struct Pair {
    const char* what;
    const Database& target;
    const Database& source;
  };
  for (const Pair& p : {Pair{"two reads (fresh UUIDs differ)", *first, *second}, Pair{"back", *second, *first},
                        Pair{"into the sample", sample, *first}, Pair{"the sample into it", *first, sample},
                        Pair{"itself", *first, *first}}) {
    // The merge works on a copy, so one pair cannot influence the next and p.target still gives
    // the entry count from before the merge.
    Database target = p.target;
    auto report = merge_into(target, p.source);
    ASSERT_TRUE(report) << p.what << ": " << report.error().message;
    EXPECT_GE(count_entries(target.root), count_entries(p.target.root)) << p.what;
  }
  const Database raw = test::uuid_trouble_database();
  // The malformed tree is tried on both sides, since the refusal has to cover the target as well
  // as the source.
  for (bool raw_is_target : {true, false}) {
    Database target = raw_is_target ? raw : sample;
    auto refused = merge_into(target, raw_is_target ? sample : raw);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::merge_failed);
  }
}

TEST(Merge, IsIdempotent) {
  Fixture f;
  Database target = f.base, source = f.base;
  Fixture::edit(source, f.mail, "source", 300);
  create_entry(*find_group(source.root, f.other), at(300));
  ASSERT_TRUE(merge_into(target, source));
  Database once = target;
  auto again = merge_into(target, source);
  ASSERT_TRUE(again);
  // Compares the whole database, including histories, times and deletion records. The second merge
  // meets equal modification times throughout, which keep the target's version and must not add
  // another history item.
  EXPECT_EQ(target, once);
  EXPECT_EQ(again->entries_added + again->entries_updated + again->groups_added, 0u);
}

TEST(Merge, NewerLocationChangedDecidesPlacement) {
  for (bool source_moved_later : {true, false}) {
    Fixture f;
    Database target = f.base, source = f.base;
    move_entry(source.root, f.mail, f.other, at(source_moved_later ? 400 : 200));
    // Only the stamp changes here; Mail stays in "Web" in the target. With the source's move at
    // 400 against 300 the entry goes to "Other", with 200 against 300 it stays. Its modification
    // time is 100 on both sides, so contents play no part.
    find_entry(target.root, f.mail)->times.location_changed = at(300);
    ASSERT_TRUE(merge_into(target, source));
    EXPECT_EQ(parent_of_entry(target.root, f.mail)->uuid, source_moved_later ? f.other : f.web);
    EXPECT_EQ(find_entry(target.root, f.mail)->times.location_changed, at(source_moved_later ? 400 : 300));
  }
}

TEST(Merge, MissingParentsComeAlongWithTheirEntry) {
  Fixture f;
  Database target = f.base, source = f.base;
  // Each object is added to a vector inside the previous one, so the references a, b and e stay
  // valid while the chain Other, A, B, entry is built.
  Group& a = create_group(*find_group(source.root, f.other), "A", at(200));
  Group& b = create_group(a, "B", at(200));
  Entry& e = create_entry(b, at(200));
  e.attachments.push_back({"file.bin", test::binary("payload", true)});
  Uuid a_id = a.uuid, b_id = b.uuid, e_id = e.uuid;
  auto report = merge_into(target, source);
  ASSERT_TRUE(report);
  // Only A and B count as added, because "Other" already exists in the target under the same UUID.
  EXPECT_EQ(report->groups_added, 2u);
  EXPECT_EQ(parent_of_group(target.root, a_id)->uuid, f.other);
  EXPECT_EQ(parent_of_entry(target.root, e_id)->uuid, b_id);
  const Entry* copied = find_entry(target.root, e_id);
  ASSERT_EQ(copied->attachments.size(), 1u);
  EXPECT_TRUE(copied->attachments[0].content->protect);
}

TEST(Merge, DeletionsApplyExceptToObjectsChangedAfterwards) {
  struct Case {
    const char* what;
    int64_t deleted_at, modified_at;
    bool survives;
  };
  for (const Case& c : {Case{"deleted after the last change", 300, 200, false},
                        Case{"changed after the deletion", 200, 300, true}}) {
    Fixture f;
    Database target = f.base, source = f.base;
    // The target still holds Mail while the source has deleted it. Deleted at 300 and modified at
    // 200, it is removed and the record is kept; deleted at 200 and modified at 300, it stays and
    // the record is dropped.
    Fixture::edit(target, f.mail, "changed", c.modified_at);
    ASSERT_TRUE(delete_entry(source, f.mail, at(c.deleted_at)));
    ASSERT_TRUE(merge_into(target, source));
    EXPECT_EQ(find_entry(target.root, f.mail) != nullptr, c.survives) << c.what;
    bool recorded = std::any_of(target.deleted_objects.begin(), target.deleted_objects.end(),
                                [&](const DeletedObject& d) { return d.uuid == f.mail; });
    EXPECT_EQ(recorded, !c.survives) << c.what;
  }
}

TEST(Merge, AnEntryDeletedInTheTargetIsNotBroughtBack) {
  Fixture f;
  Database target = f.base, source = f.base;
  // Deleting the group also records Mail as deleted at 200. The source's copies were last modified
  // at 100, so neither qualifies for copying; without a record of its own, Mail would count as
  // merely missing and could bring its parent back with it.
  delete_group(target, f.web, at(200));
  auto report = merge_into(target, source);
  ASSERT_TRUE(report);
  EXPECT_EQ(find_entry(target.root, f.mail), nullptr);
  EXPECT_EQ(find_group(target.root, f.web), nullptr);
  EXPECT_EQ(report->entries_added, 0u);
}

TEST(Merge, MetaIconsAndCustomDataAreUnited) {
  Fixture f;
  Database target = f.base, source = f.base;
  source.meta.custom_icons.push_back({random_uuid(), {1, 2, 3}, "new", at(200)});
  source.meta.custom_data.push_back({"plugin", "on", at(200)});
  // Both sides hold the same key, so the union must keep one item, and the source's "on" at 200
  // beats "off" at 100.
  target.meta.custom_data.push_back({"plugin", "off", at(100)});
  source.meta.database_name = "Renamed";
  source.meta.database_name_changed = at(500);
  ASSERT_TRUE(merge_into(target, source));
  EXPECT_EQ(target.meta.custom_icons.size(), 1u);
  ASSERT_EQ(target.meta.custom_data.size(), 1u);
  EXPECT_EQ(target.meta.custom_data[0].value, "on");
  EXPECT_EQ(target.meta.database_name, "Renamed");
}

}  // namespace
}  // namespace kv::tresor::kdbx
