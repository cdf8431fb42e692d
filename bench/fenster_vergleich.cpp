// fenster_vergleich [runs]   (needs a display: scripts/with-display.sh)
// Compares the real program with a bare WebKitGTK window that loads the same
// embedded page from the same scheme: time from process start to the page's
// first command, and the round trip of a small command through the bridge
// (1000 calls in the page, mean). The bare window answers every call at once,
// so it is the engine's own floor.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/assets.hpp"

extern char** environ;

namespace {

using Uhr = std::chrono::steady_clock;
// Set during static initialisation, before main runs. It feeds only the figure printed by the bare
// window; messen ignores that number and times the line's arrival on its own clock, so process
// start-up counts as well.
const auto START = Uhr::now();

// --- the bare window -------------------------------------------------------

kv::framework::AssetStore* store = nullptr;
// Set by the first message, so the thousand timed calls that follow print nothing.
bool erster = false;

void schema(WebKitURISchemeRequest* anfrage, gpointer) {
  const kv::framework::Asset* a = store->finden(webkit_uri_scheme_request_get_path(anfrage));
  auto inhalt = store->entpacken(*a);
  // The memory stream does not copy the bytes it is given, so they must outlive this function. The
  // string is put on the heap and tied to the stream as object data, which deletes it when the
  // stream is finalised.
  auto* kopie = new std::string(std::move(*inhalt));
  GInputStream* s = g_memory_input_stream_new_from_data(kopie->data(), static_cast<gssize>(kopie->size()), nullptr);
  g_object_set_data_full(G_OBJECT(s), "d", kopie, [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(s, static_cast<gint64>(kopie->size()));
  webkit_uri_scheme_response_set_content_type(r, std::string(kv::framework::inhaltstyp(a->pfad)).c_str());
  webkit_uri_scheme_request_finish_with_response(anfrage, r);
  g_object_unref(r);
  g_object_unref(s);
}

// Answers every message alike without looking at its content, so no command work enters the
// measured round trip. Returning TRUE tells WebKit that the reply is taken care of.
gboolean nachricht(WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* antwort, gpointer) {
  if (!erster) {
    erster = true;
    std::fprintf(stderr, "kv-zeit erster-befehl-ms %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - START).count()));
  }
  JSCValue* w = jsc_value_new_string(jsc_value_get_context(v), "{\"ok\":true,\"wert\":null}");
  webkit_script_message_reply_return_value(antwort, w);
  g_object_unref(w);
  return TRUE;
}

// The signal fires at several load stages, and only the finished one starts the measurement. One
// call is awaited before the clock starts, so the first-call cost stays out of the mean; 1000
// calls taking 250 ms print 0.2500. The loop quits even if the script gave no value, and the
// reader then keeps its -1.
void geladen(WebKitWebView* ansicht, WebKitLoadEvent e, gpointer) {
  if (e != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      ansicht,
      "const b = window.__kvBruecke; await b.invoke('app|version');"
      "const n = 1000, t = performance.now();"
      "for (let i = 0; i < n; i++) await b.invoke('app|version');"
      "return (performance.now() - t) / n;",
      -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* q, GAsyncResult* r, gpointer) {
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(q), r, nullptr);
        if (v) std::fprintf(stderr, "kv-zeit rundlauf-ms %.4f\n", jsc_value_to_double(v));
        gtk_main_quit();
      },
      nullptr);
}

int nackt() {
  gtk_init(nullptr, nullptr);
  kv::framework::AssetStore s(kv::framework::eingebettete_assets());
  // The pointer to this local stays valid because gtk_main below returns before the store goes out
  // of scope, and requests are served inside that loop.
  store = &s;
  WebKitWebContext* k = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(k, "kv", schema, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(k), "kv");
  WebKitUserContentManager* u = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(u, "kv", nullptr);
  g_signal_connect(u, "script-message-with-reply-received::kv", G_CALLBACK(nachricht), nullptr);
  // Context and content manager can only be set at construction, hence g_object_new with
  // properties.
  GtkWidget* ansicht = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", k, "user-content-manager", u, nullptr));
  g_signal_connect(ansicht, "load-changed", G_CALLBACK(geladen), nullptr);
  GtkWidget* f = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(f), 380, 460);
  gtk_container_add(GTK_CONTAINER(f), ansicht);
  gtk_widget_show_all(f);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(ansicht), "kv://localhost/index.html");
  gtk_main();
  return 0;
}

