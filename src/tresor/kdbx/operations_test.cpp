/*
 * Tests the tree operations on small databases built in memory with fixed times, so that results
 * can be compared exactly. Each test creates groups or entries through the public functions,
 * applies an operation and then looks at the tree, the history or the list of deleted objects. The
 * move and delete tests keep UUIDs and look the objects up again, so they do not depend on
 * references surviving a change to the tree.
 */
#include "tresor/kdbx/operations.hpp"

#include <gtest/gtest.h>

#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor::kdbx {
namespace {

using test::at;

TEST(Operations, HistoryItemsAreNeverFound) {
  Database db = new_database("Root", at(1));
  Entry& e = create_entry(db.root, at(1));
  copy_to_history(e, db.meta);
  Uuid history_only = random_uuid();
  // With a UUID of its own the history item can be told from the current entry; sharing one, a
  // look-up would succeed through the entry and prove nothing.
  e.history.front().uuid = history_only;
  EXPECT_NE(find_entry(db.root, e.uuid), nullptr);
  EXPECT_EQ(find_entry(db.root, history_only), nullptr);
}

TEST(Operations, CopyToHistoryAppendsThePresentStateWithoutItsHistory) {
  Database db = new_database("Root", at(1));
  Entry& e = create_entry(db.root, at(1));
  set_field(e, "Password", "one", true);
  copy_to_history(e, db.meta);
  set_field(e, "Password", "two", true);
  copy_to_history(e, db.meta);
  // No copy follows this change, so "three" stays out of the history.
  set_field(e, "Password", "three", false);
  ASSERT_EQ(e.history.size(), 2u);
  EXPECT_EQ(e.history[0].value("Password"), "one") << "oldest first";
  EXPECT_EQ(e.history[1].value("Password"), "two");
  // The entry already had one history item when this copy was made, so an empty list here shows
  // that histories do not nest.
  EXPECT_TRUE(e.history[1].history.empty());
  EXPECT_FALSE(e.field("Password")->protect) << "set_field replaces the protection flag";
}

// With a limit of 126 bytes the newest version, pw--4, costs 100 + 13 = 113 and pw--3 brings the
// sum to exactly 126, which still fits; pw--2 would make it 139. With a limit of 50 even the
// newest version is too large, so nothing stays.
TEST(Operations, GrowingHistoryDropsTheOldestBeyondTheLimits) {
  struct Case {
    const char* what;
    std::int32_t max_items;
    std::int64_t max_size;
    std::vector<std::string> kept;
  };
  // Each version holds the field "Password" (8 bytes) with a 5-byte value and
  // one attachment of 100 bytes shared by all versions, counted once.
  for (const Case& c : {Case{"no limits", -1, -1, {"pw--1", "pw--2", "pw--3", "pw--4"}},
                        Case{"two items", 2, -1, {"pw--3", "pw--4"}},
                        Case{"no items", 0, -1, {}},
                        Case{"size for the attachment and two versions", -1, 100 + 2 * 13, {"pw--3", "pw--4"}},
                        Case{"size below the newest version", -1, 50, {}}}) {
    Database db = new_database("Root", at(1));
    db.meta.history_max_items = c.max_items;
    db.meta.history_max_size = c.max_size;
    Entry& e = create_entry(db.root, at(1));
    e.attachments.push_back({"a.bin", test::binary(std::string(100, 'x'))});
    for (int i = 1; i <= 5; ++i) {
      // The first round has nothing to preserve, so five values give four copies and pw--5 remains
      // the present state.
      if (i > 1) copy_to_history(e, db.meta);
      set_field(e, "Password", "pw--" + std::to_string(i), true);
    }
    std::vector<std::string> kept;
    for (const auto& h : e.history) kept.emplace_back(h.value("Password"));
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(e.value("Password"), "pw--5") << c.what;
  }
}

TEST(Operations, MoveStampsLocationChangedOnlyWhenAsked) {
  Database db = new_database("Root", at(1));
  Uuid a = create_group(db.root, "A", at(1)).uuid;
  Uuid b = create_group(db.root, "B", at(1)).uuid;
  Uuid e = create_entry(*find_group(db.root, a), at(1)).uuid;
  ASSERT_TRUE(move_entry(db.root, e, b, std::nullopt));
  EXPECT_EQ(find_entry(db.root, e)->times.location_changed, at(1));
  ASSERT_TRUE(move_entry(db.root, e, a, at(50)));
  EXPECT_EQ(parent_of_entry(db.root, e)->uuid, a);
  EXPECT_EQ(find_entry(db.root, e)->times.location_changed, at(50));
  EXPECT_FALSE(move_entry(db.root, e, random_uuid(), at(60)));
  EXPECT_FALSE(move_group(db.root, a, a, at(60))) << "a group cannot move into itself";
}

TEST(Operations, DeletingRecordsEveryRemovedObject) {
  Database db = new_database("Root", at(1));
  Group& g = create_group(db.root, "G", at(1));
  Uuid group = g.uuid, sub = create_group(g, "Sub", at(1)).uuid;
  Uuid inner = create_entry(*find_group(db.root, sub), at(1)).uuid;
  Uuid loose = create_entry(db.root, at(1)).uuid;
  ASSERT_TRUE(delete_entry(db, loose, at(5)));
  ASSERT_TRUE(delete_group(db, group, at(6)));
  EXPECT_EQ(count_entries(db.root), 0u);
  std::vector<Uuid> recorded;
  for (const auto& d : db.deleted_objects) recorded.push_back(d.uuid);
  // Records follow the order of removal, with contents before their container: the entry in Sub,
  // then Sub, then G.
  EXPECT_EQ(recorded, (std::vector<Uuid>{loose, inner, sub, group}));
  EXPECT_FALSE(delete_entry(db, loose, at(7)));
}

TEST(Operations, CopiesAreIndependent) {
  Database db = test::sample_database();
  Database copy = db;
  // Group 1 is Web, as the recycle bin is created before it, and its first entry is Mail.
  Entry* e = find_entry(copy.root, db.root.groups[1].entries[0].uuid);
  set_field(*e, "Password", "changed", true);
  EXPECT_NE(copy, db);
  EXPECT_EQ(db.root.groups[1].entries[0].value("Password"), "s3cr3t pässword");
}

}  // namespace
}  // namespace kv::tresor::kdbx
