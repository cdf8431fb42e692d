/*
 * Reads and writes a typed list: a two-byte version, then items made of a type byte, a name and a
 * value, each of these two preceded by its length, and a zero byte as the end. parse stores items
 * through set, so names are unique, and serialize writes them in stored order. The typed getters
 * all go through find.
 */
#include "tresor/kdbx/variant_dictionary.hpp"

namespace kv::tresor::kdbx {
namespace {

// These codes are part of the stored format, so they must keep their values.
enum Type : uint8_t {
  kEnd = 0x00,
  kUInt32 = 0x04,
  kUInt64 = 0x05,
  kBool = 0x08,
  kInt32 = 0x0C,
  kInt64 = 0x0D,
  kString = 0x18,
  kByteArray = 0x42,
};
constexpr uint16_t kVersion = 0x0100;

// The size is checked first because load_le gets only a pointer: an 8-byte value under kUInt32
// gives nothing, which parse reports as a wrong size.
template <class T>
std::optional<T> fixed(ByteView v) {
  if (v.size() != sizeof(T)) return std::nullopt;
  return load_le<T>(v.data());
}

}  // namespace

Result<VariantDictionary> VariantDictionary::parse(ByteView data) {
  ByteReader in(data);
  uint16_t version = 0;
  if (!in.read(version)) return corrupt("parameter list is truncated");
  // Only the high byte decides: 0x0101 is still read, 0x0200 is refused.
  if ((version & 0xFF00) > (kVersion & 0xFF00)) return unsupported("parameter list version is too new");
  VariantDictionary dict;
  for (;;) {
    uint8_t type = 0;
    if (!in.read(type)) return corrupt("parameter list is truncated");
    if (type == kEnd) return dict;
    uint32_t name_len = 0, value_len = 0;
    ByteView name, value;
    // The order follows the layout, and each length must be read before it is used. The views
    // point into the input, so the name and value are copied below.
    if (!in.read(name_len) || !in.take(name_len, name) || !in.read(value_len) || !in.take(value_len, value))
      return corrupt("parameter list is truncated");
    std::string key{as_text(name)};
    std::optional<Value> v;
    switch (type) {
      case kUInt32: if (auto x = fixed<uint32_t>(value)) v = *x; break;
      case kUInt64: if (auto x = fixed<uint64_t>(value)) v = *x; break;
      // Any non-zero byte counts as true and is written back as 1.
      case kBool: if (value.size() == 1) v = value[0] != 0; break;
      case kInt32: if (auto x = fixed<int32_t>(value)) v = *x; break;
      case kInt64: if (auto x = fixed<int64_t>(value)) v = *x; break;
      case kString: v = std::string{as_text(value)}; break;
      case kByteArray: v = Bytes(value.begin(), value.end()); break;
      default: return corrupt("parameter list has an item of unknown type");
    }
    if (!v) return corrupt("parameter list item has the wrong size");
    // A repeated name overwrites the earlier value but keeps its first position.
    dict.set(key, std::move(*v));
  }
}

Bytes VariantDictionary::serialize() const {
  Bytes out;
  append_le<uint16_t>(out, kVersion);
  for (const auto& [key, value] : items_) {
    Bytes raw;
    // The value is built in its own buffer because its type and length have to be written before
    // it.
    uint8_t type = std::visit(
        [&raw](const auto& v) -> uint8_t {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, bool>) {
            raw.push_back(v ? 1 : 0);
            return kBool;
          } else if constexpr (std::is_same_v<T, std::string>) {
            append_bytes(raw, as_bytes(v));
            return kString;
          } else if constexpr (std::is_same_v<T, Bytes>) {
            append_bytes(raw, v);
            return kByteArray;
          } else {
            append_le<T>(raw, v);
            if constexpr (std::is_same_v<T, uint32_t>) return kUInt32;
            if constexpr (std::is_same_v<T, uint64_t>) return kUInt64;
            if constexpr (std::is_same_v<T, int32_t>) return kInt32;
            // The last branch takes whatever integer type is left, so a new alternative of Value
            // needs its own case or it would be labelled kInt64.
            return kInt64;
          }
        },
        value);
    out.push_back(type);
    // A uint64 item with a two-letter name takes 1 + 4 + 2 + 4 + 8 = 19 bytes; an empty dictionary
    // is 3 bytes in all.
    append_le<uint32_t>(out, static_cast<uint32_t>(key.size()));
    append_bytes(out, as_bytes(key));
    append_le<uint32_t>(out, static_cast<uint32_t>(raw.size()));
    append_bytes(out, raw);
  }
  out.push_back(kEnd);
  return out;
}

void VariantDictionary::set(std::string_view key, Value value) {
  for (auto& item : items_)
    if (item.first == key) {
      item.second = std::move(value);
      return;
    }
  items_.emplace_back(std::string{key}, std::move(value));
}

// The pointer refers into the list and may become invalid when set adds an item.
const VariantDictionary::Value* VariantDictionary::find(std::string_view key) const {
  for (const auto& item : items_)
    if (item.first == key) return &item.second;
  return nullptr;
}

// The stored type must match exactly: a uint64 under this name gives nothing, just like a missing
// one, and no conversion is tried.
std::optional<uint32_t> VariantDictionary::u32(std::string_view key) const {
  auto* v = find(key);
  if (v && std::holds_alternative<uint32_t>(*v)) return std::get<uint32_t>(*v);
  return std::nullopt;
}

std::optional<uint64_t> VariantDictionary::u64(std::string_view key) const {
  auto* v = find(key);
  if (v && std::holds_alternative<uint64_t>(*v)) return std::get<uint64_t>(*v);
  return std::nullopt;
}

// Returns a pointer into the dictionary, not a copy, so the dictionary must outlive its use.
const Bytes* VariantDictionary::bytes(std::string_view key) const {
  auto* v = find(key);
  return v && std::holds_alternative<Bytes>(*v) ? &std::get<Bytes>(*v) : nullptr;
}

}  // namespace kv::tresor::kdbx
