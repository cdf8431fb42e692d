#include "mail/mime_gobjekt.hpp"

namespace kv::mail {

namespace {

// Drops the array header of a borrowed buffer, leaving the bytes to their owner.
void leihgabe_beenden(gpointer a) { static_cast<void>(g_byte_array_free(static_cast<GByteArray*>(a), FALSE)); }

}  // namespace

std::string mem_strom_bytes(GMimeStream* mem) {
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  return a ? std::string(reinterpret_cast<const char*>(a->data), a->len) : std::string();
}

GRef<GMimeStream> strom_ueber(std::string_view bytes) {
  if (bytes.size() > G_MAXUINT) return nullptr;
  // The array only lends GMime its view of the bytes: the stream does not own
  // it, and the stream's end drops the header without freeing the bytes.
  GByteArray* a = g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(bytes.data())), bytes.size());
  GMimeStream* s = g_mime_stream_mem_new_with_byte_array(a);
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(s), FALSE);
  g_object_set_data_full(G_OBJECT(s), "kv-leihgabe", a, leihgabe_beenden);
  return GRef<GMimeStream>(s);
}

MemBytes::MemBytes(GMimeStream* mem) {
  GMimeStreamMem* m = GMIME_STREAM_MEM(mem);
  GByteArray* a = g_mime_stream_mem_get_byte_array(m);
  if (!a) return;
  if (g_mime_stream_mem_get_owner(m))
    g_mime_stream_mem_set_owner(m, FALSE);
  else
    g_byte_array_ref(a);
  a_.reset(a);
}

}  // namespace kv::mail
