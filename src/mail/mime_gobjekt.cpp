#include "mail/mime_gobjekt.hpp"

namespace kv::mail {

std::string strom_lesen(GMimeStream* strom) {
  std::string out;
  if (!strom) return out;
  g_mime_stream_reset(strom);
  const gint64 laenge = g_mime_stream_length(strom);
  if (laenge > 0) out.reserve(static_cast<std::size_t>(laenge));
  char puffer[65536];
  for (;;) {
    const ssize_t n = g_mime_stream_read(strom, puffer, sizeof puffer);
    if (n <= 0) break;
    out.append(puffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string mem_strom_bytes(GMimeStream* mem) {
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  return a ? std::string(reinterpret_cast<const char*>(a->data), a->len) : std::string();
}

}  // namespace kv::mail
