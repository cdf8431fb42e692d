// Windows: creating them with their webview and signals, showing, hiding,
// destroying, and what their signals report.
#include "framework/gtk/gtk_intern.hpp"

#include <chrono>
#include <cstdio>

namespace kv::framework {

namespace {

bool http_s(const std::string& url) { return url.starts_with("https://") || url.starts_with("http://"); }

// The rule of a window that asks only for its main frame. The engine does not
// tell at a navigation which frame it is for: what only the main frame does
// here (a user's click or form, any address that is no http(s) one) is
// decided at once; the rest (frame sources, scripted jumps, redirects) goes
// ahead and the main frame's response is decided, so that a frame of the page
// loads what it loads.
gboolean hauptrahmen_entscheiden(GtkApp::Fenster* f, WebKitPolicyDecision* entscheidung, WebKitPolicyDecisionType art) {
  if (art == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* antwort = WEBKIT_RESPONSE_POLICY_DECISION(entscheidung);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(antwort)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(antwort));
    if (f->konfig.navigation(uri ? uri : "")) return FALSE;
    webkit_policy_decision_ignore(entscheidung);
    return TRUE;
  }
  auto* aktion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(entscheidung));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(aktion));
  const std::string ziel = uri ? uri : "";
  const auto typ = webkit_navigation_action_get_navigation_type(aktion);
  const bool vom_nutzer = webkit_navigation_action_is_user_gesture(aktion) || typ == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                          typ == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || typ == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  if ((vom_nutzer || !http_s(ziel)) && !f->konfig.navigation(ziel)) {
    webkit_policy_decision_ignore(entscheidung);
    return TRUE;
  }
  return FALSE;
}

gboolean entscheiden_cb(WebKitWebView*, WebKitPolicyDecision* entscheidung, WebKitPolicyDecisionType art, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  if (f->konfig.navigation && f->konfig.nur_hauptrahmen && art != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return hauptrahmen_entscheiden(f, entscheidung, art);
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

// A script's window.open comes here without a new-window decision before it:
// the request goes to the same handler, and no window is made.
GtkWidget* erstellen_cb(WebKitWebView*, WebKitNavigationAction* aktion, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  if (f->konfig.neues_fenster && aktion) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(aktion));
    if (uri && *uri) f->konfig.neues_fenster(uri);
  }
  return nullptr;
}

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
  if (ereignis == WEBKIT_LOAD_STARTED) {
    f->app->ergebnisse_verwerfen(f->konfig.label);
    // The page that made the channels goes now; its last calls may still come
    // before the new one is committed, and their channels fail.
    kanaele_schliessen(*f);
  }
  if (ereignis == WEBKIT_LOAD_COMMITTED) kanaele_neu(*f);
  if (f->konfig.laden && (ereignis == WEBKIT_LOAD_STARTED || ereignis == WEBKIT_LOAD_FINISHED)) {
    const char* uri = webkit_web_view_get_uri(f->ansicht);
    f->konfig.laden(ereignis == WEBKIT_LOAD_STARTED ? Ladeereignis::Gestartet : Ladeereignis::Fertig, uri ? uri : "");
  }
  if (ereignis != WEBKIT_LOAD_FINISHED) return;
  f->app->geladen(*f);
}

