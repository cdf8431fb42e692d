#pragma once
// Operations on the database tree that the vault needs: look-ups by UUID
// among current entries (history items are never found), creating, editing
// with history, moving and deleting.
#include <functional>
#include <optional>
#include <string_view>

#include "tresor/kdbx/model.hpp"

namespace kv::tresor::kdbx {

Entry* find_entry(Group& root, const Uuid& id);
const Entry* find_entry(const Group& root, const Uuid& id);
Group* find_group(Group& root, const Uuid& id);
const Group* find_group(const Group& root, const Uuid& id);
// The group that directly holds an entry or a group; nothing for the root.
Group* parent_of_entry(Group& root, const Uuid& entry);
Group* parent_of_group(Group& root, const Uuid& group);

void for_each_entry(const Group& g, const std::function<void(const Group&, const Entry&)>& fn);
void for_each_group(const Group& g, const std::function<void(const Group&)>& fn);
std::size_t count_entries(const Group& g);

// A new entry (random UUID, all times set to now) appended to the group.
Entry& create_entry(Group& group, Time now);
// A new child group (random UUID, all times set to now).
Group& create_group(Group& parent, std::string name, Time now);

// Sets a field, adding it when missing; the protection flag is replaced.
void set_field(Entry& e, std::string_view key, std::string_view value, bool protect);
// The same, taking the value's buffer over instead of copying it.
void set_field_taken(Entry& e, std::string_view key, SecretString&& value, bool protect);
// Appends a copy of the entry's present state (without its own history) to
// its history, which is kept oldest first as the format keeps it, then
// applies the history limits of the meta data.
void copy_to_history(Entry& e, const Meta& meta);
// Drops the oldest history items while there are more than HistoryMaxItems
// or, counting from the newest, they hold more than HistoryMaxSize bytes
// (fields, auto-type, attachment contents once each); a negative limit is none.
void truncate_history(Entry& e, const Meta& meta);

// Moves an entry into another group. With a stamp the location-changed time
// is set to it. False when the entry or the group is missing.
bool move_entry(Group& root, const Uuid& entry, const Uuid& target_group, std::optional<Time> stamp);
// Moves a group (not into itself or its own subtree).
bool move_group(Group& root, const Uuid& group, const Uuid& target_parent, std::optional<Time> stamp);

// Removes an entry for good and records (UUID, time) in DeletedObjects.
bool delete_entry(Database& db, const Uuid& entry, Time when);
// Removes a group with everything in it, recording every removed object.
bool delete_group(Database& db, const Uuid& group, Time when);

}  // namespace kv::tresor::kdbx
