// Reading the XML body into the model.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <pugixml.hpp>

#include "tresor/kdbx/block_stream.hpp"
#include "tresor/kdbx/codec.hpp"
#include "tresor/kdbx/gzip.hpp"
#include "tresor/kdbx/xml_body.hpp"

namespace kv::tresor::kdbx {
namespace {

// Bounds the recursion of read_group, which goes one call deeper for each nested Group, and of
// printing kept elements. Text nodes count as a level too.
constexpr int kMaxDepth = 256;

struct StringCollector : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Reads one parsed document into one Database. Most problems go through fail() and reading carries
// on with a neutral value, so callers inside the class need no error paths; run() reports the
// error at the end.
class BodyReader {
 public:
  BodyReader(XmlReadInput& in) : in_(in) {}

  // The order of steps matters. The depth check comes before anything recursive, unmasking before
  // anything that looks up unmasked_, and Meta before the groups, because KDBX 3.1 attachments
  // refer to binaries collected from Meta. On an error db may already be partly filled.
  Result<void> run(pugi::xml_document& doc, Database& db) {
    if (!check_depth(doc)) return corrupt("XML nesting is too deep");
    unmask_protected_values(doc);
    auto file = doc.child("KeePassFile");
    if (!file) return corrupt("XML body has no KeePassFile element");
    auto meta = file.child("Meta");
    read_meta(meta, db.meta);
    auto root = file.child("Root");
    auto group = root.child("Group");
    if (!group) fail("XML body has no root group");
    else read_group(group, db.root);
    // Waits until the whole tree is read, since a repeated UUID can only be told from the first
    // one when both are in the model.
    give_fresh_uuids(db.root);
    for (auto child : root.children()) {
      std::string_view name = child.name();
      if (name == "DeletedObjects") {
        for (auto d : child.children("DeletedObject"))
          db.deleted_objects.push_back({uuid(d.child("UUID")), time(d.child("DeletionTime"))});
      } else if (name != "Group" && child.type() == pugi::node_element) {
        db.unknown_root.push_back(kept_xml(child));
      }
    }
    if (error_) return std::unexpected(*error_);
    return {};
  }

 private:
  // Keeps the first error, as later ones may just follow from it.
  void fail(std::string detail) {
    if (!error_) error_ = corrupt(detail).error();
  }

  // Groups and current entries that lack a UUID or repeat one seen before
  // (in document order) get a fresh one, so every later look-up by UUID
  // finds exactly one object; an entry's history follows its entry.
  static void give_fresh_uuids(Group& root) {
    // Groups and entries are tracked apart, so a group and an entry may share a UUID without
    // either being changed.
    std::unordered_set<Uuid, UuidHash> groups, entries;
    auto fresh = [](Uuid& id, std::unordered_set<Uuid, UuidHash>& seen) {
      // A nil id is replaced without being put into the set. If two entries both carry UUID 5, the
      // first visited inserts it and keeps it; for the second the insert fails and it gets a
      // random one.
      if (is_nil(id) || !seen.insert(id).second) {
        id = random_uuid();
        seen.insert(id);
        return true;
      }
      return false;
    };
    // An explicit stack instead of recursion. The pointers stay valid because no group or entry is
    // added or removed during the walk.
    std::vector<Group*> todo{&root};
    while (!todo.empty()) {
      Group* g = todo.back();
      todo.pop_back();
      fresh(g->uuid, groups);
      for (auto& e : g->entries)
        if (fresh(e.uuid, entries))
          for (auto& h : e.history) h.uuid = e.uuid;
      // Pushed in reverse so that they pop in order: with subgroups A (holding A1) and B, the
      // visits are root, A, A1, B. The first holder of a UUID in that order is the one that keeps
      // it.
      for (auto it = g->groups.rbegin(); it != g->groups.rend(); ++it) todo.push_back(&*it);
    }
  }

