#include "tresor/kdbx/gzip.hpp"

#include <algorithm>

#include <zlib.h>

namespace kv::tresor::kdbx {
namespace {

constexpr std::size_t kChunk = 1u << 16;

}  // namespace

Result<SecureBytes> gunzip(ByteView data) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return write_failed("decompressor could not start");
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  SecureBytes out;
  out.reserve(data.size() * 4);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    std::size_t old = out.size();
    out.resize(old + kChunk);
    zs.next_out = out.data() + old;
    zs.avail_out = kChunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(out.size() - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) rc = Z_DATA_ERROR;  // input ended early
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return corrupt("compressed payload is invalid");
    }
  }
  inflateEnd(&zs);
  return out;
}

Result<SecureBytes> gzip(ByteView data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return write_failed("compressor could not start");
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  // Room for four fifths of the input first (what text of Base64 or XML
  // shrinks to, so the buffer fits where the body's document lay), then at
  // most once for the worst case; it is filled only as far as the output goes.
  SecureBytes out;
  out.reserve(data.size() / 5 * 4 + kChunk);
  const std::size_t worst = deflateBound(&zs, static_cast<uLong>(data.size()));
  int rc = Z_OK;
  while (rc == Z_OK || rc == Z_BUF_ERROR) {
    const std::size_t old = out.size();
    if (out.capacity() == old) out.reserve(std::max(worst, old + kChunk));
    out.resize(old + std::min(kChunk * 16, out.capacity() - old));
    zs.next_out = out.data() + old;
    zs.avail_out = static_cast<uInt>(out.size() - old);
    rc = deflate(&zs, Z_FINISH);
    out.resize(out.size() - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_out != 0) break;  // no progress possible
  }
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return write_failed("compression failed");
  return out;
}

struct GzipSink::State {
  explicit State(ByteSink& n) : next(n), out(kChunk) {}
  ByteSink& next;
  z_stream zs{};
  bool started = false;
  bool failed = false;
  SecureBytes out;
};

GzipSink::GzipSink(ByteSink& next) : s_(std::make_unique<State>(next)) {
  s_->started = deflateInit2(&s_->zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  s_->failed = !s_->started;
}

GzipSink::~GzipSink() {
  if (s_->started) deflateEnd(&s_->zs);
}

// Runs the compressor until it has taken all input (and, finishing, has
// written its end); true once the stream has ended.
bool GzipSink::run(int flush) {
  auto& zs = s_->zs;
  for (;;) {
    zs.next_out = s_->out.data();
    zs.avail_out = static_cast<uInt>(s_->out.size());
    const int rc = deflate(&zs, flush);
    const std::size_t produced = s_->out.size() - zs.avail_out;
    if (produced) s_->next.write(ByteView(s_->out.data(), produced));
    if (rc == Z_STREAM_END) return true;
    if (rc == Z_BUF_ERROR) {  // no progress: fine once all input is taken
      if (flush == Z_NO_FLUSH && zs.avail_in == 0) return false;
      if (produced == 0) {
        s_->failed = true;
        return false;
      }
      continue;
    }
    if (rc != Z_OK) {
      s_->failed = true;
      return false;
    }
    if (flush == Z_NO_FLUSH && zs.avail_in == 0 && zs.avail_out != 0) return false;
  }
}

void GzipSink::write(ByteView data) {
  if (s_->failed || data.empty()) return;
  for (std::size_t pos = 0; pos < data.size() && !s_->failed;) {
    const std::size_t n = std::min<std::size_t>(data.size() - pos, 1u << 30);
    s_->zs.next_in = const_cast<Bytef*>(data.data() + pos);
    s_->zs.avail_in = static_cast<uInt>(n);
    run(Z_NO_FLUSH);
    pos += n;
  }
}

Result<void> GzipSink::finish() {
  if (s_->failed || !run(Z_FINISH)) {
    s_->failed = true;
    return write_failed("compression failed");
  }
  return {};
}

}  // namespace kv::tresor::kdbx
