// The own scheme: the embedded page with its security policy, raw request
// bodies of commands, and byte results the pages fetch.
#include "framework/gtk/gtk_intern.hpp"

#include <algorithm>
#include <cstdlib>

namespace kv::framework {

namespace {


// Hands the bytes to the engine without copying them: the stream owns the buffer.
template <typename Puffer>
void antwort_senden(WebKitURISchemeRequest* anfrage, int status, const std::string& typ, Puffer daten,
                    const std::string& richtlinie = {}) {
  // The buffer is moved to its final place before data() is taken: a short std::string keeps its
  // characters inside the object, so a pointer taken before the move would dangle.
  auto* besitz = new Puffer(std::move(daten));
  GInputStream* strom = g_memory_input_stream_new_from_data(
      besitz->data(), static_cast<gssize>(besitz->size()), [](gpointer) {});
  // Ties the buffer's life to the stream, which the engine may still be reading long after this
  // function has returned. The destroy function passed to the stream above does nothing, so the
  // buffer is freed once, here.
  g_object_set_data_full(G_OBJECT(strom), "kv-daten", besitz, [](gpointer p) { delete static_cast<Puffer*>(p); });
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(strom, static_cast<gint64>(besitz->size()));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, typ.c_str());
  SoupMessageHeaders* kopf = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!richtlinie.empty()) soup_message_headers_append(kopf, "Content-Security-Policy", richtlinie.c_str());
  soup_message_headers_append(kopf, "Cache-Control", "no-store");
  // The page reads the type from the headers; the header map replaces the type set above.
  soup_message_headers_replace(kopf, "Content-Type", typ.c_str());
  // The response takes over the headers, so they are not released here, unlike the response and
  // the stream below.
  webkit_uri_scheme_response_set_http_headers(r, kopf);
  webkit_uri_scheme_request_finish_with_response(anfrage, r);
  g_object_unref(r);
  g_object_unref(strom);
}

void antwort_senden(WebKitURISchemeRequest* anfrage, int status, const std::string& typ, const char* text) {
  antwort_senden(anfrage, status, typ, std::string(text));
}

// The request body, read straight into a buffer that grows geometrically up
// to one byte over the limit (the caller refuses a body that long). angesagt:
// the announced length plus one, or 0.
Bytes koerper_lesen(WebKitURISchemeRequest* anfrage, std::size_t angesagt, std::size_t grenze) {
  Bytes koerper;
  GInputStream* strom = webkit_uri_scheme_request_get_http_body(anfrage);
  if (!strom) return koerper;
  std::size_t gelesen = 0;
  // Starts with at least 1 MiB. With an announced length of 5 MiB the buffer is 5 MiB plus one
  // byte, so after the whole body there is still room for the read that reports the end, and no
  // growth is needed.
  koerper.resize(std::max<std::size_t>(angesagt, 1024 * 1024));
  for (;;) {
    // Doubles from 1 to 2 to 4 MiB and so on, capped at one byte over the limit. That extra byte
    // is what lets the caller tell a body of exactly the limit from one that is longer.
    if (gelesen == koerper.size()) koerper.resize(std::min(koerper.size() * 2, grenze + 1));
    gssize n = g_input_stream_read(strom, koerper.data() + gelesen, koerper.size() - gelesen, nullptr, nullptr);
    if (n <= 0) break;
    gelesen += static_cast<std::size_t>(n);
    if (gelesen > grenze) break;
  }
  // Cuts off the unused tail, so size() is the number of bytes read and can be compared with the
  // limit.
  koerper.resize(gelesen);
  g_object_unref(strom);
  return koerper;
}

}  // namespace

namespace signale {

void schema_cb(WebKitURISchemeRequest* anfrage, gpointer daten) { static_cast<GtkApp*>(daten)->schema_anfrage(anfrage); }
void rahmen_schema_cb(WebKitURISchemeRequest* anfrage, gpointer daten) {
  static_cast<GtkApp*>(daten)->rahmen_anfrage(anfrage);
}


}  // namespace signale

// Drops what is still waiting under a window's label: results not yet fetched, bodies not yet
// claimed by a call, and the message documents. Entries of other windows stay.
void GtkApp::ergebnisse_verwerfen(const std::string& label) {
  for (auto it = ergebnisse_.begin(); it != ergebnisse_.end();)
    it = it->second.first == label ? ergebnisse_.erase(it) : std::next(it);
  for (auto it = koerper_.begin(); it != koerper_.end();)
    it = it->second.first == label ? koerper_.erase(it) : std::next(it);
  rahmen_.verwerfen(label);
}

