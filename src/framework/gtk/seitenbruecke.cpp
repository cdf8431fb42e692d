// The command bridge of the pages: their messages become calls, answers go
// back as JSON, and events reach the pages as scripts. Bytes and large JSON
// texts go through the web process's helper into the page's store; without
// the helper bytes wait under a token for the page to fetch them.
#include "framework/gtk/gtk_intern.hpp"

#include <gio/gunixfdlist.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "framework/argumente.hpp"
#include "util/hex.hpp"

namespace kv::framework {

namespace {

const auto PROZESS_START = std::chrono::steady_clock::now();

// JSON answers at least this long go to the page as bytes: a long string
// through the message reply costs far more than the same bytes in shared memory.
constexpr std::size_t GROSSE_ANTWORT = 64 * 1024;

// All n bytes of a descriptor, or nothing when it holds another number.
std::optional<Bytes> alles_lesen(int fd, std::size_t n) {
  struct stat st {};
  // The size must match exactly, because touching mapped pages beyond the end of the file would
  // kill the process with SIGBUS.
  if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != n) return std::nullopt;
  // mmap refuses a length of 0, so an empty block is answered before it.
  if (n == 0) return Bytes{};
  void* abbild = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  if (abbild == MAP_FAILED) return std::nullopt;
  const auto* p = static_cast<const std::uint8_t*>(abbild);
  Bytes b(p, p + n);
  munmap(abbild, n);
  return b;
}

std::string zufall_kennung() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  return hex::kodieren(std::span<const std::uint8_t>(b, sizeof b));
}

}  // namespace

