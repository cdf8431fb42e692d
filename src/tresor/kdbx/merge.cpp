/*
 * Merges a source database into a target in place, matching groups and entries by UUID and
 * settling conflicts by their timestamps. merge_into refuses unsuitable input before anything
 * changes, then Merger::run gathers the deletions of both sides, walks the source tree and applies
 * what differs to the target. Deletions are carried out after that walk, when the merged
 * modification times are known. The deleted_ map is shared by these steps: an object that outlives
 * its deletion is taken out of it, and what remains becomes the target's new deletion list.
 */
#include "tresor/kdbx/merge.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "tresor/kdbx/operations.hpp"

namespace kv::tresor::kdbx {
namespace {

template <class V>
using UuidMap = std::unordered_map<Uuid, V, UuidHash>;

// Every group and current entry has a UUID of its own, so that look-ups by
// UUID find one object and the walk up the source parents ends at the root.
bool uuids_distinct(const Group& root) {
  // Groups and entries have separate sets, so a group and an entry may share a UUID. History
  // versions are not looked at, as they normally carry the UUID of their entry.
  std::unordered_set<Uuid, UuidHash> groups, entries;
  bool ok = true;
  for_each_group(root, [&](const Group& g) {
    ok = ok && !is_nil(g.uuid) && groups.insert(g.uuid).second;
    for (const auto& e : g.entries) ok = ok && !is_nil(e.uuid) && entries.insert(e.uuid).second;
  });
  return ok;
}

Entry without_history(const Entry& e) {
  Entry copy = e;
  copy.history.clear();
  return copy;
}

// Both histories plus extra versions, oldest first, one version per
// modification time; `current` itself is never kept in its own history.
std::vector<Entry> unite_histories(std::vector<Entry> target, const std::vector<Entry>& source,
                                   std::vector<Entry> extra, Time current) {
  target.insert(target.end(), source.begin(), source.end());
  for (auto& e : extra) target.push_back(std::move(e));
  // Being stable, the sort keeps the order target, source, extra among equal times, and the loop
  // below keeps the first of them. Target 10, source 20, extra 20 and current 30 give 10 and the
  // source's 20.
  std::stable_sort(target.begin(), target.end(), [](const Entry& a, const Entry& b) {
    return a.times.last_modification < b.times.last_modification;
  });
  std::vector<Entry> out;
  for (auto& e : target) {
    if (e.times.last_modification == current) continue;
    if (!out.empty() && out.back().times.last_modification == e.times.last_modification) continue;
    out.push_back(std::move(e));
  }
  return out;
}

class Merger {
 public:
  Merger(Database& target, const Database& source) : t_(target), s_(source) {}

  // The order matters: merge_group and merge_entry consult the noted deletions and the indexes,
  // and write_deleted_objects must come after apply_deletions has dropped the deletions that lost.
  MergeReport run() {
    for (const auto& d : t_.deleted_objects) note_deletion(d);
    for (const auto& d : s_.deleted_objects) note_deletion(d);
    index_source(s_.root);
    index_target_entries(t_.root);
    merge_children(s_.root);
    apply_deletions();
    merge_meta();
    write_deleted_objects();
    return report_;
  }

 private:
  // With the same object deleted on both sides the later time wins: 40 and 70 give 70. Each UUID
  // enters deletion_order_ once, at its first appearance.
  void note_deletion(const DeletedObject& d) {
    auto [it, added] = deleted_.emplace(d.uuid, d.deletion);
    if (added) deletion_order_.push_back(d.uuid);
    else it->second = std::max(it->second, d.deletion);
  }

  // A tie goes to the deletion: an object modified at 100 and deleted at 100 counts as deleted,
  // one modified at 101 does not.
  bool deleted_since(const Uuid& id, Time modified) const {
    auto it = deleted_.find(id);
    return it != deleted_.end() && it->second >= modified;
  }

  void index_source(const Group& g) {
    source_groups_[g.uuid] = &g;
    for (const auto& child : g.groups) {
      source_parent_[child.uuid] = g.uuid;
      index_source(child);
    }
  }

  // Holds UUIDs instead of pointers, as groups change their place in memory during the merge.
  // merge_entry must update it on each addition and move, because apply_deletions finds entries
  // through it.
  void index_target_entries(const Group& g) {
    for (const auto& e : g.entries) target_entry_parent_[e.uuid] = g.uuid;
    for (const auto& child : g.groups) index_target_entries(child);
  }

  static Group shallow_copy(const Group& g) {
    Group copy = g;
    copy.entries.clear();
    copy.groups.clear();
    return copy;
  }

