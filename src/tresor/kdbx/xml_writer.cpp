// Writing the model as KDBX 4.1 XML, straight into a sink in document order.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <openssl/sha.h>
#include <pugixml.hpp>

#include "tresor/kdbx/codec.hpp"
#include "tresor/kdbx/xml_body.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor::kdbx {
namespace {

// The text being written, handed on in pieces of about kFlush bytes. The
// buffer may hold secrets and is wiped.
class XmlOut final : public pugi::xml_writer {
 public:
  // The extra 4096 bytes give room for text that runs past the threshold before the flush. A
  // larger piece makes the buffer grow.
  explicit XmlOut(ByteSink& sink) : sink_(sink) { buf_.reserve(kFlush + 4096); }

  // Appends first and checks the size after, so a piece reaches the sink undivided and a flush can
  // be larger than kFlush.
  void raw(std::string_view s) {
    buf_.insert(buf_.end(), s.begin(), s.end());
    if (buf_.size() >= kFlush) flush();
  }
  // Lets pugixml print a kept element into the same buffer, so that it lands in order between the
  // text written by hand.
  void write(const void* data, size_t size) override {
    raw(std::string_view(static_cast<const char*>(data), size));
  }
  // Text content: control characters XML 1.0 cannot carry are dropped, the
  // markup characters escaped.
  void escaped(std::string_view s) {
    for (char c : s) {
      // Compared as unsigned, since with a signed char the bytes of non-ASCII UTF-8 characters are
      // negative and would be dropped as control characters.
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
      switch (c) {
        case '&': buf_.insert(buf_.end(), {'&', 'a', 'm', 'p', ';'}); break;
        case '<': buf_.insert(buf_.end(), {'&', 'l', 't', ';'}); break;
        case '>': buf_.insert(buf_.end(), {'&', 'g', 't', ';'}); break;
        default: buf_.push_back(static_cast<uint8_t>(c));
      }
      if (buf_.size() >= kFlush) flush();
    }
  }
  void open(std::string_view name) {
    raw("<");
    raw(name);
    raw(">");
  }
  void close(std::string_view name) {
    raw("</");
    raw(name);
    raw(">");
  }
  void empty(std::string_view name) {
    raw("<");
    raw(name);
    raw("/>");
  }
  // There is no flush on destruction, so run() has to call this at the end or the last piece is
  // lost.
  void flush() {
    if (buf_.empty()) return;
    sink_.write(buf_);
    buf_.clear();
  }

 private:
  static constexpr std::size_t kFlush = 1u << 16;
  ByteSink& sink_;
  SecureBytes buf_;
};

// The key is the 32 digest bytes and one more for the protect flag. Equal bytes with different
// flags thus get separate pool items, and neither takes on the other's flag.
std::string binary_pool_key(const BinaryData& content) {
  std::string digest(SHA256_DIGEST_LENGTH + 1, '\0');
  SHA256(content.data.data(), content.data.size(), reinterpret_cast<unsigned char*>(digest.data()));
  digest.back() = content.protect ? 'p' : 'u';
  return digest;
}

// Attachments in the order the body names them: an entry's own, then its
// history's, the entries of a group before its subgroups.
class BinaryPooler {
 public:
  explicit BinaryPooler(BinaryRefs& refs) : refs_(refs) {}
  // Must visit attachments in the order write_group and write_entry write them, so that the pool
  // follows the body.
  void group(const Group& g) {
    for (const auto& e : g.entries) {
      entry(e);
      for (const auto& h : e.history) entry(h);
    }
    for (const auto& child : g.groups) group(child);
  }

 private:
  void entry(const Entry& e) {
    for (const auto& a : e.attachments) add(a.content);
  }
  // Looks for the same object first, which avoids hashing shared content again, and then for equal
  // content. If X is new it gets index 0 and enters the pool; a separate object Y with the same
  // bytes and flag finds that key, is not added, and is also mapped to 0.
  void add(const std::shared_ptr<const BinaryData>& content) {
    if (refs_.index.contains(content.get())) return;
    // The candidate index is the pool size before the push, which is where the content will land
    // if the key is new.
    auto [it, added] = by_content_.emplace(binary_pool_key(*content), static_cast<int>(refs_.pool.size()));
    if (added) refs_.pool.push_back(content);
    refs_.index[content.get()] = it->second;
  }
  BinaryRefs& refs_;
  std::map<std::string, int> by_content_;
};

// Writes the model in one pass. Whatever is protected takes its part of the stream at the moment
// it is written, so moving a call that writes protected values also moves them in the stream,
// which is fine as long as text and masking move together.
class BodyWriter {
 public:
  BodyWriter(InnerStream& stream, const BinaryRefs& refs, ByteSink& sink) : stream_(stream), refs_(refs), out_(sink) {}

