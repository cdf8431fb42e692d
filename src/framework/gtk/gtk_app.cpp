#include "framework/gtk/gtk_app.hpp"

#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <openssl/rand.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>

#include "framework/fensterlage.hpp"

namespace kv::framework {

namespace {

constexpr std::size_t MAX_KOERPER = 256u * 1024 * 1024;  // raw bodies larger than this are refused
const auto PROZESS_START = std::chrono::steady_clock::now();

std::string eigener_ursprung() { return std::string(EIGENER_URSPRUNG); }

bool eigene_seite(const char* uri) {
  if (!uri) return false;
  const std::string u(uri);
  const std::string o = eigener_ursprung();
  return u.size() >= o.size() && u.compare(0, o.size(), o) == 0 && (u.size() == o.size() || u[o.size()] == '/');
}

std::string zufall_kennung() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(HEX[c >> 4]);
    s.push_back(HEX[c & 15]);
  }
  return s;
}

void idle_posten(std::function<void()> fn) {
  auto* p = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// "Ctrl+Shift+F12" -> "<Ctrl><Shift>F12"
std::string keybinder_form(std::string_view kurz) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = kurz.find('+', start);
    std::string teil(kurz.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return out + teil;
    if (teil == "Ctrl" || teil == "Control" || teil == "CmdOrCtrl") teil = "Ctrl";
    out += "<" + teil + ">";
    start = plus + 1;
  }
}

// Hands the bytes to the engine without copying them: the stream owns the buffer.
template <typename Puffer>
void antwort_senden(WebKitURISchemeRequest* anfrage, int status, const std::string& typ, Puffer daten,
                    const std::string& richtlinie = {}) {
  auto* besitz = new Puffer(std::move(daten));
  GInputStream* strom = g_memory_input_stream_new_from_data(
      besitz->data(), static_cast<gssize>(besitz->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(strom), "kv-daten", besitz, [](gpointer p) { delete static_cast<Puffer*>(p); });
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(strom, static_cast<gint64>(besitz->size()));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, typ.c_str());
  SoupMessageHeaders* kopf = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!richtlinie.empty()) soup_message_headers_append(kopf, "Content-Security-Policy", richtlinie.c_str());
  soup_message_headers_append(kopf, "Cache-Control", "no-store");
  // The page reads the type from the headers; the header map replaces the type set above.
  soup_message_headers_replace(kopf, "Content-Type", typ.c_str());
  webkit_uri_scheme_response_set_http_headers(r, kopf);
  webkit_uri_scheme_request_finish_with_response(anfrage, r);
  g_object_unref(r);
  g_object_unref(strom);
}

void antwort_senden(WebKitURISchemeRequest* anfrage, int status, const std::string& typ, const char* text) {
  antwort_senden(anfrage, status, typ, std::string(text));
}

}  // namespace

struct GtkApp::Fenster {
  GtkApp* app = nullptr;
  FensterKonfig konfig;
  GtkWidget* fenster = nullptr;
  WebKitWebView* ansicht = nullptr;
  bool bruecke = false;  // own page with the command bridge
  bool geladen = false;
  std::optional<Punkt> position;  // the outer position last told to the page
};

// --- signal trampolines ----------------------------------------------------

