// The vault body writer against the document-tree writer it replaced: the
// same database, the same inner stream, the same bytes.
#include "tresor/kdbx/xml_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <openssl/sha.h>
#include <pugixml.hpp>

#include "tresor/kdbx/codec.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor::kdbx {
namespace tree_reference {

// The earlier writer, kept here as the reference: it builds the whole
// document and prints it at the end.
struct SecureCollector : pugi::xml_writer {
  SecureBytes out;
  // pugixml hands the printed text over in several chunks. Appending each at the end keeps them in
  // document order, behind anything already in the buffer.
  void write(const void* data, size_t size) override {
    auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
  }
};

// XML 1.0 cannot carry most control characters; they are dropped.
std::string xml_safe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise compare as
    // negative and be dropped with the control characters. So "a\x01b\n" becomes "ab\n", while "ä"
    // keeps both of its bytes.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
  }
  return out;
}

// Builds the tree strictly in document order, because masking a protected value uses up the next
// stretch of the inner stream. Reordering two calls that can reach a protected value changes the
// masked bytes of both. The index maps and the error belong to a single write, so an instance
// serves one run().
class TreeWriter {
 public:
  TreeWriter(InnerStream& stream, BinaryPool& pool) : stream_(stream), pool_(pool) {}

  // Fills the tree first, then checks for an error, then prints. By the time anything is printed,
  // the stream has been advanced past every protected value and the pool holds every attachment.
  Result<SecureBytes> run(const Database& db, const std::function<void(SecureBytes&)>& prefix) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    decl.append_attribute("standalone") = "yes";
    auto file = doc.append_child("KeePassFile");
    write_meta(file.append_child("Meta"), db.meta);
    auto root = file.append_child("Root");
    write_group(root.append_child("Group"), db.root);
    auto deleted = root.append_child("DeletedObjects");
    for (const auto& d : db.deleted_objects) {
      auto n = deleted.append_child("DeletedObject");
      uuid(n, "UUID", d.uuid);
      time(n, "DeletionTime", d.deletion);
    }
    append_unknown(root, db.unknown_root);
    // The helpers return nothing and leave a failure in error_, so the tree is built to its end
    // before this check. A failed write yields no bytes, but the stream and the pool have already
    // been changed.
    if (error_) return std::unexpected(*error_);
    // The text is measured first and then written once into a buffer of its
    // size: no regrowth, which would hold two copies of a large body.
    struct Counter : pugi::xml_writer {
      std::size_t size = 0;
      void write(const void*, size_t n) override { size += n; }
    } counter;
    // Both saves must use the same indent, flags and encoding, or the count would not fit the text
    // that is written.
    doc.save(counter, "", pugi::format_raw, pugi::encoding_utf8);
    SecureCollector out;
    // Called after the tree is built, since the caller's prefix lists the pool, and write_group()
    // has just filled it. The reserve below therefore adds the prefix's size to the text's.
    if (prefix) prefix(out.out);
    out.out.reserve(out.out.size() + counter.size);
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(out.out);
  }

 private:
  void text(pugi::xml_node parent, const char* name, std::string_view value) {
    auto n = parent.append_child(name);
    // An empty value still leaves its element behind, just without a text node. Passing a C string
    // loses nothing, as xml_safe() has already dropped any NUL.
    if (!value.empty()) n.text().set(xml_safe(value).c_str());
  }
  void boolean(pugi::xml_node parent, const char* name, bool v) { text(parent, name, v ? "True" : "False"); }
  void tristate(pugi::xml_node parent, const char* name, std::optional<bool> v) {
    // An unset value is written as the word "null", which keeps it apart from an explicit "False".
    text(parent, name, v ? (*v ? "True" : "False") : "null");
  }
  template <class T>
  void number(pugi::xml_node parent, const char* name, T v) {
    text(parent, name, std::to_string(v));
  }
  void uuid(pugi::xml_node parent, const char* name, const Uuid& u) { text(parent, name, base64_encode(u)); }
  void time(pugi::xml_node parent, const char* name, Time t) { text(parent, name, time_to_kdbx4(t)); }

  // Kept elements go back as read; their protected values are masked with
  // this write's stream at their place in document order.
  void append_unknown(pugi::xml_node parent, const UnknownElements& unknown) {
    for (const auto& xml : unknown) {
      // One kept string may add several sibling nodes. Remembering the last child from before the
      // parse lets the loop below mask exactly the new ones; with no earlier child, they begin at
      // the parent's first.
      pugi::xml_node before = parent.last_child();
      // The whitespace flag keeps text made of blanks alone when it is an element's sole content,
      // as in "<Key> </Key>". The default flags would drop it.
      if (!parent.append_buffer(xml.view().data(), xml.view().size(),
                                pugi::parse_default | pugi::parse_ws_pcdata_single)) {
        error_ = write_failed("a kept XML element cannot be written back").error();
        // The next kept element is still tried, but error_ stays set, so run() fails in the end.
        // If several fail, the last error is the one reported.
        continue;
      }
      for (auto n = before ? before.next_sibling() : parent.first_child(); n; n = n.next_sibling()) mask_kept(n);
    }
  }

  // Walks one kept element from the top down, so that several protected values inside it take
  // their stretches of the stream in document order.
  void mask_kept(pugi::xml_node kept) {
    struct Masker : pugi::xml_tree_walker {
      TreeWriter* self;
      bool for_each(pugi::xml_node& n) override {
        // Other elements pass through unchanged. A missing Protected attribute reads as an empty
        // string in pugixml, so it needs no check of its own.
        if (n.type() != pugi::node_element || std::strcmp(n.name(), "Value") != 0 ||
            !xml_true(n.attribute("Protected").value()))
          return true;
        // A kept protected value holds the Base64 of its plain bytes. It is decoded, masked in
        // place and encoded again, replacing the text in the tree.
        auto plain = base64_decode(n.child_value());
        if (!plain) {
          self->error_ = write_failed("a kept protected value is not valid Base64").error();
          // Returning false ends the walk, and on the kept element itself it also skips traverse()
          // below.
          return false;
        }
        self->stream_.apply(*plain);
        n.text().set(base64_encode(*plain).c_str());
        return true;
      }
    } masker;
    masker.self = this;
    if (masker.for_each(kept)) kept.traverse(masker);  // traverse() visits descendants only
  }

  void write_times(pugi::xml_node parent, const Times& t) {
    auto n = parent.append_child("Times");
    time(n, "CreationTime", t.creation);
    time(n, "LastModificationTime", t.last_modification);
    time(n, "LastAccessTime", t.last_access);
    time(n, "ExpiryTime", t.expiry);
    boolean(n, "Expires", t.expires);
    number(n, "UsageCount", t.usage_count);
    time(n, "LocationChanged", t.location_changed);
  }

  void write_custom_data(pugi::xml_node parent, const CustomData& data) {
    // No items means no element at all, unlike text(), which writes an empty one.
    if (data.empty()) return;
    auto n = parent.append_child("CustomData");
    for (const auto& item : data) {
      auto i = n.append_child("Item");
      text(i, "Key", item.key);
      text(i, "Value", item.value);
      if (item.last_modification) time(i, "LastModificationTime", *item.last_modification);
    }
  }

  // The order of these calls is the order of the elements in the output, and so part of the byte
  // comparison. Optional members are left out when unset. Kept elements come last; their protected
  // values are masked before those of the groups, because run() writes Meta first.
  void write_meta(pugi::xml_node n, const Meta& m) {
    text(n, "Generator", m.generator);
    if (m.settings_changed) time(n, "SettingsChanged", *m.settings_changed);
    text(n, "DatabaseName", m.database_name);
    time(n, "DatabaseNameChanged", m.database_name_changed);
    text(n, "DatabaseDescription", m.database_description);
    time(n, "DatabaseDescriptionChanged", m.database_description_changed);
    text(n, "DefaultUserName", m.default_user_name);
    time(n, "DefaultUserNameChanged", m.default_user_name_changed);
    number(n, "MaintenanceHistoryDays", m.maintenance_history_days);
    text(n, "Color", m.color);
    time(n, "MasterKeyChanged", m.master_key_changed);
    number(n, "MasterKeyChangeRec", m.master_key_change_rec);
    number(n, "MasterKeyChangeForce", m.master_key_change_force);
    if (m.master_key_change_force_once) boolean(n, "MasterKeyChangeForceOnce", *m.master_key_change_force_once);
    auto mp = n.append_child("MemoryProtection");
    boolean(mp, "ProtectTitle", m.memory_protection.title);
    boolean(mp, "ProtectUserName", m.memory_protection.user_name);
    boolean(mp, "ProtectPassword", m.memory_protection.password);
    boolean(mp, "ProtectURL", m.memory_protection.url);
    boolean(mp, "ProtectNotes", m.memory_protection.notes);
    if (!m.custom_icons.empty()) {
      auto icons = n.append_child("CustomIcons");
      for (const auto& icon : m.custom_icons) {
        auto i = icons.append_child("Icon");
        uuid(i, "UUID", icon.uuid);
        text(i, "Data", base64_encode(icon.data));
        if (!icon.name.empty()) text(i, "Name", icon.name);
        if (icon.last_modification) time(i, "LastModificationTime", *icon.last_modification);
      }
    }
    boolean(n, "RecycleBinEnabled", m.recycle_bin_enabled);
    uuid(n, "RecycleBinUUID", m.recycle_bin);
    time(n, "RecycleBinChanged", m.recycle_bin_changed);
    uuid(n, "EntryTemplatesGroup", m.entry_templates_group);
    time(n, "EntryTemplatesGroupChanged", m.entry_templates_group_changed);
    number(n, "HistoryMaxItems", m.history_max_items);
    number(n, "HistoryMaxSize", m.history_max_size);
    uuid(n, "LastSelectedGroup", m.last_selected_group);
    uuid(n, "LastTopVisibleGroup", m.last_top_visible_group);
    write_custom_data(n, m.custom_data);
    append_unknown(n, m.unknown);
  }

  // Masked and encoded piece by piece, each piece a text node of its own
  // (written out back to back as one text), so a large value is never held
  // whole beside its text in the document.
  void protected_value(pugi::xml_node value, ByteView plain) {
    // Set for an empty value too; the loop then does not run and no part of the stream is used.
    // The value skips xml_safe(), since Base64 can carry control characters.
    value.append_attribute("Protected") = "True";
    // The size must be a multiple of 3, so that each full piece encodes without padding and the
    // joined texts equal the Base64 of the whole value. 49152 bytes give 65536 characters. A value
    // of 100000 bytes is split into 49152, 49152 and 1696, and only the last piece may end in "=".
    constexpr std::size_t kPiece = 3 * 16384;
    SecureBytes masked;
    std::string text;
    for (std::size_t pos = 0; pos < plain.size(); pos += kPiece) {
      const ByteView piece = plain.subspan(pos, std::min(kPiece, plain.size() - pos));
      // A copy is needed because the stream masks in place and the entry's own value must stay
      // plain.
      masked.assign(piece.begin(), piece.end());
      stream_.apply(masked);
      // base64_append() adds to the end, so without clearing, the earlier pieces would be
      // repeated.
      text.clear();
      base64_append(text, masked);
      value.append_child(pugi::node_pcdata).set_value(text.c_str());
    }
  }

  // Finds the attachment's position in the pool, adding it at first sight. The pointer lookup
  // spares hashing an object that several entries share; the content lookup merges separate
  // objects with equal bytes. If A sits at 0, another object with the same bytes and flag also
  // gets 0, while the same bytes with the other flag get an index of their own. The content must
  // not be null.
  int pool_index(const std::shared_ptr<const BinaryData>& content) {
    if (auto it = by_pointer_.find(content.get()); it != by_pointer_.end()) return it->second;
    // One byte longer than the digest: the last holds the protect flag, so equal data with
    // different flags stays apart in the pool.
    std::string digest(SHA256_DIGEST_LENGTH + 1, '\0');
    SHA256(content->data.data(), content->data.size(), reinterpret_cast<unsigned char*>(digest.data()));
    digest.back() = content->protect ? 'p' : 'u';
    // The size before the push is the index the new item will have. When the key is already known,
    // emplace() changes nothing and returns the older index.
    auto [it, added] = by_content_.emplace(digest, static_cast<int>(pool_.size()));
    if (added) pool_.push_back(content);
    by_pointer_[content.get()] = it->second;
    return it->second;
  }

  // Writes a current entry or, with in_history set, one of its older versions. An older version
  // gets no History element, which limits the recursion to one level.
  void write_entry(pugi::xml_node n, const Entry& e, bool in_history) {
    uuid(n, "UUID", e.uuid);
    number(n, "IconID", e.icon);
    if (e.custom_icon) uuid(n, "CustomIconUUID", *e.custom_icon);
    text(n, "ForegroundColor", e.foreground_color);
    text(n, "BackgroundColor", e.background_color);
    text(n, "OverrideURL", e.override_url);
    text(n, "Tags", e.tags);
    if (e.quality_check) boolean(n, "QualityCheck", *e.quality_check);
    if (e.previous_parent) uuid(n, "PreviousParentGroup", *e.previous_parent);
    write_times(n, e.times);
    write_custom_data(n, e.custom_data);
    for (const auto& f : e.fields) {
      auto s = n.append_child("String");
      text(s, "Key", f.key);
      auto value = s.append_child("Value");
      // Protected fields draw on the stream in field order; the others are written as filtered
      // text and leave it untouched.
      if (f.protect) protected_value(value, as_bytes(f.value.view()));
      else if (!f.value.empty()) value.text().set(xml_safe(f.value.view()).c_str());
    }
    for (const auto& a : e.attachments) {
      auto b = n.append_child("Binary");
      text(b, "Key", a.name);
      b.append_child("Value").append_attribute("Ref") = pool_index(a.content);
    }
    auto at = n.append_child("AutoType");
    boolean(at, "Enabled", e.auto_type.enabled);
    number(at, "DataTransferObfuscation", e.auto_type.obfuscation);
    if (!e.auto_type.default_sequence.empty()) text(at, "DefaultSequence", e.auto_type.default_sequence);
    for (const auto& a : e.auto_type.associations) {
      auto assoc = at.append_child("Association");
      text(assoc, "Window", a.window);
      text(assoc, "KeystrokeSequence", a.sequence);
    }
    // Kept elements precede the history, so their protected values are masked before those of the
    // older versions.
    append_unknown(n, e.unknown);
    if (!in_history) {
      // A current entry gets this element even when it has no older versions.
      auto history = n.append_child("History");
      for (const auto& h : e.history) write_entry(history.append_child("Entry"), h, true);
    }
  }

  void write_group(pugi::xml_node n, const Group& g) {
    uuid(n, "UUID", g.uuid);
    text(n, "Name", g.name);
    text(n, "Notes", g.notes);
    number(n, "IconID", g.icon);
    if (g.custom_icon) uuid(n, "CustomIconUUID", *g.custom_icon);
    write_times(n, g.times);
    boolean(n, "IsExpanded", g.is_expanded);
    text(n, "DefaultAutoTypeSequence", g.default_auto_type_sequence);
    tristate(n, "EnableAutoType", g.enable_auto_type);
    tristate(n, "EnableSearching", g.enable_searching);
    // An unset entry is written as the nil UUID, whereas unset tags or a previous parent are left
    // out.
    uuid(n, "LastTopVisibleEntry", g.last_top_visible_entry.value_or(kNilUuid));
    if (!g.tags.empty()) text(n, "Tags", g.tags);
    if (g.previous_parent) uuid(n, "PreviousParentGroup", *g.previous_parent);
    write_custom_data(n, g.custom_data);
    append_unknown(n, g.unknown);
    // All entries of a group come before its subgroups, and each subgroup is finished before the
    // next. This depth-first order also fixes the order of masking and of pool indexes.
    for (const auto& e : g.entries) write_entry(n.append_child("Entry"), e, false);
    for (const auto& child : g.groups) write_group(n.append_child("Group"), child);
  }

  InnerStream& stream_;
  BinaryPool& pool_;
  // Raw pointers are sound as keys here because the database holds the contents for the whole
  // write.
  std::map<const BinaryData*, int> by_pointer_;
  std::map<std::string, int> by_content_;
  std::optional<Error> error_;
};