  static bool check_depth(const pugi::xml_node& doc) {
    // Iterative walk, so a hostile nesting cannot exhaust the stack here.
    pugi::xml_node n = doc.first_child();
    // Nodes directly under the document are at depth 1, so depth 256 passes and 257 is refused.
    int depth = 1;
    while (n) {
      if (depth > kMaxDepth) return false;
      if (n.first_child()) {
        n = n.first_child();
        ++depth;
        continue;
      }
      // Climbs until a node has a sibling still to visit. After the last node the climb passes the
      // document itself, whose parent is a null node, and that ends the outer loop.
      while (n && !n.next_sibling()) {
        n = n.parent();
        --depth;
      }
      if (n) n = n.next_sibling();
    }
    return true;
  }

  // Protected values are XORed with one stream in document order, whatever
  // element they belong to in the model.
  void unmask_protected_values(pugi::xml_document& doc) {
    struct Walker : pugi::xml_tree_walker {
      BodyReader* self;
      bool for_each(pugi::xml_node& n) override {
        // The test goes by element name and attribute alone, not by place, so values inside
        // unknown elements use up their share of the stream too. Leaving one out would garble the
        // protected values that follow.
        if (n.type() == pugi::node_element && std::strcmp(n.name(), "Value") == 0 &&
            xml_true(n.attribute("Protected").value()))
          self->unmask(n);
        return true;
      }
    } walker;
    walker.self = this;
    doc.traverse(walker);
  }

  // Decodes, unmasks and files the bytes under the node's address. The document keeps the masked
  // text, so later code must ask unmasked_ before it trusts the text of a Value. A failure here
  // leaves the stream out of step, which does no harm because run() then returns an error.
  void unmask(const pugi::xml_node& n) {
    auto raw = base64_decode(n.child_value());
    if (!raw) return fail("a protected value is not valid Base64");
    if (!in_.stream) return fail("a protected value has no inner stream");
    in_.stream->apply(*raw);
    unmasked_.emplace(n.internal_object(), std::move(*raw));
  }

  // An unknown element as text, its protected values unmasked (Base64 of the
  // plain bytes), so that a write can mask them with its own stream.
  SecretString kept_xml(pugi::xml_node n) {
    // Goes by the unmasked_ table rather than the Protected attribute, so the text put in is the
    // result of the earlier pass and the stream is not touched again. The attribute stays, and the
    // writer finds the value by it.
    struct Unmasker : pugi::xml_tree_walker {
      BodyReader* self;
      bool for_each(pugi::xml_node& v) override {
        if (auto it = self->unmasked_.find(v.internal_object()); it != self->unmasked_.end())
          v.text().set(base64_encode(it->second).c_str());
        return true;
      }
    } unmasker;
    unmasker.self = this;
    unmasker.for_each(n);  // traverse() visits descendants only
    n.traverse(unmasker);
    StringCollector c;
    n.print(c, "", pugi::format_raw);
    SecretString kept(c.text);
    std::fill(c.text.begin(), c.text.end(), '\0');
    return kept;
  }

