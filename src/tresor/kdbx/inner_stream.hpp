#pragma once
// The inner random stream that masks protected values inside the XML body:
// Salsa20 (KDBX 3.1 default) or ChaCha20 (KDBX 4 default). One stream runs
// through all protected values in document order.
#include <cstdint>
#include <memory>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/error.hpp"

namespace kv::tresor::kdbx {

enum class InnerStreamKind : std::uint32_t { salsa20 = 2, chacha20 = 3 };

class InnerStream {
 public:
  static Result<InnerStream> create(std::uint32_t kind, ByteView key);
  InnerStream(InnerStream&&) noexcept;
  InnerStream& operator=(InnerStream&&) noexcept;
  ~InnerStream();

  // XORs the next bytes of the stream into data.
  void apply(std::span<std::uint8_t> data);

 private:
  struct State;
  explicit InnerStream(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

}  // namespace kv::tresor::kdbx
