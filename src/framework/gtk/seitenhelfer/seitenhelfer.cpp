// Runs inside the web process and moves large byte blocks between the program
// and its own page through shared memory, past the engine's resource loading
// (which hands a custom scheme's body over in small chunks):
//  - "kv-bytes" (token, size, one socket) from the program: the block is read
//    from the socket into an ArrayBuffer that lies in window.__kvAblage[token];
//  - window.__kvKoerperSenden(bytes, done) in the page: the block goes into a
//    memfd, the program keeps it under a token and done(token) follows
//    (done(null) when it was refused).
// Only the main frame of a page on the program's origin gets either; the
// origin comes with the initialisation data.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string ursprung;

bool eigener_rahmen(WebKitFrame* rahmen) {
  const char* uri = webkit_frame_get_uri(rahmen);
  if (!uri || ursprung.empty()) return false;
  const std::string u(uri);
  return u.compare(0, ursprung.size(), ursprung) == 0 && (u.size() == ursprung.size() || u[ursprung.size()] == '/');
}

// n bytes from a socket.
bool alles_lesen(int fd, char* ziel, std::size_t n) {
  for (std::size_t gelesen = 0; gelesen < n;) {
    const ssize_t k = read(fd, ziel + gelesen, n - gelesen);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    gelesen += static_cast<std::size_t>(k);
  }
  return true;
}

// Asks for huge pages where the buffer spans them: a block of 100 MB then
// faults in 2 MB steps instead of 4 KB ones.
void grosse_seiten(char* p, std::size_t n) {
  constexpr std::uintptr_t GROSS = 2u << 20;
  const std::uintptr_t von = (reinterpret_cast<std::uintptr_t>(p) + GROSS - 1) & ~(GROSS - 1);
  const std::uintptr_t bis = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(GROSS - 1);
  if (bis > von) madvise(reinterpret_cast<void*>(von), bis - von, MADV_HUGEPAGE);
}

// A memfd holding a copy of the bytes, or -1.
int memfd_mit(const std::uint8_t* daten, std::size_t n) {
  const int fd = memfd_create("kv-koerper", MFD_CLOEXEC);
  if (fd < 0) return -1;
  for (std::size_t geschrieben = 0; geschrieben < n;) {
    const ssize_t k = write(fd, daten + geschrieben, n - geschrieben);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      close(fd);
      return -1;
    }
    geschrieben += static_cast<std::size_t>(k);
  }
  return fd;
}

struct Sendung {
  JSCValue* fertig;
};

// done(token), or done(null) without one.
void melden(JSCValue* fertig, const char* kennung) {
  JSCContext* ctx = jsc_value_get_context(fertig);
  JSCValue* arg = kennung ? jsc_value_new_string(ctx, kennung) : jsc_value_new_null(ctx);
  JSCValue* r = jsc_value_function_call(fertig, JSC_TYPE_VALUE, arg, G_TYPE_NONE);
  if (r) g_object_unref(r);
  g_object_unref(arg);
}

void koerper_quittiert(GObject* quelle, GAsyncResult* ergebnis, gpointer daten) {
  auto* s = static_cast<Sendung*>(daten);
  WebKitUserMessage* antwort = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(quelle), ergebnis, nullptr);
  GVariant* p = antwort ? webkit_user_message_get_parameters(antwort) : nullptr;
  melden(s->fertig, p && g_variant_is_of_type(p, G_VARIANT_TYPE_STRING) ? g_variant_get_string(p, nullptr) : nullptr);
  if (antwort) g_object_unref(antwort);
  g_object_unref(s->fertig);
  delete s;
}

void koerper_senden(JSCValue* bytes, JSCValue* fertig, gpointer seite) {
  if (!jsc_value_is_function(fertig)) return;
  const std::uint8_t* daten = nullptr;
  gsize n = 0;
  if (jsc_value_is_typed_array(bytes))
    daten = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes, &n));
  else if (jsc_value_is_array_buffer(bytes))
    daten = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(bytes, &n));
  const int fd = (daten || n == 0) ? memfd_mit(daten, n) : -1;
  if (fd < 0) return melden(fertig, nullptr);
  auto* s = new Sendung{static_cast<JSCValue*>(g_object_ref(fertig))};
  GUnixFDList* liste = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* m = webkit_user_message_new_with_fd_list("kv-koerper", g_variant_new_uint64(n), liste);
  g_object_unref(liste);
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(seite), m, nullptr, koerper_quittiert, s);
}