  // A missing or empty element gives the nil UUID without an error; other text must decode to
  // exactly 16 bytes. "AAAAAAAAAAAAAAAAAAAAAQ==" is 24 characters, two of them padding, and gives
  // 16 bytes ending in 1.
  Uuid uuid(const pugi::xml_node& n) {
    std::string_view text = n.child_value();
    if (text.empty()) return kNilUuid;
    auto raw = base64_decode(text);
    if (!raw || raw->size() != 16) {
      fail("a UUID is malformed");
      return kNilUuid;
    }
    return *uuid_from_bytes(*raw);
  }
  // Treats a nil UUID like a missing element. The writer relies on this for LastTopVisibleEntry,
  // which it writes as nil when unset.
  std::optional<Uuid> optional_uuid(const pugi::xml_node& n) {
    if (!n) return std::nullopt;
    Uuid u = uuid(n);
    if (is_nil(u)) return std::nullopt;
    return u;
  }
  // An absent or empty time is accepted as Time{}, but text that cannot be parsed fails the read,
  // unlike number(), which falls back quietly.
  Time time(const pugi::xml_node& n) {
    std::string_view text = n.child_value();
    if (text.empty()) return Time{};
    auto t = time_from_text(text);
    if (!t) fail("a time value is malformed");
    return t.value_or(Time{});
  }
  // The whole text must be a number that fits T. "12" gives 12, while "12x", " 12", an empty
  // element or an overflow gives the fallback, with no error.
  template <class T>
  T number(const pugi::xml_node& n, T fallback) {
    std::string_view text = n.child_value();
    T v{};
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc{} && p == text.data() + text.size() ? v : fallback;
  }
  // Three outcomes: missing, empty or null gives nullopt, the spellings of xml_true give true, and
  // other text gives false.
  std::optional<bool> tristate(const pugi::xml_node& n) {
    std::string_view text = n.child_value();
    if (!n || text.empty() || text == "null" || text == "Null") return std::nullopt;
    return xml_true(text);
  }

  // If Times is missing, n is a null node whose children read as empty, which gives Time{}
  // throughout, expires false and a count of 0.
  void read_times(const pugi::xml_node& n, Times& t) {
    t.creation = time(n.child("CreationTime"));
    t.last_modification = time(n.child("LastModificationTime"));
    t.last_access = time(n.child("LastAccessTime"));
    t.expiry = time(n.child("ExpiryTime"));
    t.location_changed = time(n.child("LocationChanged"));
    t.expires = xml_true(n.child_value("Expires"));
    t.usage_count = number<uint64_t>(n.child("UsageCount"), 0);
  }

  // The modification time stays unset when the element is absent, so that the writer leaves it out
  // again instead of writing a default time.
  void read_custom_data(const pugi::xml_node& n, CustomData& out) {
    for (auto item : n.children("Item")) {
      CustomDataItem c{item.child_value("Key"), item.child_value("Value"), std::nullopt};
      if (auto lm = item.child("LastModificationTime")) c.last_modification = time(lm);
      out.push_back(std::move(c));
    }
  }

