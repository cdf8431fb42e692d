#pragma once
// The typed key-value map of KDBX 4 headers (key-derivation parameters and
// public custom data). Items keep their order so a dictionary is written back
// as it was read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/error.hpp"

namespace kv::tresor::kdbx {

class VariantDictionary {
 public:
  using Value = std::variant<std::uint32_t, std::uint64_t, bool, std::int32_t, std::int64_t, std::string, Bytes>;

  static Result<VariantDictionary> parse(ByteView data);
  Bytes serialize() const;

  void set(std::string_view key, Value value);
  const Value* find(std::string_view key) const;
  std::optional<std::uint32_t> u32(std::string_view key) const;
  std::optional<std::uint64_t> u64(std::string_view key) const;
  const Bytes* bytes(std::string_view key) const;
  bool empty() const { return items_.empty(); }
  bool operator==(const VariantDictionary&) const = default;

 private:
  std::vector<std::pair<std::string, Value>> items_;
};

}  // namespace kv::tresor::kdbx
