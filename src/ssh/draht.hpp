/*
 * Reading consumes a view from the front: each value returned is removed, and a read that would
 * pass the end gives nullopt. Writing mirrors it, with calls that return the writer so that a
 * packet can be chained in field order.
 */
#pragma once
// The SSH wire form (RFC 4251): big-endian integers and length-prefixed
// strings, read from a byte view and appended to a byte string. SFTP packets
// and the key containers share it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::ssh {

class DrahtLeser {
 public:
  explicit DrahtLeser(std::string_view d) : d_(d) {}
  std::optional<std::uint8_t> byte() {
    if (d_.empty()) return std::nullopt;
    const auto v = static_cast<std::uint8_t>(d_[0]);
    d_.remove_prefix(1);
    return v;
  }
  std::optional<std::uint32_t> zahl() { return ganz<std::uint32_t>(); }
  std::optional<std::uint64_t> zahl64() { return ganz<std::uint64_t>(); }
  // The result points into the caller's buffer and lives no longer than that. When the length
  // exceeds what is left, its four bytes are already consumed, so the same field can't be tried
  // again.
  std::optional<std::string_view> feld() {
    auto n = zahl();
    if (!n || *n > d_.size()) return std::nullopt;
    std::string_view f = d_.substr(0, *n);
    d_.remove_prefix(*n);
    return f;
  }
  std::string_view rest() const { return d_; }

 private:
  template <class T>
  std::optional<T> ganz() {
    if (d_.size() < sizeof(T)) return std::nullopt;
    T v = 0;
    // The bytes 00 00 01 02 give 0, 0, 1 and then 1 << 8 | 2 = 258. The cast to uint8_t keeps a
    // byte of 0x80 or more from being sign-extended over the higher bits.
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v << 8 | static_cast<std::uint8_t>(d_[i]));
    d_.remove_prefix(sizeof(T));
    return v;
  }
  std::string_view d_;
};

class DrahtSchreiber {
 public:
  DrahtSchreiber& byte(std::uint8_t v) {
    d_.push_back(static_cast<char>(v));
    return *this;
  }
  DrahtSchreiber& zahl(std::uint32_t v) { return ganz(v); }
  DrahtSchreiber& zahl64(std::uint64_t v) { return ganz(v); }
  DrahtSchreiber& feld(std::string_view f) {
    zahl(static_cast<std::uint32_t>(f.size()));
    d_.append(f);
    return *this;
  }
  DrahtSchreiber& roh(std::string_view f) {
    d_.append(f);
    return *this;
  }
  std::string& text() { return d_; }

 private:
  template <class T>
  DrahtSchreiber& ganz(T v) {
    for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) d_.push_back(static_cast<char>(v >> (8 * i) & 0xff));
    return *this;
  }
  std::string d_;
};

}  // namespace kv::ssh
