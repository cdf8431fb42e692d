// The application's life on GTK: the web context with the own scheme, the
// main loop, exit requests and the hop to the main thread.
#include "framework/gtk/gtk_intern.hpp"

#include <filesystem>

#include <keybinder.h>
#include <libnotify/notify.h>

#include "runtime/schranke.hpp"

namespace kv::framework {

// Sets up the web context with its schemes, runs the GLib main loop and carries work from other
// threads onto it. The constructor notes its thread as the main thread, and a call that arrives
// elsewhere is wrapped in a function and queued as a one-shot idle source. An exit request takes
// that same path, asks the handler, then stores the code and quits the loop, whereupon laufen
// marks the loop as ended and returns the code.
void idle_posten(std::function<void()> fn) {
  auto* p = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        runtime::abschirmen("main-thread work", *static_cast<std::function<void()>*>(d));
        // The source runs once; on its removal GLib calls the destroy function below, which frees
        // the heap copy.
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

namespace {

// The folder of the web process's helper: seitenhelfer/ beside the program
// (a build tree), else lib/korvane/seitenhelfer/ of its installation. Without
// it large byte blocks take the scheme.
std::optional<std::string> seitenhelfer_ordner() {
  std::error_code fehler;
  const auto programm = std::filesystem::read_symlink("/proc/self/exe", fehler);
  if (fehler) return std::nullopt;
  // For a program at /opt/x/bin/prog this tries /opt/x/bin/seitenhelfer, then
  // /opt/x/lib/korvane/seitenhelfer.
  for (const auto& ordner : {programm.parent_path() / "seitenhelfer",
                             programm.parent_path().parent_path() / "lib" / "korvane" / "seitenhelfer"})
    if (std::filesystem::is_directory(ordner, fehler)) return ordner.string();
  return std::nullopt;
}

}  // namespace

GtkApp::GtkApp(std::filesystem::path datenordner, Optionen optionen)
    : App(std::move(datenordner)), optionen_(std::move(optionen)), haupt_(std::this_thread::get_id()) {
  const std::string daten = (this->datenordner() / "webview").string();
  WebKitWebsiteDataManager* verwalter = webkit_website_data_manager_new(
      "base-data-directory", (daten + "/daten").c_str(), "base-cache-directory", (daten + "/cache").c_str(), nullptr);
  kontext_ = webkit_web_context_new_with_website_data_manager(verwalter);
  // The context holds its own reference to the data manager.
  g_object_unref(verwalter);
  webkit_web_context_register_uri_scheme(kontext_, std::string(EIGENES_SCHEMA).c_str(), signale::schema_cb, this, nullptr);
  WebKitSecurityManager* sicherheit = webkit_web_context_get_security_manager(kontext_);
  webkit_security_manager_register_uri_scheme_as_secure(sicherheit, std::string(EIGENES_SCHEMA).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sicherheit, std::string(EIGENES_SCHEMA).c_str());
  // Mail messages in frames of their own origin (never the page's).
  webkit_web_context_register_uri_scheme(kontext_, std::string(NACHRICHT_SCHEMA).c_str(), signale::rahmen_schema_cb, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(sicherheit, std::string(NACHRICHT_SCHEMA).c_str());
  if (auto ordner = seitenhelfer_ordner()) {
    // WebKit needs this set before anything is loaded in the context, or it has no effect.
    webkit_web_context_set_web_extensions_directory(kontext_, ordner->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        kontext_, g_variant_new_string(std::string(EIGENER_URSPRUNG).c_str()));
  }
  if (optionen_.automation) {
    webkit_web_context_set_automation_allowed(kontext_, TRUE);
    g_signal_connect(kontext_, "automation-started", G_CALLBACK(signale::automation_cb), this);
  }
  notify_init("Korvane Download");
  keybinder_init();
  schleife_ = g_main_loop_new(nullptr, FALSE);
}

GtkApp::~GtkApp() {
  for (auto& [_, f] : fenster_) kanaele_schliessen(*f);
  for (auto& [_, k] : gruppen_) g_object_unref(k);
  for (auto& [taste, form] : kurzbefehle_) keybinder_unbind_all(form.c_str());
  if (schleife_) g_main_loop_unref(schleife_);
  if (notify_is_initted()) notify_uninit();
}

// The ended flag is raised before the handler is told, so threads still waiting in haupt_warten
// for a queued hop give up instead of waiting for a loop that no longer turns. They look at the
// flag about every 50 ms.
int GtkApp::laufen() {
  laeuft_ = true;
  schleife_beendet_ = false;
  g_main_loop_run(schleife_);
  laeuft_ = false;
  schleife_beendet_ = true;
  if (handler().beendet) handler().beendet();
  return exit_code_;
}

void GtkApp::beenden(int code) {
  if (!auf_hauptthread_p()) return auf_hauptthread([this, code] { beenden(code); });
  // A handler that returns true keeps the application running, and the code is then dropped.
  if (handler().beenden_anfrage && handler().beenden_anfrage(code)) return;
  exit_code_ = code;
  g_main_loop_quit(schleife_);
}

void GtkApp::auf_hauptthread(std::function<void()> fn) { idle_posten(std::move(fn)); }

}  // namespace kv::framework