namespace {

void schema_cb(WebKitURISchemeRequest* anfrage, gpointer daten) { static_cast<GtkApp*>(daten)->schema_anfrage(anfrage); }

gboolean nachricht_cb(WebKitUserContentManager*, JSCValue* wert, WebKitScriptMessageReply* antwort, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  gchar* text = jsc_value_is_string(wert) ? jsc_value_to_string(wert) : nullptr;
  std::string nachricht = text ? text : "";
  g_free(text);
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
  return TRUE;
}

gboolean entscheiden_cb(WebKitWebView*, WebKitPolicyDecision* entscheidung, WebKitPolicyDecisionType art, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  if (art != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && art != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* aktion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(entscheidung));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(aktion));
  const std::string ziel = uri ? uri : "";
  if (art == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (f->konfig.neues_fenster) f->konfig.neues_fenster(ziel);
    webkit_policy_decision_ignore(entscheidung);
    return TRUE;
  }
  if (f->konfig.navigation && !f->konfig.navigation(ziel)) {
    webkit_policy_decision_ignore(entscheidung);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* erstellen_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean erlaubnis_cb(WebKitWebView*, WebKitPermissionRequest* anfrage, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  const auto& h = f->app->handler();
  if (!h.erlaubnis) return FALSE;
  Erlaubnisart art = Erlaubnisart::Sonstige;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(anfrage)) {
    auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(anfrage);
    if (webkit_user_media_permission_is_for_display_device(m))
      art = Erlaubnisart::Bildschirm;
    else if (webkit_user_media_permission_is_for_video_device(m))
      art = Erlaubnisart::Kamera;
    else if (webkit_user_media_permission_is_for_audio_device(m))
      art = Erlaubnisart::Mikrofon;
  }
  switch (h.erlaubnis(f->konfig.label, art)) {
    case Erlaubnisantwort::Erlauben: webkit_permission_request_allow(anfrage); return TRUE;
    case Erlaubnisantwort::Verweigern: webkit_permission_request_deny(anfrage); return TRUE;
    case Erlaubnisantwort::Standard: break;
  }
  return FALSE;
}

void laden_cb(WebKitWebView*, WebKitLoadEvent ereignis, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  if (ereignis == WEBKIT_LOAD_STARTED) f->app->ergebnisse_verwerfen(f->konfig.label);
  if (ereignis != WEBKIT_LOAD_FINISHED) return;
  f->app->geladen(*f);
}

gboolean loeschen_cb(GtkWidget*, GdkEvent*, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  return f->app->schliessen_anfrage(*f) ? TRUE : FALSE;
}

gboolean konfiguriert_cb(GtkWidget*, GdkEvent*, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  f->app->konfiguriert(*f);
  return FALSE;
}

void zerstoert_cb(GtkWidget*, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  f->app->fenster_weg(f);
}

WebKitWebView* automation_ansicht_cb(WebKitAutomationSession*, gpointer daten) {
  return static_cast<GtkApp*>(daten)->automation_ansicht();
}

void automation_cb(WebKitWebContext*, WebKitAutomationSession* sitzung, gpointer daten) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Korvane Download");
  webkit_automation_session_set_application_info(sitzung, info);
  webkit_application_info_unref(info);
  g_signal_connect(sitzung, "create-web-view", G_CALLBACK(automation_ansicht_cb), daten);
}

void kurzbefehl_cb(const char* taste, void* daten) {
  auto* app = static_cast<GtkApp*>(daten);
  app->kurzbefehl_gedrueckt(taste ? taste : "");
}

}  // namespace

// --- life ------------------------------------------------------------------

GtkApp::GtkApp(std::filesystem::path datenordner, Optionen optionen)
    : App(std::move(datenordner)), optionen_(std::move(optionen)), haupt_(std::this_thread::get_id()) {
  const std::string daten = (this->datenordner() / "webview").string();
  WebKitWebsiteDataManager* verwalter = webkit_website_data_manager_new(
      "base-data-directory", (daten + "/daten").c_str(), "base-cache-directory", (daten + "/cache").c_str(), nullptr);
  kontext_ = webkit_web_context_new_with_website_data_manager(verwalter);
  g_object_unref(verwalter);
  webkit_web_context_register_uri_scheme(kontext_, std::string(EIGENES_SCHEMA).c_str(), schema_cb, this, nullptr);
  WebKitSecurityManager* sicherheit = webkit_web_context_get_security_manager(kontext_);
  webkit_security_manager_register_uri_scheme_as_secure(sicherheit, std::string(EIGENES_SCHEMA).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sicherheit, std::string(EIGENES_SCHEMA).c_str());
  if (optionen_.automation) {
    webkit_web_context_set_automation_allowed(kontext_, TRUE);
    g_signal_connect(kontext_, "automation-started", G_CALLBACK(automation_cb), this);
  }
  notify_init("Korvane Download");
  keybinder_init();
  schleife_ = g_main_loop_new(nullptr, FALSE);
}

GtkApp::~GtkApp() {
  for (auto& [taste, form] : kurzbefehle_) keybinder_unbind_all(form.c_str());
  if (schleife_) g_main_loop_unref(schleife_);
  if (notify_is_initted()) notify_uninit();
}

int GtkApp::laufen() {
  laeuft_ = true;
  g_main_loop_run(schleife_);
  laeuft_ = false;
  if (handler().beendet) handler().beendet();
  return exit_code_;
}