  // The target group for a source group, created with its missing parents.
  Group* ensure_group(const Uuid& source_group) {
    // The two roots stand for each other even when their UUIDs differ. This also ends the
    // recursion up the source parents.
    if (source_group == s_.root.uuid) return &t_.root;
    if (Group* g = find_group(t_.root, source_group)) return g;
    auto parent_id = source_parent_.find(source_group);
    auto source = source_groups_.find(source_group);
    if (parent_id == source_parent_.end() || source == source_groups_.end()) return &t_.root;
    Group* parent = ensure_group(parent_id->second);
    // Copied without its contents, so that each child and entry goes through its own merge step
    // and deletion check.
    parent->groups.push_back(shallow_copy(*source->second));
    // The group exists again, so its old deletion must not remove it in apply_deletions.
    deleted_.erase(source_group);
    ++report_.groups_added;
    return &parent->groups.back();
  }

  void merge_children(const Group& sg) {
    for (const auto& child : sg.groups) {
      // The group comes before its children, so its own deletion check is made before a child can
      // ask for it as a parent.
      merge_group(sg, child);
      merge_children(child);
    }
    for (const auto& se : sg.entries) merge_entry(sg, se);
  }

  void merge_group(const Group& source_parent, const Group& sg) {
    Group* tg = find_group(t_.root, sg.uuid);
    if (!tg) {
      // A group held back here can still be created later through ensure_group, when a child or
      // entry in it is newer than its own deletion.
      if (!deleted_since(sg.uuid, sg.times.last_modification)) ensure_group(sg.uuid);
      return;
    }
    if (sg.times.last_modification > tg->times.last_modification) {
      Group updated = shallow_copy(sg);
      updated.entries = std::move(tg->entries);
      updated.groups = std::move(tg->groups);
      // Keeps the target's location time, because the comparison below still has to tell whose
      // move is the later one.
      updated.times.location_changed = tg->times.location_changed;
      *tg = std::move(updated);
    }
    Group* current_parent = parent_of_group(t_.root, sg.uuid);
    Time newest_location = std::max(tg->times.location_changed, sg.times.location_changed);
    if (sg.times.location_changed > tg->times.location_changed && current_parent &&
        current_parent->uuid != counterpart(source_parent.uuid)) {
      Uuid destination = ensure_group(source_parent.uuid)->uuid;
      move_group(t_.root, sg.uuid, destination, std::nullopt);
    }
    // Looked up again, since a move takes the group out of the place tg points to.
    find_group(t_.root, sg.uuid)->times.location_changed = newest_location;
  }

  // Maps a source parent to its target UUID. Without it, children of two roots with different
  // UUIDs would look moved when they are not.
  Uuid counterpart(const Uuid& source_group) const {
    return source_group == s_.root.uuid ? t_.root.uuid : source_group;
  }

  void merge_entry(const Group& sg, const Entry& se) {
    auto where = target_entry_parent_.find(se.uuid);
    if (where == target_entry_parent_.end()) {
      if (deleted_since(se.uuid, se.times.last_modification)) return;
      Group* g = ensure_group(sg.uuid);
      g->entries.push_back(se);
      target_entry_parent_[se.uuid] = g->uuid;
      deleted_.erase(se.uuid);
      ++report_.entries_added;
      return;
    }
    Group* tg = find_group(t_.root, where->second);
    if (!tg) return;
    auto it = std::find_if(tg->entries.begin(), tg->entries.end(), [&](const Entry& e) { return e.uuid == se.uuid; });
    if (it == tg->entries.end()) return;
    Entry& te = *it;
    Time target_location = te.times.location_changed;
    Time newest_location = std::max(target_location, se.times.location_changed);
    // The newer version becomes current and the other goes into the history. Target 50 and source
    // 80 give the source's fields with the version of 50 kept; on equal times the target's fields
    // stay and just the histories are united.
    if (se.times.last_modification > te.times.last_modification) {
      Entry merged = without_history(se);
      merged.history = unite_histories(std::move(te.history), se.history, {without_history(te)},
                                       se.times.last_modification);
      te = std::move(merged);
      truncate_history(te, t_.meta);
      ++report_.entries_updated;
    } else {
      std::vector<Entry> extra;
      if (se.times.last_modification < te.times.last_modification) extra.push_back(without_history(se));
      te.history = unite_histories(std::move(te.history), se.history, std::move(extra), te.times.last_modification);
      truncate_history(te, t_.meta);
    }
    // Written before the move, after which te no longer refers to this entry. target_location
    // keeps the old value for the comparison below.
    te.times.location_changed = newest_location;
    if (se.times.location_changed > target_location && tg->uuid != counterpart(sg.uuid)) {
      Uuid destination = ensure_group(sg.uuid)->uuid;
      move_entry(t_.root, se.uuid, destination, std::nullopt);
      target_entry_parent_[se.uuid] = destination;
      ++report_.entries_moved;
    }
  }

