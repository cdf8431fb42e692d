#pragma once
// GZip compression of the payload.
#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/error.hpp"

namespace kv::tresor::kdbx {

Result<SecureBytes> gunzip(ByteView data);
Result<SecureBytes> gzip(ByteView data);

}  // namespace kv::tresor::kdbx
