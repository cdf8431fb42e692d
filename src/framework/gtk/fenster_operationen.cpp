// The window operations the pages may call ("set_size", "center", ...).
#include "framework/gtk/gtk_intern.hpp"

#include "framework/argumente.hpp"

#include <chrono>
#include <optional>
#include <thread>

namespace kv::framework {

// Runs one named window operation on the main thread and hands back its result as JSON. The window
// is looked up by label, the arguments are parsed once for the operation, and a chain of
// comparisons picks the GTK call. Queries return their value from inside the chain, while setters
// fall through to a null value that stands for success. Maximize and unmaximize have a second
// stage on the calling thread, which polls the window's state through further hops before the
// answer is given.
std::expected<nlohmann::json, std::string> GtkApp::fenster_operation(std::string_view label, std::string_view op,
                                                                    const nlohmann::json& args) {
  auto antwort = haupt_warten([&]() -> std::expected<nlohmann::json, std::string> {
    Fenster* f = finden(label);
    if (!f) return std::unexpected("window not found");
    // The branches below dereference groesse, wert, punkt and text without a check, so an
    // operation that takes arguments relies on its field having been filled here.
    auto a = fensterargumente_lesen(op, args);
    if (!a) return std::unexpected(std::move(a).error());
    GtkWindow* w = GTK_WINDOW(f->fenster);
    if (op == "set_size") {
      // A window of fixed size keeps its page area at exactly that size.
      const auto [breite, hoehe] = *a->groesse;
      if (gtk_window_get_resizable(w))
        gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), -1, -1);
      else
        gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), breite, hoehe);
      // This matters for the resizable window; one of fixed size takes its size from what its
      // content requests, which is why the request was set first.
      gtk_window_resize(w, breite, hoehe);
    } else if (op == "set_min_size") {
      // Only the minimum is flagged as valid, so the zeros in the other fields are ignored.
      GdkGeometry g{};
      g.min_width = a->groesse->first;
      g.min_height = a->groesse->second;
      gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
    } else if (op == "set_resizable") {
      // The page area is pinned at its present size before resizing is turned off, since a fixed
      // window shrinks to what its content requests. A page shown at 900 by 600 thus requests 900
      // by 600. Turning resizing on drops the request again, or the user could not make the window
      // smaller than that.
      if (*a->wert)
        gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), -1, -1);
      else
        gtk_widget_set_size_request(GTK_WIDGET(f->ansicht), gtk_widget_get_allocated_width(GTK_WIDGET(f->ansicht)),
                                    gtk_widget_get_allocated_height(GTK_WIDGET(f->ansicht)));
      gtk_window_set_resizable(w, *a->wert);
    } else if (op == "set_maximizable") {
      f->konfig.maximierbar = *a->wert;
    } else if (op == "center") {
      // Left at CENTER_ALWAYS, GTK would centre the window again whenever its size changes, so the
      // policy does not stay.
      gtk_window_set_position(w, GTK_WIN_POS_CENTER_ALWAYS);
      gtk_window_set_position(w, GTK_WIN_POS_NONE);
    } else if (op == "maximize") {
      gtk_window_maximize(w);
    } else if (op == "unmaximize") {
      gtk_window_unmaximize(w);
    } else if (op == "set_position") {
      gtk_window_move(w, a->punkt->x, a->punkt->y);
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
      *a->wert ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w);
    } else if (op == "set_title") {
      gtk_window_set_title(w, a->text->c_str());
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
    // Null is the success value of the operations that have nothing to report; errors travel in
    // the other half of the expected.
    return nullptr;
  });
  // The window manager carries out a (un)maximize later. Until it has, a size
  // or place set next would be undone by the geometry it restores, so the
  // call returns once the window's state has changed (at most 2 s).
  if (antwort && (op == "maximize" || op == "unmaximize") && !auf_hauptthread_p()) {
    const bool ziel = op == "maximize";
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Each poll is a hop of its own, so between two of them the main loop is free to handle the
    // event that changes the state. On the main thread this wait would block that very loop, hence
    // the check above.
    while (std::chrono::steady_clock::now() < ende) {
      const auto stand = haupt_warten([&]() -> std::optional<bool> {
        Fenster* f = finden(label);
        if (!f) return std::nullopt;
        return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(f->fenster)));
      });
      // An empty state means the window has gone meanwhile. A window already in the wanted state
      // ends the wait at the first poll, and running out of time still returns the successful
      // answer.
      if (!stand || *stand == ziel) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return antwort;
}

}  // namespace kv::framework