void GtkApp::beenden(int code) {
  if (!auf_hauptthread_p()) return auf_hauptthread([this, code] { beenden(code); });
  if (handler().beenden_anfrage && handler().beenden_anfrage(code)) return;
  exit_code_ = code;
  g_main_loop_quit(schleife_);
}

void GtkApp::auf_hauptthread(std::function<void()> fn) { idle_posten(std::move(fn)); }

template <class F>
auto GtkApp::haupt_warten(F fn) -> decltype(fn()) {
  if (auf_hauptthread_p()) return fn();
  using R = decltype(fn());
  auto aufgabe = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto zukunft = aufgabe->get_future();
  idle_posten([aufgabe] { (*aufgabe)(); });
  return zukunft.get();
}

// --- windows ---------------------------------------------------------------

GtkApp::Fenster* GtkApp::finden(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = fenster_.find(label);
  return it == fenster_.end() ? nullptr : it->second.get();
}

bool GtkApp::fenster_existiert(std::string_view label) const { return finden(label) != nullptr; }

std::vector<std::string> GtkApp::fenster_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, _] : fenster_) out.push_back(label);
  return out;
}

std::expected<void, std::string> GtkApp::fenster_oeffnen(const FensterKonfig& konfig) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    if (finden(konfig.label)) return std::unexpected("a window with the label `" + konfig.label + "` already exists");
    auto f = std::make_unique<Fenster>();
    f->app = this;
    f->konfig = konfig;
    f->bruecke = konfig.lokal;
    // Every window has its own content manager: the bridge knows the caller
    // by it, and windows with outside content get no handler at all.
    WebKitUserContentManager* inhalte = webkit_user_content_manager_new();
    if (f->bruecke) {
      webkit_user_content_manager_register_script_message_handler_with_reply(inhalte, "kv", nullptr);
      g_signal_connect(inhalte, "script-message-with-reply-received::kv", G_CALLBACK(nachricht_cb), f.get());
    }
    const bool automation = optionen_.automation && konfig.label == "main";
    f->ansicht = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", kontext_, "user-content-manager",
                                              inhalte, "is-controlled-by-automation", automation, nullptr));
    g_object_unref(inhalte);
    WebKitSettings* e = webkit_web_view_get_settings(f->ansicht);
    webkit_settings_set_enable_developer_extras(e, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(e, FALSE);
    webkit_settings_set_enable_media_stream(e, TRUE);
    g_signal_connect(f->ansicht, "decide-policy", G_CALLBACK(entscheiden_cb), f.get());
    g_signal_connect(f->ansicht, "create", G_CALLBACK(erstellen_cb), f.get());
    g_signal_connect(f->ansicht, "permission-request", G_CALLBACK(erlaubnis_cb), f.get());
    g_signal_connect(f->ansicht, "load-changed", G_CALLBACK(laden_cb), f.get());

    f->fenster = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(f->fenster), konfig.titel.c_str());
    gtk_window_set_default_size(GTK_WINDOW(f->fenster), konfig.breite, konfig.hoehe);
    if (!konfig.groesse_aenderbar) {
      gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), konfig.breite, konfig.hoehe);
      gtk_window_set_resizable(GTK_WINDOW(f->fenster), FALSE);
    }
    if (konfig.zentriert) gtk_window_set_position(GTK_WINDOW(f->fenster), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(f->fenster), GTK_WIDGET(f->ansicht));
    g_signal_connect(f->fenster, "delete-event", G_CALLBACK(loeschen_cb), f.get());
    g_signal_connect(f->fenster, "destroy", G_CALLBACK(zerstoert_cb), f.get());
    g_signal_connect(f->fenster, "configure-event", G_CALLBACK(konfiguriert_cb), f.get());
    gtk_widget_show(GTK_WIDGET(f->ansicht));

    const std::string adresse = konfig.lokal ? eigener_ursprung() + "/" + konfig.url : konfig.url;
    webkit_web_view_load_uri(f->ansicht, adresse.c_str());
    Fenster* roh = f.get();
    {
      std::lock_guard lock(mutex_);
      fenster_.emplace(konfig.label, std::move(f));
    }
    if (konfig.sichtbar) fenster_zeigen(roh->konfig.label);
    return {};
  });
}

