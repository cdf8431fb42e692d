#pragma once
// Owning handles for GMime's reference-counted objects and reading a GMime
// stream into bytes.
#include <memory>
#include <string>

#include <gmime/gmime.h>

namespace kv::mail {

struct GObjektFreigabe {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GRef = std::unique_ptr<T, GObjektFreigabe>;

// The whole stream from its start.
std::string strom_lesen(GMimeStream* strom);

// Bytes of a memory stream.
std::string mem_strom_bytes(GMimeStream* mem);

}  // namespace kv::mail