// --- the comparison --------------------------------------------------------

struct Lauf {
  // Negative means not measured: messen reads on until the round trip is set, and median drops
  // such values.
  double start_ms = -1;
  double rundlauf_ms = -1;
};

// Starts the program, reads its figures from standard error, then ends it.
Lauf messen(std::vector<std::string> args, const std::vector<std::string>& umgebung) {
  int rohr[2];
  if (::pipe(rohr) != 0) return {};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The given entries go before the inherited ones because glibc's getenv returns the first match,
  // so the HOME passed in wins over the caller's. Pointers are taken only once the vector is
  // complete, as growth would move the strings.
  std::vector<std::string> env(umgebung);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t a;
  posix_spawn_file_actions_init(&a);
  posix_spawn_file_actions_adddup2(&a, rohr[1], 2);
  posix_spawn_file_actions_addclose(&a, rohr[0]);
  const auto t0 = Uhr::now();
  pid_t pid = 0;
  posix_spawn(&pid, argv[0], &a, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&a);
  ::close(rohr[1]);
  Lauf l;
  std::string puffer;
  // The 60 seconds limit each wait for output, not the whole run. A timeout, an error or end of
  // file leaves the missing figures at -1.
  while (l.rundlauf_ms < 0) {
    pollfd p{rohr[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1) break;
    char b[4096];
    ssize_t n = ::read(rohr[0], b, sizeof b);
    if (n <= 0) break;
    puffer.append(b, static_cast<std::size_t>(n));
    // A read may end in the middle of a line, so only complete lines are taken out and the
    // remainder waits for the next read.
    for (std::size_t z; (z = puffer.find('\n')) != std::string::npos; puffer.erase(0, z + 1)) {
      const std::string zeile = puffer.substr(0, z);
      if (zeile.starts_with("kv-zeit erster-befehl-ms"))
        l.start_ms = std::chrono::duration<double, std::milli>(Uhr::now() - t0).count();
      // The prefix with its trailing space is 20 characters long, so "kv-zeit rundlauf-ms 0.2500"
      // gives 0.25.
      if (zeile.starts_with("kv-zeit rundlauf-ms")) l.rundlauf_ms = std::stod(zeile.substr(20));
    }
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(rohr[0]);
  return l;
}

// Works on a copy, so the caller's order is kept. With an even count it takes the upper middle
// value: 3, -1, 1, 4, 2 loses the -1 and gives 3. Without any valid run the result is -1.
double median(std::vector<double> v) {
  std::erase_if(v, [](double x) { return x < 0; });
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--nackt") == 0) return nackt();
  if (!std::getenv("DISPLAY")) {
    std::fputs("fenster_vergleich needs a display: run it through scripts/with-display.sh\n", stderr);
    return 2;
  }
  // Text that is not a number becomes 0 and is raised to one run.
  const int laeufe = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char muster[] = "/tmp/kv-bench-XXXXXX";
  const std::string daten = ::mkdtemp(muster);
  const std::string selbst = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<double> p_start, p_rund, n_start, n_rund;
  // The two programs take turns, so a slow change in machine load touches both. The program's runs
  // share one data folder, so later runs find what earlier ones left there.
  for (int i = 0; i < laeufe; ++i) {
    auto p = messen({KV_PROGRAM_BIN}, {"KORVANE_ZEITMESSUNG=1", "HOME=" + daten, "XDG_DATA_HOME=" + daten + "/data"});
    auto n = messen({selbst, "--nackt"}, {});
    p_start.push_back(p.start_ms);
    p_rund.push_back(p.rundlauf_ms);
    n_start.push_back(n.start_ms);
    n_rund.push_back(n.rundlauf_ms);
  }
  std::filesystem::remove_all(daten);
  std::printf("median of %d runs          program      bare WebKitGTK\n", laeufe);
  std::printf("start to first command    %8.1f ms   %8.1f ms\n", median(p_start), median(n_start));
  std::printf("round trip, small command %8.3f ms   %8.3f ms\n", median(p_rund), median(n_rund));
  return 0;
}