Result<SecureBytes> write(const Database& db, InnerStream& stream, BinaryPool& binaries,
                          const std::function<void(SecureBytes&)>& prefix) {
  // A new writer for each call starts with empty index maps and no error.
  TreeWriter writer(stream, binaries);
  return writer.run(db, prefix);
}

}  // namespace tree_reference

namespace {

const Bytes kWriterStreamKey(64, 9);

// Puts the pool ahead of the text: for each item a flag byte, its size in four bytes and its data,
// then 0xff as the end mark. An unprotected item of 3 bytes takes 1 + 4 + 3 = 8 bytes. The items
// follow pool order, which is what Ref counts.
void writer_prefix(SecureBytes& out, const BinaryPool& pool) {
  for (const auto& b : pool) {
    out.push_back(b->protect ? 1 : 0);
    append_le<uint32_t>(out, static_cast<uint32_t>(b->data.size()));
    append_bytes(out, b->data);
  }
  out.push_back(0xff);
}

// Collects the text and counts the pieces it arrives in.
struct PieceSink final : ByteSink {
  SecureBytes out;
  std::size_t writes = 0;
  void write(ByteView data) override {
    ++writes;
    append_bytes(out, data);
  }
};

TEST(XmlWriter, WritesTheSameBytesAsTheDocumentTreeWriter) {
  auto cases = test::writer_cases();
  ASSERT_EQ(cases.size(), 6u) << "a case could not be made";
  for (const auto& [name, db] : cases) {
    for (const uint32_t kind : {2u, 3u}) {
      SCOPED_TRACE(name + ", inner stream " + std::to_string(kind));
      // Kind 3 takes all 64 bytes of the key, kind 2 the first 32.
      const ByteView key(kWriterStreamKey.data(), kind == 3 ? 64 : 32);
      // Each writer needs its own stream from the same key, because masking moves a stream
      // forward; a shared one would mask the second body differently.
      auto old_stream = InnerStream::create(kind, key);
      auto new_stream = InnerStream::create(kind, key);
      ASSERT_TRUE(old_stream && new_stream);
      BinaryPool old_pool, new_pool;
      // The pool is captured by reference, as it is still empty here and the writer fills it
      // before calling the prefix.
      auto old_body = tree_reference::write(db, *old_stream, old_pool, [&](SecureBytes& out) { writer_prefix(out, old_pool); });
      auto new_body = write_xml_body(db, *new_stream, new_pool, [&](SecureBytes& out) { writer_prefix(out, new_pool); });
      ASSERT_TRUE(old_body) << old_body.error().message;
      ASSERT_TRUE(new_body) << new_body.error().message;
      ASSERT_EQ(new_pool, old_pool);
      // Must come before the comparison: this form of std::mismatch takes no end for the old body
      // and would read past it if the new one were longer.
      ASSERT_EQ(new_body->size(), old_body->size());
      const auto diff = std::mismatch(new_body->begin(), new_body->end(), old_body->begin());
      // The message is evaluated on failure alone, so the iterators in it point at a real
      // differing byte and not at the end.
      ASSERT_TRUE(diff.first == new_body->end())
          << "first difference at byte " << (diff.first - new_body->begin()) << ": new "
          << as_text(ByteView(&*diff.first, std::min<std::size_t>(80, new_body->end() - diff.first))) << "\n old "
          << as_text(ByteView(&*diff.second, std::min<std::size_t>(80, old_body->end() - diff.second)));

      // The streaming form gives the same text, in pieces.
      auto stream = InnerStream::create(kind, key);
      // For this form the pool is collected before writing starts, and it must come out in the
      // same order as the one filled during the tree write.
      const BinaryRefs refs = pool_binaries(db);
      EXPECT_EQ(refs.pool, old_pool);
      PieceSink sink;
      ASSERT_TRUE(write_xml_body(db, *stream, refs, sink));
      // The sink receives the text without a prefix, so the prefix is put in front here before
      // comparing with the whole body.
      SecureBytes prefixed;
      writer_prefix(prefixed, refs.pool);
      append_bytes(prefixed, sink.out);
      EXPECT_TRUE(prefixed == *old_body);
      if (name == "large") EXPECT_GT(sink.writes, 10u) << "the text is handed on as it is written";
    }
  }
}

// A kept element that is no longer well-formed fails the write instead of
// being dropped.
TEST(XmlWriter, AKeptElementThatDoesNotParseFailsTheWrite) {
  Database db = test::sample_database();
  // "Open" is not closed before "Broken" ends, so the XML parser must reject it.
  db.root.unknown.push_back("<Broken><Open></Broken>");
  auto stream = InnerStream::create(3, kWriterStreamKey);
  BinaryPool pool;
  auto body = write_xml_body(db, *stream, pool);
  ASSERT_FALSE(body);
}

}  // namespace
}  // namespace kv::tresor::kdbx