void GtkApp::fenster_zeigen(std::string_view label) {
  if (!auf_hauptthread_p()) return auf_hauptthread([this, l = std::string(label)] { fenster_zeigen(l); });
  Fenster* f = finden(label);
  if (!f) return;
  gtk_widget_show(f->fenster);
  gtk_window_deiconify(GTK_WINDOW(f->fenster));
  gtk_window_present(GTK_WINDOW(f->fenster));
}

void GtkApp::fenster_verstecken(std::string_view label) {
  if (!auf_hauptthread_p()) return auf_hauptthread([this, l = std::string(label)] { fenster_verstecken(l); });
  if (Fenster* f = finden(label)) gtk_widget_hide(f->fenster);
}

void GtkApp::fenster_zerstoeren(std::string_view label) {
  if (!auf_hauptthread_p()) return auf_hauptthread([this, l = std::string(label)] { fenster_zerstoeren(l); });
  if (Fenster* f = finden(label)) gtk_widget_destroy(f->fenster);
}

// Only a window built for our own page that still shows it runs the script.
void GtkApp::skript_ausfuehren(std::string_view label, std::string_view skript) {
  if (!auf_hauptthread_p())
    return auf_hauptthread([this, l = std::string(label), s = std::string(skript)] { skript_ausfuehren(l, s); });
  Fenster* f = finden(label);
  if (!f || !f->bruecke || !eigene_seite(webkit_web_view_get_uri(f->ansicht))) return;
  const std::string text(skript);
  webkit_web_view_evaluate_javascript(f->ansicht, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool GtkApp::schliessen_anfrage(Fenster& f) {
  return handler().schliessen_anfrage && handler().schliessen_anfrage(f.konfig.label);
}

void GtkApp::fenster_weg(Fenster* f) {
  std::unique_ptr<Fenster> weg;
  bool leer = false;
  {
    std::lock_guard lock(mutex_);
    auto it = fenster_.find(f->konfig.label);
    if (it == fenster_.end() || it->second.get() != f) return;
    weg = std::move(it->second);
    fenster_.erase(it);
    leer = fenster_.empty();
  }
  ergebnisse_verwerfen(f->konfig.label);
  // The last window is gone: the framework asks to exit.
  if (leer && laeuft_) beenden(0);
}

void GtkApp::ergebnisse_verwerfen(const std::string& label) {
  for (auto it = ergebnisse_.begin(); it != ergebnisse_.end();)
    it = it->second.first == label ? ergebnisse_.erase(it) : std::next(it);
}

// Moves and resizes of the toplevel: a changed outer position goes to the
// window's page (a resize alone reaches it as the page's own resize event).
void GtkApp::konfiguriert(Fenster& f) {
  if (!f.bruecke) return;
  Punkt p;
  gtk_window_get_position(GTK_WINDOW(f.fenster), &p.x, &p.y);
  if (f.position == p) return;
  f.position = p;
  ereignis_an(f, FENSTER_BEWEGT, punkt_json(p));
}

void GtkApp::geladen(Fenster& f) {
  if (f.geladen) return;
  f.geladen = true;
  if (f.konfig.geladen) f.konfig.geladen();
  if (optionen_.zeitmessung && f.konfig.label == "main") {
    // Round trip of a small command through the real bridge, measured in the page.
    const char* messung =
        "const b = window.__kvBruecke; await b.invoke('app|version');"
        "const n = 1000, t = performance.now();"
        "for (let i = 0; i < n; i++) await b.invoke('app|version');"
        "return (performance.now() - t) / n;";
    webkit_web_view_call_async_javascript_function(
        f.ansicht, messung, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* quelle, GAsyncResult* ergebnis, gpointer) {
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(quelle), ergebnis, nullptr);
          if (v) {
            std::fprintf(stderr, "kv-zeit rundlauf-ms %.4f\n", jsc_value_to_double(v));
            g_object_unref(v);
          }
        },
        nullptr);
  }
}

WebKitWebView* GtkApp::automation_ansicht() {
  Fenster* f = finden("main");
  return f ? f->ansicht : nullptr;
}