  void read_meta(const pugi::xml_node& meta, Meta& m) {
    // Names in this set are not kept as unknown elements. A name added here must also be read into
    // the model, or its content is lost on the next save. HeaderHash and Binaries are listed
    // because they serve the read alone and the writer does not put them back.
    static const std::unordered_set<std::string_view> known = {
        "Generator", "HeaderHash", "SettingsChanged", "DatabaseName", "DatabaseNameChanged",
        "DatabaseDescription", "DatabaseDescriptionChanged", "DefaultUserName", "DefaultUserNameChanged",
        "MaintenanceHistoryDays", "Color", "MasterKeyChanged", "MasterKeyChangeRec", "MasterKeyChangeForce",
        "MasterKeyChangeForceOnce", "MemoryProtection", "CustomIcons", "RecycleBinEnabled", "RecycleBinUUID",
        "RecycleBinChanged", "EntryTemplatesGroup", "EntryTemplatesGroupChanged", "LastSelectedGroup",
        "LastTopVisibleGroup", "HistoryMaxItems", "HistoryMaxSize", "Binaries", "CustomData"};
    m = Meta{};
    m.generator = meta.child_value("Generator");
    if (auto s = meta.child("SettingsChanged")) m.settings_changed = time(s);
    m.database_name = meta.child_value("DatabaseName");
    m.database_name_changed = time(meta.child("DatabaseNameChanged"));
    m.database_description = meta.child_value("DatabaseDescription");
    m.database_description_changed = time(meta.child("DatabaseDescriptionChanged"));
    m.default_user_name = meta.child_value("DefaultUserName");
    m.default_user_name_changed = time(meta.child("DefaultUserNameChanged"));
    // The fallbacks in this method apply both when an element is missing and when its text is not
    // a valid number.
    m.maintenance_history_days = number<int>(meta.child("MaintenanceHistoryDays"), 365);
    m.color = meta.child_value("Color");
    m.master_key_changed = time(meta.child("MasterKeyChanged"));
    m.master_key_change_rec = number<int64_t>(meta.child("MasterKeyChangeRec"), -1);
    m.master_key_change_force = number<int64_t>(meta.child("MasterKeyChangeForce"), -1);
    m.master_key_change_force_once = tristate(meta.child("MasterKeyChangeForceOnce"));
    auto mp = meta.child("MemoryProtection");
    // Without the element the defaults of Meta stand. With it, a flag that is not listed inside
    // reads as false.
    if (mp) {
      m.memory_protection.title = xml_true(mp.child_value("ProtectTitle"));
      m.memory_protection.user_name = xml_true(mp.child_value("ProtectUserName"));
      m.memory_protection.password = xml_true(mp.child_value("ProtectPassword"));
      m.memory_protection.url = xml_true(mp.child_value("ProtectURL"));
      m.memory_protection.notes = xml_true(mp.child_value("ProtectNotes"));
    }
    for (auto icon : meta.child("CustomIcons").children("Icon")) {
      CustomIcon ci;
      ci.uuid = uuid(icon.child("UUID"));
      // Data that is not valid Base64 leaves the icon in the list with empty data, so references
      // to its UUID still find it.
      if (auto data = base64_decode(icon.child_value("Data"))) ci.data.assign(data->begin(), data->end());
      ci.name = icon.child_value("Name");
      if (auto lm = icon.child("LastModificationTime")) ci.last_modification = time(lm);
      m.custom_icons.push_back(std::move(ci));
    }
    if (auto rb = meta.child("RecycleBinEnabled")) m.recycle_bin_enabled = xml_true(rb.child_value());
    m.recycle_bin = uuid(meta.child("RecycleBinUUID"));
    m.recycle_bin_changed = time(meta.child("RecycleBinChanged"));
    m.entry_templates_group = uuid(meta.child("EntryTemplatesGroup"));
    m.entry_templates_group_changed = time(meta.child("EntryTemplatesGroupChanged"));
    m.last_selected_group = uuid(meta.child("LastSelectedGroup"));
    m.last_top_visible_group = uuid(meta.child("LastTopVisibleGroup"));
    m.history_max_items = number<int32_t>(meta.child("HistoryMaxItems"), 10);
    m.history_max_size = number<int64_t>(meta.child("HistoryMaxSize"), 6 * 1024 * 1024);
    read_custom_data(meta.child("CustomData"), m.custom_data);
    // Fills meta_binaries_ before run() gets to the groups, whose attachments look their contents
    // up there.
    read_meta_binaries(meta.child("Binaries"));
    check_header_hash(meta.child("HeaderHash"));
    for (auto child : meta.children())
      if (child.type() == pugi::node_element && !known.contains(child.name())) m.unknown.push_back(kept_xml(child));
  }

  // KDBX 3.1 keeps attachment contents in Meta.
  void read_meta_binaries(const pugi::xml_node& binaries) {
    for (auto b : binaries.children("Binary")) {
      auto id = number<int>(b.attribute("ID").as_string(), -1);
      // Catches a missing, unreadable or negative ID. Since no negative key gets into the map, the
      // -1 that read_entry passes for an unreadable Ref cannot match anything.
      if (id < 0) return fail("a binary has no ID");
      auto raw = base64_decode(b.child_value());
      if (!raw) return fail("a binary is not valid Base64");
      auto content = std::make_shared<BinaryData>();
      if (xml_true(b.attribute("Compressed").value())) {
        auto plain = gunzip(*raw);
        if (!plain) return fail("a compressed binary is invalid");
        content->data = std::move(*plain);
      } else {
        content->data = std::move(*raw);
      }
      meta_binaries_[id] = std::move(content);
    }
  }