// kv-nachricht://rahmen/<id> with the strict policy, .../<id>/bilder with
// remote images allowed; only to the window the id was handed out for.
void GtkApp::rahmen_anfrage(WebKitURISchemeRequest* anfrage) {
  const char* roh = webkit_uri_scheme_request_get_path(anfrage);
  std::string_view pfad = roh ? roh : "";
  bool bilder = false;
  if (pfad.ends_with("/bilder")) {
    bilder = true;
    // The suffix has 7 characters: "/abc/bilder" becomes "/abc", and the id below is then "abc".
    pfad.remove_suffix(7);
  }
  const std::string_view id = pfad.starts_with('/') ? pfad.substr(1) : std::string_view{};
  WebKitWebView* ansicht = webkit_uri_scheme_request_get_web_view(anfrage);
  std::optional<std::string> dokument;
  {
    std::lock_guard lock(mutex_);
    // The label comes from the web view that sent the request, not from the address, so an id is
    // looked up under the asking window's own label.
    for (auto& [label, f] : fenster_)
      if (f->ansicht == ansicht) dokument = rahmen_.dokument(label, id);
  }
  // An unknown id and a view that belongs to no window end in the same answer.
  if (!dokument) return antwort_senden(anfrage, 404, "text/plain", "no such message");
  antwort_senden(anfrage, 200, "text/html; charset=utf-8", std::move(*dokument),
                 std::string(bilder ? RAHMEN_BILDER : RAHMEN_STRENG));
}

