#pragma once
// What the files of the GTK back end share: the window record, the hop to the
// main thread with a wait for its value, the test for our own page, and the
// signal handlers that one file connects and another implements.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <expected>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "framework/fensterlage.hpp"
#include "framework/gtk/gtk_app.hpp"
#include "framework/kanalversand.hpp"

namespace kv::framework {

struct GtkApp::Fenster {
  GtkApp* app = nullptr;
  FensterKonfig konfig;
  GtkWidget* fenster = nullptr;
  WebKitWebView* ansicht = nullptr;
  bool bruecke = false;  // own page with the command bridge
  bool geladen = false;
  std::optional<Punkt> position;  // the outer position last told to the page
  std::chrono::steady_clock::time_point neu_geladen{};  // last reload after the page's process ended
  // The page channels of the page load shown now (bridge windows only).
  std::shared_ptr<Kanalversand> kanaele;
};

// Brings a minimised window back without activating it; false when it is
// not on an X11 display (x11_fenster.cpp).
bool x11_verborgen_aufheben(GtkWidget* fenster);
// Whether the X server has the window unmapped (a window manager minimises
// by unmapping) while GDK may not have seen that yet; false off X11.
bool x11_nicht_abgebildet(GtkWidget* fenster);

// The window features of its configuration, before it is shown (fenster_merkmale.cpp).
void merkmale_anwenden(GtkApp::Fenster& f);

// Runs fn on the main loop (from any thread).
void idle_posten(std::function<void()> fn);

// A new page load of the window has taken its place: the channels of the
// one before fail from now on, those of calls from now on reach the new page
// (seitenkanaele.cpp). On the main thread.
void kanaele_neu(GtkApp::Fenster& f);
// The window's page is gone (window closed, web process ended).
void kanaele_schliessen(GtkApp::Fenster& f);

// Raw bodies of commands larger than this are refused.
inline constexpr std::size_t MAX_KOERPER = 256u * 1024 * 1024;

inline std::string eigener_ursprung() { return std::string(EIGENER_URSPRUNG); }

// True when the address lies on our own origin.
inline bool eigene_seite(const char* uri) {
  if (!uri) return false;
  const std::string u(uri);
  const std::string o = eigener_ursprung();
  return u.size() >= o.size() && u.compare(0, o.size(), o) == 0 && (u.size() == o.size() || u[o.size()] == '/');
}

// What a hop answers when the main loop has ended before it could run.
template <class R>
R hauptschleife_beendet_wert() {
  if constexpr (std::is_void_v<R>)
    return;
  else if constexpr (requires { typename R::error_type; })
    return std::unexpected(typename R::error_type("the main loop has ended"));
  else
    return R{};
}

template <class F>
auto GtkApp::haupt_warten(F fn) -> decltype(fn()) {
  if (auf_hauptthread_p()) return fn();
  using R = decltype(fn());
  struct Leer {};
  using W = std::conditional_t<std::is_void_v<R>, Leer, R>;
  // 0 queued, 1 running, 2 done, 3 given up: a hop given up never touches fn,
  // which lives on the waiting thread's stack.
  struct Auftrag {
    std::mutex m;
    std::condition_variable cv;
    int stand = 0;
    std::optional<W> wert;
    std::exception_ptr fehler;
  };
  auto a = std::make_shared<Auftrag>();
  auf_hauptthread([a, &fn] {
    {
      std::lock_guard l(a->m);
      if (a->stand == 3) return;
      a->stand = 1;
    }
    std::optional<W> wert;
    std::exception_ptr fehler;
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        wert.emplace();
      } else {
        wert.emplace(fn());
      }
    } catch (...) {
      fehler = std::current_exception();
    }
    std::lock_guard l(a->m);
    a->wert = std::move(wert);
    a->fehler = fehler;
    a->stand = 2;
    a->cv.notify_all();
  });
  std::unique_lock l(a->m);
  while (a->stand != 2) {
    // Once the loop has ended a queued hop never runs.
    if (a->stand == 0 && schleife_beendet_.load()) {
      a->stand = 3;
      return hauptschleife_beendet_wert<R>();
    }
    a->cv.wait_for(l, std::chrono::milliseconds(50));
  }
  if (a->fehler) std::rethrow_exception(a->fehler);
  if constexpr (!std::is_void_v<R>) return std::move(*a->wert);
}

namespace signale {
// The own scheme (schema.cpp).
void schema_cb(WebKitURISchemeRequest* anfrage, gpointer daten);
// The message frames' scheme (schema.cpp).
void rahmen_schema_cb(WebKitURISchemeRequest* anfrage, gpointer daten);
// A message of a page to the bridge (seitenbruecke.cpp).
gboolean nachricht_cb(WebKitUserContentManager*, JSCValue* wert, WebKitScriptMessageReply* antwort, gpointer daten);
// A message of the web process's helper (seitenbruecke.cpp).
gboolean helfer_cb(WebKitWebView*, WebKitUserMessage* nachricht, gpointer daten);
// A WebDriver session starts (automation.cpp).
void automation_cb(WebKitWebContext*, WebKitAutomationSession* sitzung, gpointer daten);
// Files dragged onto a window of our own page go to that page (ziehen.cpp).
void ziehen_verbinden(GtkApp::Fenster* f);
}  // namespace signale

}  // namespace kv::framework
