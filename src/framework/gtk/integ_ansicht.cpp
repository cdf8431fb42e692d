// The web content of windows of outside pages: the private context each
// group of them shares, navigating, the address and title, scripts with and
// without an answer, cookies and clearing the browsing data. The calls come
// from any thread; the engine is touched on the main thread only, and every
// answer comes there.
#include "framework/gtk/gtk_intern.hpp"

#include <memory>

namespace kv::framework {

namespace {

// Drives the web views of windows by label and translates cookies between the application's
// WebCookie and libsoup's SoupCookie. Calls with an immediate result wait for the main thread
// through haupt_warten and may therefore capture their arguments by reference. The others queue a
// function that owns copies of its arguments, because the caller has returned by the time it runs.
// Where an answer is due, its callback moves to the heap, passes through WebKit as the user data
// pointer and is freed by the completion function after one use.
WebCookie von_soup(SoupCookie* c) {
  WebCookie w;
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  w.name = text(soup_cookie_get_name(c));
  w.value = text(soup_cookie_get_value(c));
  w.domain = text(soup_cookie_get_domain(c));
  w.path = text(soup_cookie_get_path(c));
  w.secure = soup_cookie_get_secure(c);
  w.http_only = soup_cookie_get_http_only(c);
  // The date still belongs to the cookie and is not released here. A session cookie has none,
  // which leaves expires empty.
  if (GDateTime* ablauf = soup_cookie_get_expires(c)) w.expires = g_date_time_to_unix(ablauf);
  switch (soup_cookie_get_same_site_policy(c)) {
    case SOUP_SAME_SITE_POLICY_NONE: w.same_site = "none"; break;
    case SOUP_SAME_SITE_POLICY_STRICT: w.same_site = "strict"; break;
    case SOUP_SAME_SITE_POLICY_LAX: w.same_site = "lax"; break;
  }
  return w;
}

// The store's cookie; without an expiry one of the browser session. The
// store knows no cookie without a same-site policy: absent stays its default.
SoupCookie* nach_soup(const WebCookie& w) {
  // A maximum age of -1 makes a session cookie, which it remains unless an expiry is set below.
  SoupCookie* c = soup_cookie_new(w.name.c_str(), w.value.c_str(), w.domain.c_str(), w.path.c_str(), -1);
  if (w.expires) {
    // GLib returns null for a time outside the range it can represent; the cookie then stays one
    // of the session.
    if (GDateTime* ablauf = g_date_time_new_from_unix_utc(*w.expires)) {
      soup_cookie_set_expires(c, ablauf);
      // The cookie holds its own reference to the date, so ours is given up.
      g_date_time_unref(ablauf);
    }
  }
  soup_cookie_set_secure(c, w.secure);
  soup_cookie_set_http_only(c, w.http_only);
  // Any text other than "none" and "strict" is taken as lax; the comparison is case-sensitive.
  if (w.same_site)
    soup_cookie_set_same_site_policy(c, *w.same_site == "none"     ? SOUP_SAME_SITE_POLICY_NONE
                                        : *w.same_site == "strict" ? SOUP_SAME_SITE_POLICY_STRICT
                                                                   : SOUP_SAME_SITE_POLICY_LAX);
  return c;
}

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. Without
// an error or a message the text is the given fallback.
std::string fehlertext(GError* fehler, const char* sonst) {
  std::string t = fehler && fehler->message ? fehler->message : sonst;
  if (fehler) g_error_free(fehler);
  return t;
}

// The manager comes from the view's own data manager, so windows that share a context also share
// the cookies handled here. It is borrowed and must not be released.
WebKitCookieManager* keksverwalter(WebKitWebView* ansicht) {
  return webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(ansicht));
}

constexpr const char* KEIN_FENSTER = "window not found";

}  // namespace

WebKitWebContext* GtkApp::gruppen_kontext(const std::string& gruppe) {
  // The map has no lock of its own, so this belongs on the main thread. The reference gained on
  // creation stays in the map until the destructor drops it.
  if (auto it = gruppen_.find(gruppe); it != gruppen_.end()) return it->second;
  WebKitWebContext* k = webkit_web_context_new_ephemeral();
  webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(k),
                                                    WEBKIT_TLS_ERRORS_POLICY_FAIL);
  gruppen_.emplace(gruppe, k);
  return k;
}

std::expected<void, std::string> GtkApp::fenster_navigieren(std::string_view label, std::string_view url) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    Fenster* f = finden(label);
    if (!f) return std::unexpected(KEIN_FENSTER);
    // The view need not end in a null byte, hence the string copy. Success means that the load was
    // started; whether the page arrives is not known here.
    webkit_web_view_load_uri(f->ansicht, std::string(url).c_str());
    return {};
  });
}

std::expected<std::string, std::string> GtkApp::fenster_adresse(std::string_view label) {
  return haupt_warten([&]() -> std::expected<std::string, std::string> {
    Fenster* f = finden(label);
    if (!f) return std::unexpected(KEIN_FENSTER);
    const char* uri = webkit_web_view_get_uri(f->ansicht);
    // The address is null while nothing has been loaded, which becomes an empty string.
    return std::string(uri ? uri : "");
  });
}

std::expected<void, std::string> GtkApp::fenster_titel_setzen(std::string_view label, std::string_view titel) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    Fenster* f = finden(label);
    if (!f) return std::unexpected(KEIN_FENSTER);
    // The configuration is updated along with the window, and its string supplies the terminated
    // text GTK needs.
    f->konfig.titel = titel;
    gtk_window_set_title(GTK_WINDOW(f->fenster), f->konfig.titel.c_str());
    return {};
  });
}