void GtkApp::schema_anfrage(WebKitURISchemeRequest* anfrage) {
  // The path selects one of four ways through this function: a stored result, a message document,
  // a command call, or, when no prefix matches, an embedded asset.
  const std::string pfad = webkit_uri_scheme_request_get_path(anfrage) ? webkit_uri_scheme_request_get_path(anfrage) : "/";
  WebKitWebView* ansicht = webkit_uri_scheme_request_get_web_view(anfrage);
  Fenster* f = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (auto& [label, kandidat] : fenster_)
      if (kandidat->ansicht == ansicht) f = kandidat.get();
  }

  if (pfad.starts_with("/__kv/ergebnis/")) {
    // 15 is the length of "/__kv/ergebnis/"; the rest of the path is the token that nachricht()
    // put into its answer.
    auto it = ergebnisse_.find(pfad.substr(15));
    if (!f || it == ergebnisse_.end() || it->second.first != f->konfig.label)
      return antwort_senden(anfrage, 404, "text/plain", "no such result");
    // A result can be fetched once: it is moved out and its entry erased before the answer goes
    // out, so a second request for the token gets 404.
    Binaer b = std::move(it->second.second);
    ergebnisse_.erase(it);
    return antwort_senden(anfrage, 200, b.typ, std::move(b.daten));
  }

  // The cleaned document of a message shown in a frame, under an id the back
  // end handed out for this window.
  if (pfad.starts_with("/__kv/rahmen/")) {
    const char* methode = webkit_uri_scheme_request_get_http_method(anfrage);
    if (!f || !methode || std::string_view(methode) != "POST") return antwort_senden(anfrage, 405, "text/plain", "POST only");
    // No length is announced here, so reading starts with the 1 MiB minimum and grows as needed.
    Bytes koerper = koerper_lesen(anfrage, 0, Nachrichtenrahmen::MAX_DOKUMENT);
    if (koerper.size() > Nachrichtenrahmen::MAX_DOKUMENT)
      return antwort_senden(anfrage, 413, "text/plain", "the message document is too large");
    const bool ok = rahmen_.ablegen(f->konfig.label, pfad.substr(13), std::string(koerper.begin(), koerper.end()));
    return antwort_senden(anfrage, ok ? 200 : 404, "text/plain", ok ? "" : "no such message");
  }

  if (pfad.starts_with("/__kv/aufruf/")) {
    const std::string befehl = pfad.substr(13);
    // Without a known window that may use the bridge, the call ends here, before headers or body
    // are read.
    if (!f || !f->bruecke || !bruecke_) return antwort_senden(anfrage, 403, "text/plain", acl_verweigert(befehl));
    Aufruf a;
    if (SoupMessageHeaders* kopf = webkit_uri_scheme_request_get_http_headers(anfrage)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, kopf);
      const char *name = nullptr, *wert = nullptr;
      while (soup_message_headers_iter_next(&it, &name, &wert)) {
        std::string n(name);
        // Header names are case-insensitive, so they are stored in lower case; the lookups of
        // "kv-koerper" and "content-length" below depend on it. If a name occurs twice, the last
        // value wins.
        for (auto& c : n) c = static_cast<char>(g_ascii_tolower(c));
        a.kopfzeilen[n] = wert;
      }
    }
    // A body the page handed over through the web process's helper comes
    // under its token instead of in the request.
    Bytes koerper;
    if (auto k = a.kopfzeilen.find("kv-koerper"); k != a.kopfzeilen.end()) {
      auto uebergeben = koerper_nehmen(*f, k->second);
      if (!uebergeben) return antwort_senden(anfrage, 400, "text/plain", "no such body");
      koerper = std::move(*uebergeben);
      // The token has done its work, so the command does not see it among its headers.
      a.kopfzeilen.erase(k);
    } else {
      std::size_t angesagt = 0;
      // Clamping before adding one keeps a huge value from overflowing. "5000" gives 5001, and
      // text that is no number gives 1; koerper_lesen raises both to its minimum buffer.
      if (auto l = a.kopfzeilen.find("content-length"); l != a.kopfzeilen.end())
        angesagt = std::min<std::size_t>(std::strtoull(l->second.c_str(), nullptr, 10), MAX_KOERPER) + 1;
      koerper = koerper_lesen(anfrage, angesagt, MAX_KOERPER);
    }
    if (koerper.size() > MAX_KOERPER)
      return antwort_senden(anfrage, 413, "text/plain", "the request body of " + befehl + " is too large");
    a.befehl = befehl;
    a.nutzlast = std::move(koerper);
    a.fenster = f->konfig.label;
    a.webview = f->konfig.label;
    a.lokal = eigene_seite(webkit_web_view_get_uri(f->ansicht));
    // The answer may come after this function has returned, so the request is kept alive until
    // senden releases it. This pairs one reference with one answer: a call must be answered
    // exactly once.
    g_object_ref(anfrage);
    a.antwort = [this, anfrage](Antwort antwort) mutable {
      auto senden = [anfrage, antwort = std::move(antwort)]() mutable {
        if (auto* bin = std::get_if<Binaer>(&antwort.wert)) {
          // Bytes go out with status 200 and their own type; antwort.ok is not consulted for them.
          antwort_senden(anfrage, 200, bin->typ, std::move(bin->daten));
        } else if (auto* j = std::get_if<AntwortJson>(&antwort.wert); j && !antwort.ok && j->is_string()) {
          // An error that is a plain string goes out as bare text, without JSON quotes; other
          // errors go out as JSON, also with status 400.
          antwort_senden(anfrage, 400, "text/plain; charset=utf-8", j->get<std::string>());
        } else {
          antwort_senden(anfrage, antwort.ok ? 200 : 400, "application/json", json_text(std::move(antwort.wert)));
        }
        g_object_unref(anfrage);
      };
      // The command may answer on any thread, but the request has to be finished on the main one.
      if (auf_hauptthread_p())
        senden();
      else
        auf_hauptthread(std::move(senden));
    };
    return bruecke_->aufrufen(std::move(a));
  }

  // The embedded page.
  const Asset* asset = optionen_.assets ? optionen_.assets->finden(pfad) : nullptr;
  if (!asset) return antwort_senden(anfrage, 404, "text/plain", "not found");
  auto inhalt = optionen_.assets->entpacken(*asset);
  if (!inhalt) return antwort_senden(anfrage, 500, "text/plain", inhalt.error());
  const std::string typ(inhaltstyp(asset->pfad));
  std::string richtlinie;
  // Other types leave the policy empty, and antwort_senden then sends no policy header.
  if (typ == "text/html") {
    richtlinie = optionen_.sicherheitsrichtlinie;
    if (!asset->inline_hashes.empty()) {
      // The document's own inline hashes join script-src.
      auto pos = richtlinie.find("script-src 'self'");
      // 17 is the length of "script-src 'self'", so the hashes land right behind it and before
      // whatever follows in that directive. A policy without this exact text stays as it is.
      if (pos != std::string::npos) richtlinie.insert(pos + 17, " " + std::string(asset->inline_hashes));
    }
  }
  antwort_senden(anfrage, 200, typ == "text/html" ? "text/html; charset=utf-8" : typ, std::move(*inhalt), richtlinie);
}

}  // namespace kv::framework