  // The same rule as the overload above, for attribute values, which pugixml hands out as C
  // strings that are empty when the attribute is missing.
  template <class T>
  T number(const char* text, T fallback) {
    std::string_view s = text;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && p == s.data() + s.size() ? v : fallback;
  }

  // Compares only when the body has the element and the caller passed a hash; otherwise there is
  // nothing to compare and the read goes on.
  void check_header_hash(const pugi::xml_node& n) {
    if (!n || !in_.header_hash) return;
    auto stored = base64_decode(n.child_value());
    if (!stored || !equal_digest(*stored, *in_.header_hash)) fail("the header does not match its hash in the body");
  }

  // Ref is a position in the caller's pool if there is one, otherwise an ID from Meta/Binaries.
  // Attachments with the same Ref share one content object, which pool_binaries later recognises
  // by its address.
  std::shared_ptr<const BinaryData> binary_ref(int ref) {
    if (in_.binaries) {
      if (ref >= 0 && static_cast<std::size_t>(ref) < in_.binaries->size()) return (*in_.binaries)[static_cast<std::size_t>(ref)];
    } else if (auto it = meta_binaries_.find(ref); it != meta_binaries_.end()) {
      return it->second;
    }
    fail("an attachment refers to a missing binary");
    return nullptr;
  }

  // Being in unmasked_ is what marks a value as protected. For such a value the document still has
  // the masked Base64, so the text must come from the table.
  SecretString text_value(const pugi::xml_node& value, bool& protect) {
    auto it = unmasked_.find(value.internal_object());
    protect = it != unmasked_.end();
    if (protect) return SecretString(as_text(it->second));
    return SecretString(value.child_value());
  }

  // With in_history set, a History inside a history entry is ignored, so versions go one level
  // deep. As "History" is a known name, it is not kept as unknown either.
  void read_entry(const pugi::xml_node& n, Entry& e, bool in_history) {
    static const std::unordered_set<std::string_view> known = {
        "UUID", "IconID", "CustomIconUUID", "ForegroundColor", "BackgroundColor", "OverrideURL", "Tags",
        "QualityCheck", "PreviousParentGroup", "Times", "String", "Binary", "AutoType", "History", "CustomData"};
    e.uuid = uuid(n.child("UUID"));
    e.icon = number<int>(n.child("IconID"), 0);
    e.custom_icon = optional_uuid(n.child("CustomIconUUID"));
    e.foreground_color = n.child_value("ForegroundColor");
    e.background_color = n.child_value("BackgroundColor");
    e.override_url = n.child_value("OverrideURL");
    e.tags = n.child_value("Tags");
    e.quality_check = tristate(n.child("QualityCheck"));
    e.previous_parent = optional_uuid(n.child("PreviousParentGroup"));
    read_times(n.child("Times"), e.times);
    for (auto s : n.children("String")) {
      Field f;
      f.key = s.child_value("Key");
      f.value = text_value(s.child("Value"), f.protect);
      e.fields.push_back(std::move(f));
    }
    for (auto b : n.children("Binary")) {
      Attachment a;
      a.name = b.child_value("Key");
      auto value = b.child("Value");
      // A value with Ref points into the pool. One without carries its content inline, and gets a
      // content object of its own that the writer will pool like the rest.
      if (auto ref = value.attribute("Ref")) {
        a.content = binary_ref(number<int>(ref.value(), -1));
      } else {
        auto content = std::make_shared<BinaryData>();
        if (auto it = unmasked_.find(value.internal_object()); it != unmasked_.end()) {
          content->data = it->second;
          content->protect = true;
        } else if (auto raw = base64_decode(value.child_value())) {
          content->data = std::move(*raw);
        }
        a.content = std::move(content);
      }
      // The content is null only after binary_ref has recorded an error, so no attachment without
      // content enters the model.
      if (a.content) e.attachments.push_back(std::move(a));
    }
    auto at = n.child("AutoType");
    // When AutoType is missing, the defaults of Entry stay in force.
    if (at) {
      e.auto_type.enabled = xml_true(at.child_value("Enabled"));
      e.auto_type.obfuscation = number<int>(at.child("DataTransferObfuscation"), 0);
      e.auto_type.default_sequence = at.child_value("DefaultSequence");
      for (auto a : at.children("Association"))
        e.auto_type.associations.push_back({a.child_value("Window"), a.child_value("KeystrokeSequence")});
    }
    read_custom_data(n.child("CustomData"), e.custom_data);
    if (!in_history)
      for (auto h : n.child("History").children("Entry")) read_entry(h, e.history.emplace_back(), true);
    for (auto child : n.children())
      if (child.type() == pugi::node_element && !known.contains(child.name())) e.unknown.push_back(kept_xml(child));
  }

