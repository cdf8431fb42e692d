/*
 * Finds, creates, edits, moves and deletes entries and groups in the tree, and keeps histories and
 * deletion records in step. Lookups walk the tree depth first by UUID and return pointers into the
 * vectors that hold the objects, so a later insertion or removal in those vectors can invalidate
 * them. Moves and deletions first find the parent, since an object is owned by its parent's
 * vector, and return false without changing anything when the object or the destination is not
 * found.
 */
#include "tresor/kdbx/operations.hpp"

#include <algorithm>
#include <set>

namespace kv::tresor::kdbx {
namespace {

// One template serves const and mutable trees. A group's own entries are checked before its
// subgroups, and history versions are not searched, so a hit is a current entry.
template <class G, class E>
E* find_entry_in(G& g, const Uuid& id) {
  for (auto& e : g.entries)
    if (e.uuid == id) return &e;
  for (auto& child : g.groups)
    if (auto* e = find_entry_in<G, E>(child, id)) return e;
  return nullptr;
}

template <class G>
G* find_group_in(G& g, const Uuid& id) {
  if (g.uuid == id) return &g;
  for (auto& child : g.groups)
    if (auto* found = find_group_in(child, id)) return found;
  return nullptr;
}

bool contains_group(const Group& g, const Uuid& id) { return find_group(g, id) != nullptr; }

void record_deleted(Database& db, const Uuid& id, Time when) {
  for (auto& d : db.deleted_objects)
    if (d.uuid == id) {
      // An object deleted twice keeps one record with the later time, so 200 followed by 100 stays
      // at 200.
      d.deletion = std::max(d.deletion, when);
      return;
    }
  db.deleted_objects.push_back({id, when});
}

void record_subtree(Database& db, const Group& g, Time when) {
  for (const auto& e : g.entries) record_deleted(db, e.uuid, when);
  for (const auto& child : g.groups) record_subtree(db, child, when);
  record_deleted(db, g.uuid, when);
}

Times fresh_times(Time now) { return Times{now, now, now, now, now, false, 0}; }

// Versions often share one attachment, so its bytes count only the first time its content pointer
// enters the set. The caller passes the same set for all versions: three versions sharing 1 MiB
// add 1 MiB, not 3.
std::uint64_t history_item_size(const Entry& item, std::set<const BinaryData*>& counted) {
  std::uint64_t size = item.tags.size();
  for (const auto& f : item.fields) size += f.key.size() + f.value.view().size();
  for (const auto& a : item.auto_type.associations) size += a.window.size() + a.sequence.size();
  for (const auto& a : item.attachments)
    if (a.content && counted.insert(a.content.get()).second) size += a.content->data.size();
  return size;
}

}  // namespace

Entry* find_entry(Group& root, const Uuid& id) { return find_entry_in<Group, Entry>(root, id); }
const Entry* find_entry(const Group& root, const Uuid& id) { return find_entry_in<const Group, const Entry>(root, id); }
Group* find_group(Group& root, const Uuid& id) { return find_group_in(root, id); }
const Group* find_group(const Group& root, const Uuid& id) { return find_group_in(root, id); }

Group* parent_of_entry(Group& root, const Uuid& entry) {
  for (const auto& e : root.entries)
    if (e.uuid == entry) return &root;
  for (auto& child : root.groups)
    if (auto* p = parent_of_entry(child, entry)) return p;
  return nullptr;
}

// The root has no parent and yields null, which is how move_group and delete_group refuse to act
// on it.
Group* parent_of_group(Group& root, const Uuid& group) {
  for (auto& child : root.groups) {
    if (child.uuid == group) return &root;
    if (auto* p = parent_of_group(child, group)) return p;
  }
  return nullptr;
}

void for_each_entry(const Group& g, const std::function<void(const Group&, const Entry&)>& fn) {
  for (const auto& e : g.entries) fn(g, e);
  for (const auto& child : g.groups) for_each_entry(child, fn);
}

void for_each_group(const Group& g, const std::function<void(const Group&)>& fn) {
  fn(g);
  for (const auto& child : g.groups) for_each_group(child, fn);
}

std::size_t count_entries(const Group& g) {
  std::size_t n = g.entries.size();
  for (const auto& child : g.groups) n += count_entries(child);
  return n;
}

Entry& create_entry(Group& group, Time now) {
  Entry& e = group.entries.emplace_back();
  e.uuid = random_uuid();
  e.times = fresh_times(now);
  return e;
}

Group& create_group(Group& parent, std::string name, Time now) {
  Group& g = parent.groups.emplace_back();
  g.uuid = random_uuid();
  g.name = std::move(name);
  g.times = fresh_times(now);
  return g;
}

void set_field(Entry& e, std::string_view key, std::string_view value, bool protect) {
  for (auto& f : e.fields)
    if (f.key == key) {
      f.value.assign(value);
      f.protect = protect;
      return;
    }
  e.fields.push_back(Field{std::string(key), SecretString(value), protect});
}

void set_field_taken(Entry& e, std::string_view key, SecretString&& value, bool protect) {
  for (auto& f : e.fields)
    if (f.key == key) {
      f.value = std::move(value);
      f.protect = protect;
      return;
    }
  e.fields.push_back(Field{std::string(key), std::move(value), protect});
}

// Must run before the entry is changed, since it saves the current state as the newest version.
// The history is moved aside first; otherwise each saved version would carry all earlier ones
// nested inside it.
void copy_to_history(Entry& e, const Meta& meta) {
  std::vector<Entry> history = std::move(e.history);  // the copy leaves the versions out
  e.history.clear();
  Entry copy = e;
  e.history = std::move(history);
  e.history.push_back(std::move(copy));
  truncate_history(e, meta);
}

// Negative limits mean no limit, and an item limit of 0 empties the history. Items are cut before
// sizes, both from the oldest end.
void truncate_history(Entry& e, const Meta& meta) {
  if (meta.history_max_items >= 0 && e.history.size() > static_cast<std::size_t>(meta.history_max_items))
    e.history.erase(e.history.begin(), e.history.end() - meta.history_max_items);
  if (meta.history_max_size < 0) return;
  std::uint64_t size = 0;
  std::set<const BinaryData*> counted;
  for (auto it = e.history.rbegin(); it != e.history.rend(); ++it) {
    size += history_item_size(*it, counted);
    if (size > static_cast<std::uint64_t>(meta.history_max_size)) {
      // The base of a reverse iterator points just past its element, so this erases the version
      // that went over the limit and all older ones. With sizes 5, 4, 3 from oldest to newest and
      // a limit of 8, the sum runs 3, 7, 12 and only the 5 goes.
      e.history.erase(e.history.begin(), it.base());
      return;
    }
  }
}

bool move_entry(Group& root, const Uuid& entry, const Uuid& target_group, std::optional<Time> stamp) {
  Group* from = parent_of_entry(root, entry);
  Group* to = find_group(root, target_group);
  if (!from || !to) return false;
  auto it = std::find_if(from->entries.begin(), from->entries.end(), [&](const Entry& e) { return e.uuid == entry; });
  Entry moved = std::move(*it);
  from->entries.erase(it);
  if (stamp) moved.times.location_changed = *stamp;
  // `to` stays valid: erasing an entry does not move any group.
  to->entries.push_back(std::move(moved));
  return true;
}

bool move_group(Group& root, const Uuid& group, const Uuid& target_parent, std::optional<Time> stamp) {
  Group* from = parent_of_group(root, group);
  Group* moving = find_group(root, group);
  // The search in the moving group includes the group itself, so moving it into itself or a
  // descendant is refused; the destination would otherwise be detached along with it. All checks
  // come before the first change.
  if (!from || !moving || contains_group(*moving, target_parent) || !find_group(root, target_parent)) return false;
  auto it = std::find_if(from->groups.begin(), from->groups.end(), [&](const Group& g) { return g.uuid == group; });
  Group moved = std::move(*it);
  from->groups.erase(it);
  if (stamp) moved.times.location_changed = *stamp;
  // Erasing shifted sibling groups in memory, so look the target up again.
  find_group(root, target_parent)->groups.push_back(std::move(moved));
  return true;
}

bool delete_entry(Database& db, const Uuid& entry, Time when) {
  Group* from = parent_of_entry(db.root, entry);
  if (!from) return false;
  std::erase_if(from->entries, [&](const Entry& e) { return e.uuid == entry; });
  record_deleted(db, entry, when);
  return true;
}

bool delete_group(Database& db, const Uuid& group, Time when) {
  Group* from = parent_of_group(db.root, group);
  if (!from) return false;
  auto it = std::find_if(from->groups.begin(), from->groups.end(), [&](const Group& g) { return g.uuid == group; });
  // The subtree has to be recorded while it still exists. Each entry and subgroup gets its own
  // record, so a merge can tell that they were deleted too.
  record_subtree(db, *it, when);
  from->groups.erase(it);
  return true;
}

}  // namespace kv::tresor::kdbx
