#pragma once
// Owning handles for GMime's reference-counted objects, memory streams over
// bytes without copying them, and the bytes a memory stream collected.
#include <memory>
#include <string>
#include <string_view>

#include <gmime/gmime.h>

namespace kv::mail {

struct GObjektFreigabe {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GRef = std::unique_ptr<T, GObjektFreigabe>;

// Bytes of a memory stream.
std::string mem_strom_bytes(GMimeStream* mem);

// A memory stream that reads the bytes where they are: nothing is copied, so
// the bytes must outlive the stream and every object holding a reference to
// it (a part's content, a parsed tree's substreams). Only for bytes GMime
// reads: a part's content or a parser's input, never a stream written to.
// None for more than 4 GiB, which a GMime memory stream cannot hold.
GRef<GMimeStream> strom_ueber(std::string_view bytes);

// The bytes a memory stream collected, taken over from the stream without a
// copy; the stream must not be written to afterwards.
class MemBytes {
 public:
  MemBytes() = default;
  explicit MemBytes(GMimeStream* mem);
  std::string_view ansicht() const {
    return a_ ? std::string_view(reinterpret_cast<const char*>(a_->data), a_->len) : std::string_view();
  }

 private:
  struct Freigabe {
    void operator()(GByteArray* a) const { g_byte_array_unref(a); }
  };
  std::unique_ptr<GByteArray, Freigabe> a_;
};

}  // namespace kv::mail