  // Calls itself for subgroups, with the depth already bounded by check_depth.
  void read_group(const pugi::xml_node& n, Group& g) {
    static const std::unordered_set<std::string_view> known = {
        "UUID", "Name", "Notes", "IconID", "CustomIconUUID", "Times", "IsExpanded", "DefaultAutoTypeSequence",
        "EnableAutoType", "EnableSearching", "LastTopVisibleEntry", "Tags", "PreviousParentGroup", "CustomData",
        "Entry", "Group"};
    g.uuid = uuid(n.child("UUID"));
    g.name = n.child_value("Name");
    g.notes = n.child_value("Notes");
    g.icon = number<int>(n.child("IconID"), 48);
    g.custom_icon = optional_uuid(n.child("CustomIconUUID"));
    read_times(n.child("Times"), g.times);
    auto expanded = n.child("IsExpanded");
    // A missing element counts as expanded, while an empty one counts as collapsed.
    g.is_expanded = !expanded || xml_true(expanded.child_value());
    g.default_auto_type_sequence = n.child_value("DefaultAutoTypeSequence");
    g.enable_auto_type = tristate(n.child("EnableAutoType"));
    g.enable_searching = tristate(n.child("EnableSearching"));
    g.last_top_visible_entry = optional_uuid(n.child("LastTopVisibleEntry"));
    g.tags = n.child_value("Tags");
    g.previous_parent = optional_uuid(n.child("PreviousParentGroup"));
    read_custom_data(n.child("CustomData"), g.custom_data);
    // Entries and subgroups go to separate lists, each in document order; how they were
    // interleaved is not remembered. The writer masks in the order it writes, so this does not
    // upset the stream.
    for (auto child : n.children()) {
      std::string_view name = child.name();
      if (name == "Entry") read_entry(child, g.entries.emplace_back(), false);
      else if (name == "Group") read_group(child, g.groups.emplace_back());
      else if (child.type() == pugi::node_element && !known.contains(name)) g.unknown.push_back(kept_xml(child));
    }
  }

  XmlReadInput& in_;
  // Plain bytes of the protected values by the address of their node. The keys mean something only
  // while the pugi document lives, which read_xml_body sees to by owning both.
  std::unordered_map<const void*, SecureBytes> unmasked_;
  std::unordered_map<int, std::shared_ptr<const BinaryData>> meta_binaries_;
  std::optional<Error> error_;
};

}  // namespace

Result<void> read_xml_body(std::span<std::uint8_t> xml, XmlReadInput& in, Database& db) {
  pugi::xml_document doc;
  // The nodes point into xml, so the buffer has to stay untouched until run() returns.
  // parse_ws_pcdata_single keeps text made of blanks when it is an element's sole content: a
  // password of two spaces would otherwise read as empty.
  auto parsed = doc.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                                        pugi::encoding_utf8);
  if (!parsed) return corrupt(std::string("XML body is malformed: ") + parsed.description());
  BodyReader reader(in);
  return reader.run(doc, db);
}

}  // namespace kv::tresor::kdbx