namespace signale {

gboolean nachricht_cb(WebKitUserContentManager*, JSCValue* wert, WebKitScriptMessageReply* antwort, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  // Anything but a string becomes an empty message, so the page still gets its reply through
  // nachricht().
  gchar* text = jsc_value_is_string(wert) ? jsc_value_to_string(wert) : nullptr;
  std::string nachricht = text ? text : "";
  g_free(text);
  // The reply is sent from the callback below, possibly long after this handler has returned.
  // Reply and context are therefore held here and released there, which requires the callback to
  // run exactly once.
  webkit_script_message_reply_ref(antwort);
  JSCContext* ctx = jsc_value_get_context(wert);
  g_object_ref(ctx);
  f->app->nachricht(*f, nachricht, [antwort, ctx](std::string json) {
    JSCValue* v = jsc_value_new_string(ctx, json.c_str());
    webkit_script_message_reply_return_value(antwort, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(antwort);
    g_object_unref(ctx);
  });
  // TRUE tells the engine that the reply is taken care of, even if it is still to come.
  return TRUE;
}

gboolean helfer_cb(WebKitWebView*, WebKitUserMessage* nachricht, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  if (std::string_view(webkit_user_message_get_name(nachricht)) != "kv-koerper") return FALSE;
  f->app->koerper_uebernehmen(*f, nachricht);
  return TRUE;
}

}  // namespace signale

// Receives a body from the web process's helper and keeps it under a fresh token. The page then
// names that token in the kv-koerper header of its call, where koerper_nehmen picks it up.
void GtkApp::koerper_uebernehmen(Fenster& f, WebKitUserMessage* nachricht) {
  GVariant* p = webkit_user_message_get_parameters(nachricht);
  GUnixFDList* liste = webkit_user_message_get_fd_list(nachricht);
  std::optional<Bytes> koerper;
  if (f.bruecke && eigene_seite(webkit_web_view_get_uri(f.ansicht)) && p &&
      g_variant_is_of_type(p, G_VARIANT_TYPE_UINT64) && liste && g_unix_fd_list_get_length(liste) == 1) {
    const std::uint64_t n = g_variant_get_uint64(p);
    // The list hands out a duplicate of its descriptor, so this one is closed here whether or not
    // the block was read.
    const int fd = g_unix_fd_list_get(liste, 0, nullptr);
    if (fd >= 0) {
      if (n <= MAX_KOERPER) koerper = alles_lesen(fd, static_cast<std::size_t>(n));
      close(fd);
    }
  }
  // Stays null when the body was refused. The reply is sent all the same, and the helper turns a
  // missing string into done(null) for the page.
  GVariant* antwort = nullptr;
  if (koerper) {
    const std::string kennung = zufall_kennung();
    koerper_[kennung] = {f.konfig.label, std::move(*koerper)};
    antwort = g_variant_new_string(kennung.c_str());
  }
  webkit_user_message_send_reply(nachricht, webkit_user_message_new("kv-koerper", antwort));
}

std::optional<Bytes> GtkApp::koerper_nehmen(const Fenster& f, const std::string& kennung) {
  auto it = koerper_.find(kennung);
  // A token asked for by the wrong window is left in place, so its own window can still claim it.
  if (it == koerper_.end() || it->second.first != f.konfig.label) return std::nullopt;
  Bytes b = std::move(it->second.second);
  koerper_.erase(it);
  return b;
}

// Sends n bytes to the page's store through the helper. fertig learns whether they arrived; on
// false the caller has to deliver them some other way. halter owns the memory behind daten.
void GtkApp::ablegen(const std::string& label, const std::string& kennung, std::shared_ptr<const void> halter,
                     const void* daten, std::size_t n, std::function<void(bool)> fertig) {
  Fenster* f = finden(label);
  int paar[2];
  // socketpair stands last in the condition, so an early return for a missing window or bridge
  // leaves no descriptors open.
  if (!f || !f->bruecke || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paar) != 0) return fertig(false);
  // A thread of its own writes while the helper reads; it ends when all is
  // written or the other end is gone (the helper closes it on every way out).
  const int puffer = 4 << 20;
  setsockopt(paar[0], SOL_SOCKET, SO_SNDBUF, &puffer, sizeof puffer);
  // halter is not used in the loop; capturing it keeps the memory behind p alive until the thread
  // ends.
  std::thread([halter = std::move(halter), p = static_cast<const char*>(daten), n, fd = paar[0]] {
    for (std::size_t geschrieben = 0; geschrieben < n;) {
      // With MSG_NOSIGNAL a closed other end shows up as an error that ends the loop, instead of a
      // SIGPIPE that would end the program.
      const ssize_t k = send(fd, p + geschrieben, n - geschrieben, MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      geschrieben += static_cast<std::size_t>(k);
    }
    // Closing gives the helper an end of stream, so after a broken-off write it stops waiting and
    // reports failure.
    close(fd);
  }).detach();
  GUnixFDList* liste = g_unix_fd_list_new_from_array(&paar[1], 1);  // owns the descriptor now
  WebKitUserMessage* m = webkit_user_message_new_with_fd_list(
      "kv-bytes", g_variant_new("(st)", kennung.c_str(), static_cast<guint64>(n)), liste);
  g_object_unref(liste);
  webkit_web_view_send_message_to_page(
      f->ansicht, m, nullptr,
      [](GObject* quelle, GAsyncResult* ergebnis, gpointer d) {
        // The callback crossed the C interface as a raw heap pointer; taking it into a unique_ptr
        // frees it after the call.
        std::unique_ptr<std::function<void(bool)>> fertig(static_cast<std::function<void(bool)>*>(d));
        // Yields null when the message failed, for example because the page is gone, and that
        // counts as not stored.
        WebKitUserMessage* antwort = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(quelle), ergebnis, nullptr);
        GVariant* p = antwort ? webkit_user_message_get_parameters(antwort) : nullptr;
        const bool ok = p && g_variant_is_of_type(p, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(p);
        if (antwort) g_object_unref(antwort);
        (*fertig)(ok);
      },
      new std::function<void(bool)>(std::move(fertig)));
}

void GtkApp::nachricht(Fenster& f, const std::string& text, std::function<void(std::string)> antworten) {
  if (optionen_.zeitmessung && !erster_befehl_) {
    erster_befehl_ = true;
    std::fprintf(stderr, "kv-zeit erster-befehl-ms %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - PROZESS_START)
                                            .count()));
  }
  // Refers to antworten by reference, so it can be used only until antworten is moved into
  // a.antwort below.
  auto fehler = [&](const std::string& t) { antworten(nlohmann::json{{"ok", false}, {"wert", t}}.dump()); };
  auto nachricht = aufrufnachricht_lesen(text);
  if (!nachricht || !nachricht->wert.is_object() || !nachricht->wert.contains("cmd") || !nachricht->wert["cmd"].is_string())
    return fehler("invalid bridge message");
  if (!bruecke_) return fehler("no command bridge");
  auto& j = nachricht->wert;
  Aufruf a;
  a.befehl = j["cmd"].get<std::string>();
  // Missing arguments, or ones that are no object, become {}: {"cmd":"x","args":[1]} is called as
  // if it had none.
  a.nutzlast = j.contains("args") && j["args"].is_object() ? j["args"] : nlohmann::json::object();
  a.doppelter_schluessel = std::move(nachricht->doppelter_schluessel);
  a.fenster = f.konfig.label;
  a.webview = f.konfig.label;
  a.lokal = eigene_seite(webkit_web_view_get_uri(f.ansicht));
  // Channels of this call belong to the page load that made it.
  a.kanal_binden = [kanaele = f.kanaele](std::uint64_t nummer) -> KanalRef {
    // The lambda shares the channel set as it was at the time of the call, so a set assigned to
    // the window later does not affect it.
    return kanaele ? kanaele->kanal(nummer) : nullptr;
  };
  // The label is captured instead of f because the window may be closed before the answer comes;
  // ablegen looks it up again.
  const std::string label = f.konfig.label;
  a.antwort = [this, label, antworten = std::move(antworten)](Antwort antwort) mutable {
    // A JSON answer is written out on the answering thread, not the main one.
    std::shared_ptr<std::string> text;
    // For bytes text stays null, which is fine because the binary branch below returns before text
    // is used.
    if (!std::holds_alternative<Binaer>(antwort.wert))
      text = std::make_shared<std::string>(json_text(std::move(antwort.wert)));
    auto senden = [this, label, text, antworten = std::move(antworten), antwort = std::move(antwort)]() mutable {
      // The object is left open here and closed by each branch: {"ok":true,"wert":42} for a short
      // answer, "binaer" or "json" with a token for a stored one.
      const std::string ok = antwort.ok ? "{\"ok\":true," : "{\"ok\":false,";
      if (auto* bin = std::get_if<Binaer>(&antwort.wert)) {
        const std::string kennung = zufall_kennung();
        // In the page's store, else kept here for the page to fetch.
        auto b = std::make_shared<Binaer>(std::move(*bin));
        return ablegen(label, kennung, b, b->daten.data(), b->daten.size(),
                       [this, label, kennung, b, ok, antworten = std::move(antworten)](bool abgelegt) {
                         // The page then fetches the bytes under /__kv/ergebnis/ with this token,
                         // which schema_anfrage serves. They must be in the map before antworten
                         // tells the page the token.
                         if (!abgelegt) ergebnisse_[kennung] = {label, std::move(*b)};
                         antworten(ok + "\"binaer\":\"" + kennung + "\"}");
                       });
      }
      // A text of 65535 bytes still goes inline; from 65536 on it takes the way through the store.
      if (text->size() < GROSSE_ANTWORT) return antworten(ok + "\"wert\":" + *text + "}");
      const std::string kennung = zufall_kennung();
      ablegen(label, kennung, text, text->data(), text->size(),
              [text, kennung, ok, antworten = std::move(antworten)](bool abgelegt) {
                // If the store could not take it, the long text goes inline after all, so the page
                // gets its answer either way.
                antworten(abgelegt ? ok + "\"json\":\"" + kennung + "\"}" : ok + "\"wert\":" + *text + "}");
              });
    };
    if (auf_hauptthread_p())
      senden();
    else
      auf_hauptthread(std::move(senden));
  };
  bruecke_->aufrufen(std::move(a));
}