std::expected<nlohmann::json, std::string> GtkApp::fenster_operation(std::string_view label, std::string_view op,
                                                                    const nlohmann::json& args) {
  return haupt_warten([&]() -> std::expected<nlohmann::json, std::string> {
    Fenster* f = finden(label);
    if (!f) return std::unexpected("window not found");
    GtkWindow* w = GTK_WINDOW(f->fenster);
    auto zahl = [&](const char* k) { return args.contains(k) && args[k].is_number() ? args[k].get<int>() : 0; };
    auto wahr = [&] { return args.contains("value") && args["value"] == true; };
    if (op == "set_size") {
      // A window of fixed size keeps its page area at exactly that size.
      if (gtk_window_get_resizable(w))
        gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), -1, -1);
      else
        gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), zahl("width"), zahl("height"));
      gtk_window_resize(w, zahl("width"), zahl("height"));
    } else if (op == "set_min_size") {
      GdkGeometry g{};
      g.min_width = zahl("width");
      g.min_height = zahl("height");
      gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
    } else if (op == "set_resizable") {
      if (wahr())
        gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), -1, -1);
      else
        gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), gtk_widget_get_allocated_width(GTK_WIDGET(f->ansicht)),
                                    gtk_widget_get_allocated_height(GTK_WIDGET(f->ansicht)));
      gtk_window_set_resizable(w, wahr());
    } else if (op == "set_maximizable") {
      f->konfig.maximierbar = wahr();
    } else if (op == "center") {
      gtk_window_set_position(w, GTK_WIN_POS_CENTER_ALWAYS);
      gtk_window_set_position(w, GTK_WIN_POS_NONE);
    } else if (op == "maximize") {
      gtk_window_maximize(w);
    } else if (op == "unmaximize") {
      gtk_window_unmaximize(w);
    } else if (op == "set_position") {
      auto p = punkt_argumente(args, op);
      if (!p) return std::unexpected(p.error());
      gtk_window_move(w, p->x, p->y);
    } else if (op == "outer_position") {
      // The frame's top left corner, where set_position puts it.
      Punkt p;
      gtk_window_get_position(w, &p.x, &p.y);
      return punkt_json(p);
    } else if (op == "is_maximized") {
      return static_cast<bool>(gtk_window_is_maximized(w));
    } else if (op == "available_monitors") {
      GdkDisplay* anzeige = gtk_widget_get_display(f->fenster);
      std::vector<Monitor> monitore;
      for (int i = 0, n = gdk_display_get_n_monitors(anzeige); i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(anzeige, i);
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        monitore.push_back({g.x, g.y, g.width, g.height, gdk_monitor_get_scale_factor(m)});
      }
      return monitore_json(monitore);
    } else if (op == "set_fullscreen") {
      wahr() ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w);
    } else if (op == "set_title") {
      gtk_window_set_title(w, args.value("value", std::string()).c_str());
    } else if (op == "set_theme") {
      // Follows the system; nothing to set here.
    } else if (op == "inner_size") {
      // The page's area: what the webview was given.
      const int b = gtk_widget_get_allocated_width(GTK_WIDGET(f->ansicht));
      const int h = gtk_widget_get_allocated_height(GTK_WIDGET(f->ansicht));
      return nlohmann::json{{"width", b}, {"height", h}};
    } else if (op == "is_visible") {
      return static_cast<bool>(gtk_widget_get_visible(f->fenster));
    } else if (op == "is_resizable") {
      return static_cast<bool>(gtk_window_get_resizable(w));
    } else if (op == "title") {
      const char* t = gtk_window_get_title(w);
      return std::string(t ? t : "");
    } else {
      return std::unexpected("window operation " + std::string(op) + " is not available");
    }
    return nullptr;
  });
}

// --- bridge ----------------------------------------------------------------

