#pragma once
// Byte buffers for key material and decrypted vault contents. Every buffer
// that may hold a secret is wiped before its memory goes back to the heap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/crypto.h>

namespace kv::tresor::kdbx {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Bytes that are wiped when released (also on reallocation).
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_text(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A text value that may be secret (passwords, protected fields). The old
// contents are wiped on destruction, assignment and move.
class SecretString {
 public:
  SecretString() = default;
  SecretString(std::string_view s) : text_(s) {}  // NOLINT(implicit)
  SecretString(const char* s) : text_(s) {}       // NOLINT(implicit)
  // Takes the text over and wipes what the moved-from string still holds (a
  // short text stays in its inline buffer).
  SecretString(std::string&& s) noexcept : text_(std::move(s)) {  // NOLINT(implicit)
    OPENSSL_cleanse(s.data(), s.capacity());
    s.clear();
  }
  SecretString(const SecretString& o) : text_(o.text_) {}
  // A move takes the other's heap buffer over; a short text is copied out of
  // its inline buffer, which is wiped.
  SecretString(SecretString&& o) noexcept : text_(std::move(o.text_)) { o.wipe(); }
  SecretString& operator=(const SecretString& o) {
    if (this != &o) assign(o.text_);
    return *this;
  }
  SecretString& operator=(SecretString&& o) noexcept {
    if (this != &o) {
      release();
      text_ = std::move(o.text_);
      o.wipe();
    }
    return *this;
  }
  ~SecretString() { wipe(); }

  void assign(std::string_view s) {
    wipe();
    text_.assign(s);
  }
  std::string_view view() const { return text_; }
  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  bool operator==(const SecretString& o) const { return text_ == o.text_; }
  bool operator==(std::string_view o) const { return text_ == o; }

 private:
  void wipe() noexcept {
    OPENSSL_cleanse(text_.data(), text_.capacity());
    text_.clear();
  }
  // Wipes and frees the buffer, so a move assignment cannot hand it to the
  // moved-from string.
  void release() noexcept {
    wipe();
    std::string().swap(text_);
  }
  std::string text_;
};

// Where written bytes go, piece by piece, as they are produced.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(ByteView data) = 0;
};

// Little-endian integers.
template <class T>
T load_le(const std::uint8_t* p) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
  return v;
}
template <class T, class Buf>
void append_le(Buf& out, T v) {
  using U = std::make_unsigned_t<T>;
  auto u = static_cast<U>(v);
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
template <class Buf>
void append_bytes(Buf& out, ByteView b) {
  out.insert(out.end(), b.begin(), b.end());
}

// Reads a byte span front to back; every read checks the remaining length
// first, so a length field can never make us read or allocate past the input.
class ByteReader {
 public:
  explicit ByteReader(ByteView data) : data_(data) {}
  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t position() const { return pos_; }
  bool has(std::size_t n) const { return remaining() >= n; }
  template <class T>
  bool read(T& out) {
    if (!has(sizeof(T))) return false;
    out = load_le<T>(data_.data() + pos_);
    pos_ += sizeof(T);
    return true;
  }
  bool take(std::size_t n, ByteView& out) {
    if (!has(n)) return false;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  ByteView rest() const { return data_.subspan(pos_); }

 private:
  ByteView data_;
  std::size_t pos_ = 0;
};

}  // namespace kv::tresor::kdbx