// The page's web process ended. After a crash or the memory limit the window
// loads its page again instead of staying blank, unless that already happened
// in the last ten seconds (a page that kills its process at once stays down).
void prozess_weg_cb(WebKitWebView* ansicht, WebKitWebProcessTerminationReason grund, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  const char* text = grund == WEBKIT_WEB_PROCESS_CRASHED                   ? "crashed"
                     : grund == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded the memory limit"
                                                                         : "was ended";
  std::fprintf(stderr, "Korvane Download: the web process of window `%s` %s\n", f->konfig.label.c_str(), text);
  kanaele_schliessen(*f);
  if (grund == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto jetzt = std::chrono::steady_clock::now();
  if (f->neu_geladen != std::chrono::steady_clock::time_point{} && jetzt - f->neu_geladen < std::chrono::seconds(10)) return;
  f->neu_geladen = jetzt;
  webkit_web_view_reload(ansicht);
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

}  // namespace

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
    // A window of a private group shows outside pages only.
    const bool gruppe = !konfig.privat_gruppe.empty();
    const bool eigen = !gruppe && !konfig.eigener_kontext.empty();
    f->bruecke = konfig.lokal && !gruppe && !eigen;
    // Every window has its own content manager: the bridge knows the caller
    // by it, and windows with outside content get no handler at all.
    WebKitUserContentManager* inhalte = webkit_user_content_manager_new();
    if (f->bruecke) {
      webkit_user_content_manager_register_script_message_handler_with_reply(inhalte, "kv", nullptr);
      g_signal_connect(inhalte, "script-message-with-reply-received::kv", G_CALLBACK(signale::nachricht_cb), f.get());
    }
    if (!konfig.startskript.empty()) {
      WebKitUserScript* skript =
          webkit_user_script_new(konfig.startskript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(inhalte, skript);
      webkit_user_script_unref(skript);
    }
    // WebDriver lists and switches to every window of its own pages.
    const bool automation = optionen_.automation && f->bruecke;
    if (gruppe)
      f->ansicht = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", gruppen_kontext(konfig.privat_gruppe),
                                                "user-content-manager", inhalte, nullptr));
    else if (eigen)
      f->ansicht = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", eigener_kontext(konfig.eigener_kontext),
                                                "user-content-manager", inhalte, nullptr));
    else {
      WebKitWebsitePolicies* regeln = webkit_website_policies_new_with_policies(
          "autoplay", konfig.wiedergabe_mit_ton ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
      f->ansicht = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", kontext_, "user-content-manager",
                                                inhalte, "is-controlled-by-automation", automation, "is-ephemeral",
                                                konfig.privat ? TRUE : FALSE, "website-policies", regeln, nullptr));
      g_object_unref(regeln);
    }
    g_object_unref(inhalte);
    WebKitSettings* e = webkit_web_view_get_settings(f->ansicht);
    webkit_settings_set_enable_developer_extras(e, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(e, FALSE);
    webkit_settings_set_enable_media_stream(e, TRUE);
    g_signal_connect(f->ansicht, "decide-policy", G_CALLBACK(entscheiden_cb), f.get());
    g_signal_connect(f->ansicht, "create", G_CALLBACK(erstellen_cb), f.get());
    g_signal_connect(f->ansicht, "permission-request", G_CALLBACK(erlaubnis_cb), f.get());
    g_signal_connect(f->ansicht, "load-changed", G_CALLBACK(laden_cb), f.get());
    g_signal_connect(f->ansicht, "web-process-terminated", G_CALLBACK(prozess_weg_cb), f.get());
    if (f->bruecke) {
      signale::ziehen_verbinden(f.get());
      g_signal_connect(f->ansicht, "user-message-received", G_CALLBACK(signale::helfer_cb), f.get());
    }

    f->fenster = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(f->fenster), konfig.titel.c_str());
    gtk_window_set_default_size(GTK_WINDOW(f->fenster), konfig.breite, konfig.hoehe);
    if (!konfig.groesse_aenderbar) {
      gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), konfig.breite, konfig.hoehe);
      gtk_window_set_resizable(GTK_WINDOW(f->fenster), FALSE);
    } else if (konfig.min_breite > 0 || konfig.min_hoehe > 0) {
      gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), konfig.min_breite, konfig.min_hoehe);
    }
    if (konfig.zentriert) gtk_window_set_position(GTK_WINDOW(f->fenster), GTK_WIN_POS_CENTER);
    merkmale_anwenden(*f);
    gtk_container_add(GTK_CONTAINER(f->fenster), GTK_WIDGET(f->ansicht));
    g_signal_connect(f->fenster, "delete-event", G_CALLBACK(loeschen_cb), f.get());
    g_signal_connect(f->fenster, "destroy", G_CALLBACK(zerstoert_cb), f.get());
    g_signal_connect(f->fenster, "configure-event", G_CALLBACK(konfiguriert_cb), f.get());
    gtk_widget_show(GTK_WIDGET(f->ansicht));

    const std::string adresse = f->bruecke ? eigener_ursprung() + "/" + konfig.url : konfig.url.empty() ? "about:blank" : konfig.url;
    webkit_web_view_load_uri(f->ansicht, adresse.c_str());
    Fenster* roh = f.get();
    {
      std::lock_guard lock(mutex_);
      fenster_.emplace(konfig.label, std::move(f));
    }
    if (konfig.sichtbar && konfig.fokus_beim_zeigen) fenster_zeigen(roh->konfig.label);
    else if (konfig.sichtbar) gtk_widget_show(roh->fenster);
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
  kanaele_schliessen(*f);
  // The last window is gone: the framework asks to exit.
  if (leer && laeuft_) beenden(0);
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

}  // namespace kv::framework
