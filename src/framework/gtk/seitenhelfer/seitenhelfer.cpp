// Runs inside the web process and moves large byte blocks between the program
// and its own page through shared memory, past the engine's resource loading
// (which hands a custom scheme's body over in small chunks):
//  - "kv-bytes" (token, size, one memfd) from the program: the block is
//    copied into an ArrayBuffer that lies in window.__kvAblage[token];
//  - window.__kvKoerperSenden(bytes, done) in the page: the block goes into a
//    memfd, the program keeps it under a token and done(token) follows
//    (done(null) when it was refused).
// Only the main frame of a page on the program's origin gets either; the
// origin comes with the initialisation data.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "memfd.hpp"

namespace {

std::string ursprung;

bool eigener_rahmen(WebKitFrame* rahmen) {
  const char* uri = webkit_frame_get_uri(rahmen);
  if (!uri || ursprung.empty()) return false;
  const std::string u(uri);
  return u.compare(0, ursprung.size(), ursprung) == 0 && (u.size() == ursprung.size() || u[ursprung.size()] == '/');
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
  const int fd = (daten || n == 0) ? kv::seitenhelfer::memfd_mit(daten, n) : -1;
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
    void* abbild = nullptr;
    if (fd >= 0 && n > 0) {
      abbild = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
      if (abbild == MAP_FAILED) abbild = nullptr;
    }
    if (fd >= 0) close(fd);
    if (abbild || n == 0) {
      // The engine keeps array buffers in its own cage: one copy into a
      // buffer it allocated (wrapping the mapping would end the process).
      JSCValue* feld = jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, n);
      JSCValue* puffer = feld ? jsc_value_typed_array_get_buffer(feld) : nullptr;
      if (puffer && n > 0) {
        gsize laenge = 0;
        void* ziel = jsc_value_typed_array_get_data(feld, &laenge);
        if (ziel && laenge == n) std::memcpy(ziel, abbild, n);
        else g_clear_object(&puffer);
      }
      if (abbild) munmap(abbild, n);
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