void GtkApp::nachricht(Fenster& f, const std::string& text, std::function<void(std::string)> antworten) {
  if (optionen_.zeitmessung && !erster_befehl_) {
    erster_befehl_ = true;
    std::fprintf(stderr, "kv-zeit erster-befehl-ms %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - PROZESS_START)
                                            .count()));
  }
  auto fehler = [&](const std::string& t) { antworten(nlohmann::json{{"ok", false}, {"wert", t}}.dump()); };
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("cmd") || !j["cmd"].is_string())
    return fehler("invalid bridge message");
  if (!bruecke_) return fehler("no command bridge");
  Aufruf a;
  a.befehl = j["cmd"].get<std::string>();
  a.nutzlast = j.contains("args") && j["args"].is_object() ? j["args"] : nlohmann::json::object();
  a.fenster = f.konfig.label;
  a.webview = f.konfig.label;
  a.lokal = eigene_seite(webkit_web_view_get_uri(f.ansicht));
  const std::string label = f.konfig.label;
  a.antwort = [this, label, antworten = std::move(antworten)](Antwort antwort) mutable {
    auto senden = [this, label, antworten = std::move(antworten), antwort = std::move(antwort)]() mutable {
      nlohmann::ordered_json j;
      j["ok"] = antwort.ok;
      if (auto* bin = std::get_if<Binaer>(&antwort.wert)) {
        const std::string kennung = zufall_kennung();
        ergebnisse_[kennung] = {label, std::move(*bin)};
        j["binaer"] = kennung;
      } else {
        j["wert"] = std::move(std::get<AntwortJson>(antwort.wert));
      }
      antworten(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    };
    if (auf_hauptthread_p())
      senden();
    else
      auf_hauptthread(std::move(senden));
  };
  bruecke_->aufrufen(std::move(a));
}

void GtkApp::schema_anfrage(WebKitURISchemeRequest* anfrage) {
  const std::string pfad = webkit_uri_scheme_request_get_path(anfrage) ? webkit_uri_scheme_request_get_path(anfrage) : "/";
  WebKitWebView* ansicht = webkit_uri_scheme_request_get_web_view(anfrage);
  Fenster* f = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (auto& [label, kandidat] : fenster_)
      if (kandidat->ansicht == ansicht) f = kandidat.get();
  }

  if (pfad.starts_with("/__kv/ergebnis/")) {
    auto it = ergebnisse_.find(pfad.substr(15));
    if (!f || it == ergebnisse_.end() || it->second.first != f->konfig.label)
      return antwort_senden(anfrage, 404, "text/plain", "no such result");
    Binaer b = std::move(it->second.second);
    ergebnisse_.erase(it);
    return antwort_senden(anfrage, 200, b.typ, std::move(b.daten));
  }

  if (pfad.starts_with("/__kv/aufruf/")) {
    const std::string befehl = pfad.substr(13);
    if (!f || !f->bruecke || !bruecke_) return antwort_senden(anfrage, 403, "text/plain", acl_verweigert(befehl));
    Bytes koerper;
    if (GInputStream* strom = webkit_uri_scheme_request_get_http_body(anfrage)) {
      char puffer[64 * 1024];
      for (;;) {
        gssize n = g_input_stream_read(strom, puffer, sizeof puffer, nullptr, nullptr);
        if (n <= 0) break;
        koerper.insert(koerper.end(), puffer, puffer + n);
        if (koerper.size() > MAX_KOERPER) break;
      }
      g_object_unref(strom);
    }
    if (koerper.size() > MAX_KOERPER)
      return antwort_senden(anfrage, 413, "text/plain", "the request body of " + befehl + " is too large");
    Aufruf a;
    a.befehl = befehl;
    a.nutzlast = std::move(koerper);
    if (SoupMessageHeaders* kopf = webkit_uri_scheme_request_get_http_headers(anfrage)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, kopf);
      const char *name = nullptr, *wert = nullptr;
      while (soup_message_headers_iter_next(&it, &name, &wert)) {
        std::string n(name);
        for (auto& c : n) c = static_cast<char>(g_ascii_tolower(c));
        a.kopfzeilen[n] = wert;
      }
    }
    a.fenster = f->konfig.label;
    a.webview = f->konfig.label;
    a.lokal = eigene_seite(webkit_web_view_get_uri(f->ansicht));
    g_object_ref(anfrage);
    a.antwort = [this, anfrage](Antwort antwort) mutable {
      auto senden = [anfrage, antwort = std::move(antwort)]() mutable {
        if (auto* bin = std::get_if<Binaer>(&antwort.wert)) {
          antwort_senden(anfrage, 200, bin->typ, std::move(bin->daten));
        } else {
          const auto& j = std::get<AntwortJson>(antwort.wert);
          if (!antwort.ok && j.is_string())
            antwort_senden(anfrage, 400, "text/plain; charset=utf-8", j.get<std::string>());
          else
            antwort_senden(anfrage, antwort.ok ? 200 : 400, "application/json",
                           j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        g_object_unref(anfrage);
      };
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
  if (typ == "text/html") {
    richtlinie = optionen_.sicherheitsrichtlinie;
    if (!asset->inline_hashes.empty()) {
      // The document's own inline hashes join script-src.
      auto pos = richtlinie.find("script-src 'self'");
      if (pos != std::string::npos) richtlinie.insert(pos + 17, " " + std::string(asset->inline_hashes));
    }
  }
  antwort_senden(anfrage, 200, typ == "text/html" ? "text/html; charset=utf-8" : typ, std::move(*inhalt), richtlinie);
}

void GtkApp::ereignis_an(Fenster& f, std::string_view ereignis, const AntwortJson& nutzlast) {
  if (!f.bruecke) return;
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
    for (auto& [_, f] : fenster_) alle.push_back(f.get());
  }
  for (Fenster* f : alle) ereignis_an(*f, ereignis, nutzlast);
}

void GtkApp::emit_an(std::string_view fenster, std::string_view ereignis, const AntwortJson& nutzlast) {
  if (!auf_hauptthread_p())
    return auf_hauptthread(
        [this, l = std::string(fenster), e = std::string(ereignis), n = nutzlast] { emit_an(l, e, n); });
  if (Fenster* f = finden(fenster)) ereignis_an(*f, ereignis, nutzlast);
}

// --- desktop services ------------------------------------------------------

std::expected<void, std::string> GtkApp::benachrichtigung(std::string_view titel, std::string_view text) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    NotifyNotification* n = notify_notification_new(std::string(titel).c_str(), std::string(text).c_str(), nullptr);
    GError* fehler = nullptr;
    const bool ok = notify_notification_show(n, &fehler);
    g_object_unref(n);
    if (ok) return {};
    std::string t = fehler ? fehler->message : "unknown error";
    if (fehler) g_error_free(fehler);
    return std::unexpected(t);
  });
}