  void apply_deletions() {
    // Collects the UUIDs whose deletion lost to a later change. They are erased after the loop, as
    // erasing from deleted_ while walking it would invalidate the iterator.
    std::vector<Uuid> kept;
    for (const auto& [id, when] : deleted_) {
      auto where = target_entry_parent_.find(id);
      if (where == target_entry_parent_.end()) continue;
      Group* g = find_group(t_.root, where->second);
      if (!g) continue;
      auto it = std::find_if(g->entries.begin(), g->entries.end(), [&](const Entry& e) { return e.uuid == id; });
      if (it == g->entries.end()) continue;
      if (it->times.last_modification <= when) {
        g->entries.erase(it);
        ++report_.objects_deleted;
      } else {
        kept.push_back(id);
      }
    }
    delete_groups(t_.root, kept);
    for (const auto& id : kept) deleted_.erase(id);
  }

  // Post-order, so a group emptied by the deletion of its children can go too.
  void delete_groups(Group& g, std::vector<Uuid>& kept) {
    for (auto& child : g.groups) delete_groups(child, kept);
    std::erase_if(g.groups, [&](const Group& child) {
      auto it = deleted_.find(child.uuid);
      if (it == deleted_.end()) return false;
      // A group stays if it was changed after its deletion or still holds anything, so a surviving
      // entry keeps its parents. The root is not a candidate, since just the children of g are
      // removed.
      if (child.times.last_modification > it->second || !child.entries.empty() || !child.groups.empty()) {
        kept.push_back(child.uuid);
        return false;
      }
      ++report_.objects_deleted;
      return true;
    });
  }

  void merge_meta() {
    Meta& tm = t_.meta;
    const Meta& sm = s_.meta;
    // Equal times keep the target's value, and the time travels with the value so that a later
    // merge compares correctly.
    auto take_newer = [](std::string& tv, Time& tt, const std::string& sv, Time st) {
      if (st > tt) {
        tv = sv;
        tt = st;
      }
    };
    take_newer(tm.database_name, tm.database_name_changed, sm.database_name, sm.database_name_changed);
    take_newer(tm.database_description, tm.database_description_changed, sm.database_description,
               sm.database_description_changed);
    take_newer(tm.default_user_name, tm.default_user_name_changed, sm.default_user_name, sm.default_user_name_changed);
    // The three recycle bin fields share one timestamp and are taken together, so the switch and
    // the group it refers to come from the same side.
    if (sm.recycle_bin_changed > tm.recycle_bin_changed) {
      tm.recycle_bin_enabled = sm.recycle_bin_enabled;
      tm.recycle_bin = sm.recycle_bin;
      tm.recycle_bin_changed = sm.recycle_bin_changed;
    }
    // Icons, and the custom data below, are united: unknown ones are added, known ones replaced if
    // the source's is newer, and those found just in the target stay.
    for (const auto& icon : sm.custom_icons) {
      auto it = std::find_if(tm.custom_icons.begin(), tm.custom_icons.end(),
                             [&](const CustomIcon& c) { return c.uuid == icon.uuid; });
      if (it == tm.custom_icons.end()) tm.custom_icons.push_back(icon);
      else if (icon.last_modification > it->last_modification) *it = icon;
    }
    for (const auto& item : sm.custom_data) {
      auto it = std::find_if(tm.custom_data.begin(), tm.custom_data.end(),
                             [&](const CustomDataItem& c) { return c.key == item.key; });
      if (it == tm.custom_data.end()) tm.custom_data.push_back(item);
      else if (item.last_modification > it->last_modification) *it = item;
    }
  }

  void write_deleted_objects() {
    t_.deleted_objects.clear();
    // Walks deletion_order_ because the hash map has no stable order; UUIDs whose object survived
    // are no longer in the map and are skipped.
    for (const auto& id : deletion_order_)
      if (auto it = deleted_.find(id); it != deleted_.end()) t_.deleted_objects.push_back({id, it->second});
  }

  Database& t_;
  const Database& s_;
  MergeReport report_;
  UuidMap<Time> deleted_;
  std::vector<Uuid> deletion_order_;
  UuidMap<const Group*> source_groups_;
  UuidMap<Uuid> source_parent_;
  UuidMap<Uuid> target_entry_parent_;
};

}  // namespace

Result<MergeReport> merge_into(Database& target, const Database& source) {
  // Compares addresses, so an equal copy may be merged. The same object may not, as the source is
  // read while the target changes.
  if (&target == &source) return std::unexpected(Error{ErrorKind::merge_failed, "a database cannot be merged into itself"});
  if (!uuids_distinct(target.root) || !uuids_distinct(source.root))
    return std::unexpected(Error{ErrorKind::merge_failed, "a group or entry has no UUID or shares one with another"});
  Merger m(target, source);
  return m.run();
}

}  // namespace kv::tresor::kdbx
