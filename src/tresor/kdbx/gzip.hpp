#pragma once
// GZip compression of the payload.
#include <memory>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/error.hpp"

namespace kv::tresor::kdbx {

Result<SecureBytes> gunzip(ByteView data);
Result<SecureBytes> gzip(ByteView data);

// Compresses what is written into it and hands the output on to `next` as it
// comes: the bytes equal gzip() of the whole input.
class GzipSink final : public ByteSink {
 public:
  explicit GzipSink(ByteSink& next);
  ~GzipSink() override;
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;
  void write(ByteView data) override;
  // Ends the stream; after a failure nothing more is handed on.
  Result<void> finish();

 private:
  struct State;
  bool run(int flush);
  std::unique_ptr<State> s_;
};

}  // namespace kv::tresor::kdbx