std::expected<void, std::string> GtkApp::seitenskript(std::string_view label, std::string_view skript) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    Fenster* f = finden(label);
    if (!f) return std::unexpected(KEIN_FENSTER);
    // The length is passed along, so the script needs no terminator. With no callback, an
    // exception in the script goes unreported and success only says that it was handed to the
    // engine.
    webkit_web_view_evaluate_javascript(f->ansicht, skript.data(), static_cast<gssize>(skript.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  });
}

// The engine calls back once for each script, also when its page or window
// went first; the answer owns itself until then.
void GtkApp::seitenskript_antwort(std::string_view label, std::string_view skript, SkriptAntwort antwort) {
  auf_hauptthread([this, l = std::string(label), s = std::string(skript), antwort = std::move(antwort)]() mutable {
    Fenster* f = finden(l);
    if (!f) return antwort(std::unexpected(KEIN_FENSTER));
    webkit_web_view_evaluate_javascript(
        f->ansicht, s.data(), static_cast<gssize>(s.size()), nullptr, nullptr, nullptr,
        [](GObject* quelle, GAsyncResult* ergebnis, gpointer daten) {
          // From here the heap copy made at the call is owned again, so each of the returns below
          // frees it.
          std::unique_ptr<SkriptAntwort> antwort(static_cast<SkriptAntwort*>(daten));
          GError* fehler = nullptr;
          JSCValue* wert = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(quelle), ergebnis, &fehler);
          // No value means the script failed; fehlertext then both reads and frees the error.
          if (!wert) return (*antwort)(std::unexpected(fehlertext(fehler, "the script failed")));
          char* json = jsc_value_to_json(wert, 0);
          g_object_unref(wert);
          // A value that JSON cannot express ends as an error. Otherwise the answer is JSON text,
          // not the bare value: a script yielding the string ab answers with four characters,
          // quotes included, and one yielding 1 + 1 answers 2.
          if (!json) return (*antwort)(std::unexpected("the script's value has no JSON form"));
          std::string text(json);
          g_free(json);
          (*antwort)(std::move(text));
        },
        new SkriptAntwort(std::move(antwort)));
  });
}

void GtkApp::cookies_lesen(std::string_view label, CookieAntwort antwort) {
  auf_hauptthread([this, l = std::string(label), antwort = std::move(antwort)]() mutable {
    Fenster* f = finden(l);
    if (!f) return antwort(std::unexpected(KEIN_FENSTER));
    webkit_cookie_manager_get_all_cookies(
        keksverwalter(f->ansicht), nullptr,
        [](GObject* quelle, GAsyncResult* ergebnis, gpointer daten) {
          std::unique_ptr<CookieAntwort> antwort(static_cast<CookieAntwort*>(daten));
          GError* fehler = nullptr;
          GList* liste = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(quelle), ergebnis, &fehler);
          // The error decides, not the list: GLib's empty list is a null pointer, so a store
          // without cookies must come through as an empty vector.
          if (fehler) return (*antwort)(std::unexpected(fehlertext(fehler, "the cookies could not be listed")));
          std::vector<WebCookie> cookies;
          for (GList* e = liste; e; e = e->next) cookies.push_back(von_soup(static_cast<SoupCookie*>(e->data)));
          // The list and its cookies are ours to free, which is possible now because von_soup has
          // copied the strings out.
          g_list_free_full(liste, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          (*antwort)(std::move(cookies));
        },
        new CookieAntwort(std::move(antwort)));
  });
}

void GtkApp::cookie_setzen(std::string_view label, const WebCookie& cookie, Erledigt fertig) {
  auf_hauptthread([this, l = std::string(label), cookie, fertig = std::move(fertig)]() mutable {
    Fenster* f = finden(l);
    // A missing window is answered as well, so the caller gets its callback on this path too.
    if (!f) return fertig(std::unexpected(KEIN_FENSTER));
    SoupCookie* c = nach_soup(cookie);
    webkit_cookie_manager_add_cookie(
        keksverwalter(f->ansicht), c, nullptr,
        [](GObject* quelle, GAsyncResult* ergebnis, gpointer daten) {
          std::unique_ptr<Erledigt> fertig(static_cast<Erledigt*>(daten));
          GError* fehler = nullptr;
          if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(quelle), ergebnis, &fehler))
            return (*fertig)(std::unexpected(fehlertext(fehler, "the cookie was not taken")));
          (*fertig)({});
        },
        new Erledigt(std::move(fertig)));
    // The store takes its own copy while the call is being started, so the cookie can go before
    // the answer arrives.
    soup_cookie_free(c);
  });
}

// Nothing is reported back: an unknown window ends the work silently, and the deletion is started
// without a completion callback. The cookie is rebuilt in libsoup's form merely to tell the store
// which one is meant.
void GtkApp::cookie_loeschen(std::string_view label, const WebCookie& cookie) {
  auf_hauptthread([this, l = std::string(label), cookie] {
    Fenster* f = finden(l);
    if (!f) return;
    SoupCookie* c = nach_soup(cookie);
    webkit_cookie_manager_delete_cookie(keksverwalter(f->ansicht), c, nullptr, nullptr, nullptr);
    soup_cookie_free(c);
  });
}

void GtkApp::browsingdaten_loeschen(std::string_view label) {
  auf_hauptthread([this, l = std::string(label)] {
    Fenster* f = finden(l);
    if (!f) return;
    // A time span of 0 means data of any age. What is cleared belongs to the data manager, so
    // other windows on the same context lose their data too, and the call returns before the
    // clearing is done.
    webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(f->ansicht), WEBKIT_WEBSITE_DATA_ALL, 0,
                                      nullptr, nullptr, nullptr);
  });
}

}  // namespace kv::framework
