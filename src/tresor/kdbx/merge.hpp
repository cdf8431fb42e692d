#pragma once
// Merging one database into another (the target changes, the source is only
// read). The rules, applied in this order:
//  1. Groups and entries are matched by UUID; current entries only, history
//     items never match.
//  2. A group or entry missing from the target is copied in, unless the
//     target deleted it at or after the source's last modification of it.
//     It lands under the counterpart of its source parent; parents that the
//     target lacks come along first.
//  3. Placement: when both sides hold the object, the side with the newer
//     LocationChanged decides the parent group.
//  4. Contents: the version with the newer LastModificationTime wins; the
//     other one goes into the history. Histories of both sides are united,
//     de-duplicated by modification time and ordered oldest first, then cut
//     to the target's HistoryMaxItems and HistoryMaxSize (the oldest go).
//     Equal times keep the target's version. Attachments and their
//     protection travel with the version they belong to.
//  5. DeletedObjects of both sides are united (the later time wins) and
//     applied to the target: an entry or group deleted at or after its last
//     modification is removed (a group only once it is empty); an object
//     changed after its deletion stays and its deletion record is dropped.
//  6. Meta: custom icons and custom data are united (newer wins), name,
//     description, default user name and recycle bin follow their newer
//     change time.
#include <cstddef>

#include "tresor/kdbx/error.hpp"
#include "tresor/kdbx/model.hpp"

namespace kv::tresor::kdbx {

struct MergeReport {
  std::size_t entries_added = 0;
  std::size_t entries_updated = 0;  // the source version won
  std::size_t entries_moved = 0;
  std::size_t groups_added = 0;
  std::size_t objects_deleted = 0;
};

// Refuses databases in which a group or current entry lacks a UUID or shares
// one (the reader never produces them).
Result<MergeReport> merge_into(Database& target, const Database& source);

}  // namespace kv::tresor::kdbx