// The system's default handler, started with an argument vector.
std::expected<void, std::string> GtkApp::url_oeffnen(std::string_view url) {
  std::string u(url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), u.data(), nullptr};
  GError* fehler = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &fehler)) {
    std::string t = fehler ? fehler->message : "xdg-open could not be started";
    if (fehler) g_error_free(fehler);
    return std::unexpected(t);
  }
  return {};
}

std::expected<void, std::string> GtkApp::zwischenablage_text(std::string_view text) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    std::string t(text);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), t.c_str(), static_cast<gint>(t.size()));
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return {};
  });
}

std::expected<std::string, std::string> GtkApp::zwischenablage_text_lesen() {
  return haupt_warten([&]() -> std::expected<std::string, std::string> {
    gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string out = t ? t : "";
    g_free(t);
    return out;
  });
}

std::expected<void, std::string> GtkApp::zwischenablage_bild(const std::vector<std::uint8_t>& bild) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    GdkPixbufLoader* lader = gdk_pixbuf_loader_new();
    GError* fehler = nullptr;
    bool ok = gdk_pixbuf_loader_write(lader, bild.data(), bild.size(), &fehler) && gdk_pixbuf_loader_close(lader, &fehler);
    if (!ok) {
      std::string t = fehler ? fehler->message : "picture could not be read";
      if (fehler) g_error_free(fehler);
      g_object_unref(lader);
      return std::unexpected(t);
    }
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_pixbuf_loader_get_pixbuf(lader));
    g_object_unref(lader);
    return {};
  });
}