void GtkApp::ereignis_an(Fenster& f, std::string_view ereignis, const AntwortJson& nutzlast) {
  if (!f.bruecke) return;
  // Dumping the name as JSON quotes and escapes it for the script. A page that has not defined
  // __kvEreignis skips the event, and invalid UTF-8 in the payload is replaced instead of
  // throwing.
  const std::string skript = "window.__kvEreignis && window.__kvEreignis(" + nlohmann::json(ereignis).dump() + ", " +
                             nutzlast.dump(-1, ' ', false, AntwortJson::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(f.ansicht, skript.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkApp::emit(std::string_view ereignis, const AntwortJson& nutzlast) {
  if (!auf_hauptthread_p())
    return auf_hauptthread([this, e = std::string(ereignis), n = nutzlast] { emit(e, n); });
  std::vector<Fenster*> alle;
  {
    std::lock_guard lock(mutex_);
    // The windows are collected under the lock and served after it is released, so no script is
    // started while the mutex is held.
    for (auto& [_, f] : fenster_) alle.push_back(f.get());
  }
  for (Fenster* f : alle) ereignis_an(*f, ereignis, nutzlast);
}

void GtkApp::emit_an(std::string_view fenster, std::string_view ereignis, const AntwortJson& nutzlast) {
  if (!auf_hauptthread_p())
    return auf_hauptthread(
        [this, l = std::string(fenster), e = std::string(ereignis), n = nutzlast] { emit_an(l, e, n); });
  // An event for a window that does not exist is dropped silently.
  if (Fenster* f = finden(fenster)) ereignis_an(*f, ereignis, nutzlast);
}

}  // namespace kv::framework