  // An error does not stop the writing; it is looked at once the body is complete. By then earlier
  // pieces may have reached the sink, so after a failure the caller has to discard what the sink
  // received.
  Result<void> run(const Database& db) {
    out_.raw(R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)");
    out_.open("KeePassFile");
    out_.open("Meta");
    write_meta(db.meta);
    out_.close("Meta");
    out_.open("Root");
    out_.open("Group");
    write_group(db.root);
    out_.close("Group");
    if (db.deleted_objects.empty()) {
      out_.empty("DeletedObjects");
    } else {
      out_.open("DeletedObjects");
      for (const auto& d : db.deleted_objects) {
        out_.open("DeletedObject");
        uuid("UUID", d.uuid);
        time("DeletionTime", d.deletion);
        out_.close("DeletedObject");
      }
      out_.close("DeletedObjects");
    }
    append_unknown(db.unknown_root);
    out_.close("Root");
    out_.close("KeePassFile");
    if (error_) return std::unexpected(*error_);
    out_.flush();
    return {};
  }

 private:
  // An empty value becomes a self-closing element, which the reader takes as the same empty
  // string.
  void text(std::string_view name, std::string_view value) {
    if (value.empty()) return out_.empty(name);
    out_.open(name);
    out_.escaped(value);
    out_.close(name);
  }
  void boolean(std::string_view name, bool v) { text(name, v ? "True" : "False"); }
  // Unset is written out as "null", which the reader turns back into nullopt.
  void tristate(std::string_view name, std::optional<bool> v) { text(name, v ? (*v ? "True" : "False") : "null"); }
  template <class T>
  void number(std::string_view name, T v) {
    text(name, std::to_string(v));
  }
  // A nil UUID is still 16 bytes, so it is written as 24 characters of Base64 and not as an empty
  // element.
  void uuid(std::string_view name, const Uuid& u) { text(name, base64_encode(u)); }
  void time(std::string_view name, Time t) { text(name, time_to_kdbx4(t)); }

  // Kept elements go back as read; their protected values are masked with
  // this write's stream at their place in document order.
  void append_unknown(const UnknownElements& unknown) {
    for (const auto& xml : unknown) {
      pugi::xml_document doc;
      // The same whitespace option as in read_xml_body, so that values made of blanks are not lost
      // between saves.
      if (!doc.load_buffer(xml.view().data(), xml.view().size(), pugi::parse_default | pugi::parse_ws_pcdata_single)) {
        error_ = write_failed("a kept XML element cannot be written back").error();
        continue;
      }
      for (auto n = doc.first_child(); n; n = n.next_sibling()) {
        mask_kept(n);
        n.print(out_, "", pugi::format_raw, pugi::encoding_utf8);
      }
    }
  }