void GtkApp::dialog(const DialogOptionen& o, bool speichern, DialogAntwort fertig) {
  auto los = [this, o, speichern, fertig = std::move(fertig)]() mutable {
    Fenster* eltern = finden("main");
    GtkFileChooserAction art = speichern ? GTK_FILE_CHOOSER_ACTION_SAVE
                                         : (o.ordner ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    GtkFileChooserNative* d = gtk_file_chooser_native_new(o.titel.empty() ? nullptr : o.titel.c_str(),
                                                          eltern ? GTK_WINDOW(eltern->fenster) : nullptr, art, nullptr, nullptr);
    GtkFileChooser* c = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_select_multiple(c, o.mehrfach && !speichern);
    if (speichern) gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
    if (!o.standard_pfad.empty()) {
      std::filesystem::path p(o.standard_pfad);
      if (std::filesystem::is_directory(p))
        gtk_file_chooser_set_current_folder(c, p.c_str());
      else if (speichern) {
        if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path()))
          gtk_file_chooser_set_current_folder(c, p.parent_path().c_str());
        gtk_file_chooser_set_current_name(c, p.filename().c_str());
      }
    }
    for (const auto& [name, endungen] : o.filter) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, name.c_str());
      for (const auto& e : endungen) gtk_file_filter_add_pattern(f, ("*." + e).c_str());
      gtk_file_chooser_add_filter(c, f);
    }
    auto* rueck = new DialogAntwort(std::move(fertig));
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, gint antwort, gpointer daten) {
                       std::unique_ptr<DialogAntwort> r(static_cast<DialogAntwort*>(daten));
                       std::vector<std::string> auswahl;
                       if (antwort == GTK_RESPONSE_ACCEPT) {
                         GSList* liste = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
                         for (GSList* l = liste; l; l = l->next) {
                           auswahl.emplace_back(static_cast<char*>(l->data));
                           g_free(l->data);
                         }
                         g_slist_free(liste);
                       }
                       (*r)(auswahl);
                       g_object_unref(dlg);
                     }),
                     rueck);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
  };
  if (auf_hauptthread_p())
    los();
  else
    auf_hauptthread(std::move(los));
}

void GtkApp::dialog_oeffnen(const DialogOptionen& o, DialogAntwort fertig) { dialog(o, false, std::move(fertig)); }
void GtkApp::dialog_speichern(const DialogOptionen& o, DialogAntwort fertig) { dialog(o, true, std::move(fertig)); }

std::expected<void, std::string> GtkApp::kurzbefehl_registrieren(std::string_view kurzbefehl) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    if (kurzbefehle_.find(kurzbefehl) != kurzbefehle_.end()) return std::unexpected("shortcut already registered");
    const std::string form = keybinder_form(kurzbefehl);
    if (!keybinder_bind(form.c_str(), kurzbefehl_cb, this))
      return std::unexpected("the shortcut " + std::string(kurzbefehl) + " could not be registered");
    kurzbefehle_.emplace(std::string(kurzbefehl), form);
    return {};
  });
}

void GtkApp::kurzbefehl_freigeben(std::string_view kurzbefehl) {
  if (!auf_hauptthread_p()) return auf_hauptthread([this, k = std::string(kurzbefehl)] { kurzbefehl_freigeben(k); });
  auto it = kurzbefehle_.find(kurzbefehl);
  if (it == kurzbefehle_.end()) return;
  keybinder_unbind_all(it->second.c_str());
  kurzbefehle_.erase(it);
}

void GtkApp::kurzbefehl_gedrueckt(const std::string& form) {
  for (const auto& [kurz, f] : kurzbefehle_)
    if (f == form && handler().kurzbefehl) return handler().kurzbefehl(kurz, true);
}

std::expected<void, std::string> GtkApp::tray_erstellen(std::string_view tooltip, const std::vector<TrayEintrag>& menue) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    if (tray_) return std::unexpected("the tray icon exists already");
    AppIndicator* symbol = app_indicator_new("ch.korvane.download", "folder-download", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(symbol, std::string(tooltip).c_str());
    GtkWidget* m = gtk_menu_new();
    for (const auto& e : menue) {
      GtkWidget* eintrag = gtk_menu_item_new_with_label(e.text.c_str());
      g_object_set_data_full(G_OBJECT(eintrag), "kv-id", g_strdup(e.id.c_str()), g_free);
      g_signal_connect(eintrag, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer daten) {
                         static_cast<GtkApp*>(daten)->tray_gewaehlt(
                             static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kv-id")));
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(m), eintrag);
      if (e.id == "open") app_indicator_set_secondary_activate_target(symbol, eintrag);
    }
    gtk_widget_show_all(m);
    app_indicator_set_menu(symbol, GTK_MENU(m));
    app_indicator_set_status(symbol, APP_INDICATOR_STATUS_ACTIVE);
    tray_ = symbol;
    return {};
  });
}

void GtkApp::tray_gewaehlt(const std::string& id) {
  if (handler().tray) handler().tray(id);
}

}  // namespace kv::framework