// Each new document of a main frame: the page's script context is kept for
// the blocks the program sends while it is one of the program's own.
void fenster_bereit(WebKitScriptWorld* welt, WebKitWebPage* seite, WebKitFrame* rahmen, gpointer) {
  if (!webkit_frame_is_main_frame(rahmen)) return;
  if (!eigener_rahmen(rahmen)) return g_object_set_data(G_OBJECT(seite), "kv-kontext", nullptr);
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(rahmen, welt);
  g_object_set_data_full(G_OBJECT(seite), "kv-kontext", g_object_ref(ctx), g_object_unref);
  JSCValue* fn = jsc_value_new_function(ctx, "__kvKoerperSenden", G_CALLBACK(koerper_senden), seite, nullptr,
                                        G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* fenster = jsc_context_get_global_object(ctx);
  jsc_value_object_set_property(fenster, "__kvKoerperSenden", fn);
  g_object_unref(fenster);
  g_object_unref(fn);
  g_object_unref(ctx);
}

gboolean nachricht(WebKitWebPage* seite, WebKitUserMessage* m, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(m), "kv-bytes") != 0) return FALSE;
  GVariant* p = webkit_user_message_get_parameters(m);
  GUnixFDList* liste = webkit_user_message_get_fd_list(m);
  bool ok = false;
  auto* ctx = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(seite), "kv-kontext"));
  if (p && g_variant_is_of_type(p, G_VARIANT_TYPE("(st)")) && liste && g_unix_fd_list_get_length(liste) == 1 && ctx) {
    const char* kennung = nullptr;
    guint64 n = 0;
    g_variant_get(p, "(&st)", &kennung, &n);
    const int fd = g_unix_fd_list_get(liste, 0, nullptr);
    if (fd >= 0) {
      // The engine keeps array buffers in its own cage (wrapping outside
      // memory would end the process): the block is read into one it made,
      // while a thread of the program writes.
      JSCValue* feld = jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, n);
      JSCValue* puffer = feld ? jsc_value_typed_array_get_buffer(feld) : nullptr;
      gsize laenge = 0;
      auto* ziel = feld && n > 0 ? static_cast<char*>(jsc_value_typed_array_get_data(feld, &laenge)) : nullptr;
      if (ziel) grosse_seiten(ziel, n);
      if (n > 0 && !(ziel && laenge == n && alles_lesen(fd, ziel, n))) g_clear_object(&puffer);
      close(fd);
      if (feld) g_object_unref(feld);
      JSCValue* fenster = jsc_context_get_global_object(ctx);
      JSCValue* ablage = jsc_value_object_get_property(fenster, "__kvAblage");
      if (!jsc_value_is_object(ablage)) {
        g_object_unref(ablage);
        ablage = jsc_value_new_object(ctx, nullptr, nullptr);
        jsc_value_object_set_property(fenster, "__kvAblage", ablage);
      }
      if (puffer) {
        jsc_value_object_set_property(ablage, kennung, puffer);
        ok = true;
        g_object_unref(puffer);
      }
      g_object_unref(ablage);
      g_object_unref(fenster);
    }
  }
  webkit_user_message_send_reply(m, webkit_user_message_new("kv-bytes", g_variant_new_boolean(ok)));
  return TRUE;
}

void seite_neu(WebKitWebExtension*, WebKitWebPage* seite, gpointer) {
  g_signal_connect(seite, "user-message-received", G_CALLBACK(nachricht), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* erweiterung,
                                                                             const GVariant* daten) {
  if (daten && g_variant_is_of_type(const_cast<GVariant*>(daten), G_VARIANT_TYPE_STRING))
    ursprung = g_variant_get_string(const_cast<GVariant*>(daten), nullptr);
  g_signal_connect(erweiterung, "page-created", G_CALLBACK(seite_neu), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(fenster_bereit), nullptr);
}
