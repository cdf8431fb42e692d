// Window features of notices and bars (frame, layer, task bar, focus,
// workspaces, window-manager functions), the desktop's monitors and the
// attention request.
#include "framework/gtk/gtk_intern.hpp"

namespace kv::framework {

namespace {

Monitor monitor_von(GdkMonitor* m) {
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  const char* name = gdk_monitor_get_model(m);
  return {g.x, g.y, g.width, g.height, gdk_monitor_get_scale_factor(m), name ? name : ""};
}

// What the window manager may do with a window that may not be minimised,
// set once it has an X window and fixed from then on: named one by one (not
// as "all but"), which every window manager reads the same way. Other
// windows leave the window manager its defaults, so that size and maximise
// settings changed later take effect.
void funktionen_cb(GtkWidget* fenster, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  int erlaubt = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (f->konfig.groesse_aenderbar) erlaubt |= GDK_FUNC_RESIZE;
  if (f->konfig.minimierbar) erlaubt |= GDK_FUNC_MINIMIZE;
  if (f->konfig.maximierbar) erlaubt |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(fenster), static_cast<GdkWMFunction>(erlaubt));
}

}  // namespace

void merkmale_anwenden(GtkApp::Fenster& f) {
  GtkWindow* w = GTK_WINDOW(f.fenster);
  const FensterKonfig& k = f.konfig;
  if (k.rahmenlos) gtk_window_set_decorated(w, FALSE);
  if (k.immer_oben) gtk_window_set_keep_above(w, TRUE);
  if (!k.in_taskleiste) {
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
  }
  if (!k.fokus_beim_zeigen) {
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_focus_on_map(w, FALSE);
  }
  if (k.alle_arbeitsflaechen) gtk_window_stick(w);
  if (!k.minimierbar) g_signal_connect(f.fenster, "realize", G_CALLBACK(funktionen_cb), &f);
}

std::expected<std::vector<Monitor>, std::string> GtkApp::monitore() {
  return haupt_warten([&]() -> std::expected<std::vector<Monitor>, std::string> {
    GdkDisplay* anzeige = gdk_display_get_default();
    if (!anzeige) return std::unexpected("no display");
    std::vector<Monitor> out;
    for (int i = 0, n = gdk_display_get_n_monitors(anzeige); i < n; ++i)
      out.push_back(monitor_von(gdk_display_get_monitor(anzeige, i)));
    return out;
  });
}

std::optional<Monitor> GtkApp::primaermonitor() {
  return haupt_warten([&]() -> std::optional<Monitor> {
    GdkDisplay* anzeige = gdk_display_get_default();
    GdkMonitor* m = anzeige ? gdk_display_get_primary_monitor(anzeige) : nullptr;
    if (!m) return std::nullopt;
    return monitor_von(m);
  });
}

std::optional<Monitor> GtkApp::fenster_monitor(std::string_view label) {
  return haupt_warten([&]() -> std::optional<Monitor> {
    Fenster* f = finden(label);
    if (!f) return std::nullopt;
    GdkWindow* g = gtk_widget_get_window(f->fenster);
    GdkDisplay* anzeige = gtk_widget_get_display(f->fenster);
    GdkMonitor* m = g ? gdk_display_get_monitor_at_window(anzeige, g) : nullptr;
    if (!m) return std::nullopt;
    return monitor_von(m);
  });
}

void GtkApp::fenster_zeigen_ohne_fokus(std::string_view label) {
  if (!auf_hauptthread_p()) return auf_hauptthread([this, l = std::string(label)] { fenster_zeigen_ohne_fokus(l); });
  Fenster* f = finden(label);
  if (!f) return;
  GtkWindow* w = GTK_WINDOW(f->fenster);
  if (!gtk_widget_get_visible(f->fenster)) {
    // Mapped with user time 0: the window manager does not focus it.
    const gboolean vorher = gtk_window_get_focus_on_map(w);
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_widget_show(f->fenster);
    gtk_window_set_focus_on_map(w, vorher);
  }
  GdkWindow* g = gtk_widget_get_window(f->fenster);
  // GDK learns of a minimising only when its event has been handled; the X
  // server's own state counts too, so a call right after it still restores.
  const bool minimiert = g && ((gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) || x11_nicht_abgebildet(f->fenster));
  if (minimiert && !x11_verborgen_aufheben(f->fenster)) gtk_window_deiconify(w);
}

// The urgency hint, which the window manager shows as the window demanding
// attention; it clears it when the user turns to the window.
void GtkApp::aufmerksamkeit_anfordern(std::string_view label) {
  if (!auf_hauptthread_p()) return auf_hauptthread([this, l = std::string(label)] { aufmerksamkeit_anfordern(l); });
  if (Fenster* f = finden(label)) gtk_window_set_urgency_hint(GTK_WINDOW(f->fenster), TRUE);
}

}  // namespace kv::framework