  // The counterpart of kept_xml in the reader: takes Base64 of the plain bytes, masks them and
  // puts Base64 of the result in their place. It changes the temporary document, not the model, so
  // the same database can be saved again.
  void mask_kept(pugi::xml_node kept) {
    struct Masker : pugi::xml_tree_walker {
      BodyWriter* self;
      bool for_each(pugi::xml_node& n) override {
        if (n.type() != pugi::node_element || std::strcmp(n.name(), "Value") != 0 ||
            !xml_true(n.attribute("Protected").value()))
          return true;
        auto plain = base64_decode(n.child_value());
        if (!plain) {
          self->error_ = write_failed("a kept protected value is not valid Base64").error();
          // Returning false ends the traversal; the recorded error already makes the whole write
          // fail.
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

  void write_times(const Times& t) {
    out_.open("Times");
    time("CreationTime", t.creation);
    time("LastModificationTime", t.last_modification);
    time("LastAccessTime", t.last_access);
    time("ExpiryTime", t.expiry);
    boolean("Expires", t.expires);
    number("UsageCount", t.usage_count);
    time("LocationChanged", t.location_changed);
    out_.close("Times");
  }

  // Nothing is written for an empty list, and the reader gives an empty list for a missing
  // element.
  void write_custom_data(const CustomData& data) {
    if (data.empty()) return;
    out_.open("CustomData");
    for (const auto& item : data) {
      out_.open("Item");
      text("Key", item.key);
      text("Value", item.value);
      if (item.last_modification) time("LastModificationTime", *item.last_modification);
      out_.close("Item");
    }
    out_.close("CustomData");
  }

  // Optional values are left out when unset, so that they read back as unset rather than as a
  // default.
  void write_meta(const Meta& m) {
    text("Generator", m.generator);
    if (m.settings_changed) time("SettingsChanged", *m.settings_changed);
    text("DatabaseName", m.database_name);
    time("DatabaseNameChanged", m.database_name_changed);
    text("DatabaseDescription", m.database_description);
    time("DatabaseDescriptionChanged", m.database_description_changed);
    text("DefaultUserName", m.default_user_name);
    time("DefaultUserNameChanged", m.default_user_name_changed);
    number("MaintenanceHistoryDays", m.maintenance_history_days);
    text("Color", m.color);
    time("MasterKeyChanged", m.master_key_changed);
    number("MasterKeyChangeRec", m.master_key_change_rec);
    number("MasterKeyChangeForce", m.master_key_change_force);
    if (m.master_key_change_force_once) boolean("MasterKeyChangeForceOnce", *m.master_key_change_force_once);
    out_.open("MemoryProtection");
    boolean("ProtectTitle", m.memory_protection.title);
    boolean("ProtectUserName", m.memory_protection.user_name);
    boolean("ProtectPassword", m.memory_protection.password);
    boolean("ProtectURL", m.memory_protection.url);
    boolean("ProtectNotes", m.memory_protection.notes);
    out_.close("MemoryProtection");
    if (!m.custom_icons.empty()) {
      out_.open("CustomIcons");
      for (const auto& icon : m.custom_icons) {
        out_.open("Icon");
        uuid("UUID", icon.uuid);
        text("Data", base64_encode(icon.data));
        if (!icon.name.empty()) text("Name", icon.name);
        if (icon.last_modification) time("LastModificationTime", *icon.last_modification);
        out_.close("Icon");
      }
      out_.close("CustomIcons");
    }
    boolean("RecycleBinEnabled", m.recycle_bin_enabled);
    uuid("RecycleBinUUID", m.recycle_bin);
    time("RecycleBinChanged", m.recycle_bin_changed);
    uuid("EntryTemplatesGroup", m.entry_templates_group);
    time("EntryTemplatesGroupChanged", m.entry_templates_group_changed);
    number("HistoryMaxItems", m.history_max_items);
    number("HistoryMaxSize", m.history_max_size);
    uuid("LastSelectedGroup", m.last_selected_group);
    uuid("LastTopVisibleGroup", m.last_top_visible_group);
    write_custom_data(m.custom_data);
    // Meta comes before Root, so protected values kept here take the stream ahead of those in the
    // groups and entries.
    append_unknown(m.unknown);
  }

  // Masked and encoded piece by piece, so a large value is never held whole
  // beside its text.
  void protected_value(ByteView plain) {
    // An empty value uses nothing of the stream but keeps its Protected attribute.
    if (plain.empty()) return out_.raw(R"(<Value Protected="True"/>)");
    out_.raw(R"(<Value Protected="True">)");
    // A multiple of 3, so each full piece of 49152 bytes encodes to 65536 characters without
    // padding, and the pieces join into one valid Base64 text. A value of 100000 bytes goes out as
    // 49152, 49152 and 1696 bytes, with padding at the very end. A size not divisible by 3 would
    // put padding in the middle.
    constexpr std::size_t kPiece = 3 * 16384;
    SecureBytes masked;
    std::string encoded;
    for (std::size_t pos = 0; pos < plain.size(); pos += kPiece) {
      const ByteView piece = plain.subspan(pos, std::min(kPiece, plain.size() - pos));
      // Masking works in place, so it is done on a copy and the model keeps its plain value.
      masked.assign(piece.begin(), piece.end());
      // The stream carries on from one piece to the next, which matches the reader unmasking the
      // whole value at once.
      stream_.apply(masked);
      encoded.clear();
      base64_append(encoded, masked);
      out_.raw(encoded);
    }
    out_.close("Value");
  }

  // With in_history set no History element is written, which keeps old versions from nesting and
  // bounds the recursion to one step.
  void write_entry(const Entry& e, bool in_history) {
    out_.open("Entry");
    uuid("UUID", e.uuid);
    number("IconID", e.icon);
    if (e.custom_icon) uuid("CustomIconUUID", *e.custom_icon);
    text("ForegroundColor", e.foreground_color);
    text("BackgroundColor", e.background_color);
    text("OverrideURL", e.override_url);
    text("Tags", e.tags);
    if (e.quality_check) boolean("QualityCheck", *e.quality_check);
    if (e.previous_parent) uuid("PreviousParentGroup", *e.previous_parent);
    write_times(e.times);
    write_custom_data(e.custom_data);
    for (const auto& f : e.fields) {
      out_.open("String");
      text("Key", f.key);
      if (f.protect) protected_value(as_bytes(f.value.view()));
      else text("Value", f.value.view());
      out_.close("String");
    }
    for (const auto& a : e.attachments) {
      out_.open("Binary");
      text("Key", a.name);
      out_.raw(R"(<Value Ref=")");
      // at() throws when the content is not in the index, so refs must come from pool_binaries on
      // this same db, with no attachment added or replaced since.
      out_.raw(std::to_string(refs_.index.at(a.content.get())));
      out_.raw(R"("/>)");
      out_.close("Binary");
    }
    out_.open("AutoType");
    boolean("Enabled", e.auto_type.enabled);
    number("DataTransferObfuscation", e.auto_type.obfuscation);
    if (!e.auto_type.default_sequence.empty()) text("DefaultSequence", e.auto_type.default_sequence);
    for (const auto& a : e.auto_type.associations) {
      out_.open("Association");
      text("Window", a.window);
      text("KeystrokeSequence", a.sequence);
      out_.close("Association");
    }
    out_.close("AutoType");
    // Kept elements follow the fields and come before the history, so their protected values are
    // masked between the two.
    append_unknown(e.unknown);
    if (!in_history) {
      if (e.history.empty()) {
        out_.empty("History");
      } else {
        out_.open("History");
        for (const auto& h : e.history) write_entry(h, true);
        out_.close("History");
      }
    }
    out_.close("Entry");
  }

  // Writes what goes inside a Group; the caller writes the tags around it, both in run() for the
  // root and in the loop below for subgroups.
  void write_group(const Group& g) {
    uuid("UUID", g.uuid);
    text("Name", g.name);
    text("Notes", g.notes);
    number("IconID", g.icon);
    if (g.custom_icon) uuid("CustomIconUUID", *g.custom_icon);
    write_times(g.times);
    boolean("IsExpanded", g.is_expanded);
    text("DefaultAutoTypeSequence", g.default_auto_type_sequence);
    tristate("EnableAutoType", g.enable_auto_type);
    tristate("EnableSearching", g.enable_searching);
    // Written even when unset, as a nil UUID, which optional_uuid in the reader maps back to
    // nullopt.
    uuid("LastTopVisibleEntry", g.last_top_visible_entry.value_or(kNilUuid));
    if (!g.tags.empty()) text("Tags", g.tags);
    if (g.previous_parent) uuid("PreviousParentGroup", *g.previous_parent);
    write_custom_data(g.custom_data);
    append_unknown(g.unknown);
    // Entries go before subgroups, as in BinaryPooler::group; a change of order here has to be
    // made there too.
    for (const auto& e : g.entries) write_entry(e, false);
    for (const auto& child : g.groups) {
      out_.open("Group");
      write_group(child);
      out_.close("Group");
    }
  }

  InnerStream& stream_;
  const BinaryRefs& refs_;
  XmlOut out_;
  // Set while writing and checked at the end of run(); a later error replaces an earlier one.
  std::optional<Error> error_;
};

struct BodyCollector final : ByteSink {
  SecureBytes out;
  void write(ByteView data) override { append_bytes(out, data); }
};

}  // namespace

// The index is keyed by the addresses of the contents in db, including duplicates that are not in
// the pool themselves, so db has to stay alive and unchanged until the body is written.
BinaryRefs pool_binaries(const Database& db) {
  BinaryRefs refs;
  BinaryPooler(refs).group(db.root);
  return refs;
}

Result<void> write_xml_body(const Database& db, InnerStream& stream, const BinaryRefs& refs, ByteSink& sink) {
  return BodyWriter(stream, refs, sink).run(db);
}

Result<SecureBytes> write_xml_body(const Database& db, InnerStream& stream, BinaryPool& binaries,
                                   const std::function<void(SecureBytes&)>& prefix) {
  BinaryRefs refs = pool_binaries(db);
  // Assigned before prefix runs, since the callback may need the pool to write what precedes the
  // body. What binaries held before is replaced; the contents are shared with the model, not
  // copied.
  binaries = refs.pool;
  BodyCollector out;
  // The callback writes into the buffer the body is then appended to, so the result is one piece
  // without a later join.
  if (prefix) prefix(out.out);
  KV_TRY(write_xml_body(db, stream, refs, out));
  return std::move(out.out);
}

}  // namespace kv::tresor::kdbx
