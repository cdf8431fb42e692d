// The window application on WebKitGTK: builds the context on a thread of its
// own, the application with its handlers, runs the loop and ends the process
// with the loop's code (101 when the application cannot be built), or starts
// the program again after an installed update.
#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/app_state.hpp"
#include "app/berechtigungen.hpp"
#include "app/fenster_regeln.hpp"
#include "app/konfiguration.hpp"
#include "app/neustart.hpp"
#include "app/prozess_start.hpp"
#include "app/schliessen.hpp"
#include "app/setup.hpp"
#include "app/shell_helfer.hpp"
#include "framework/gtk/gtk_app.hpp"
#include "framework/gtk/uebergabe_empfang.hpp"
#include "hilfe/hinweis.hpp"
#include "platform/einzelinstanz.hpp"
#include "runtime/laufzeit.hpp"
#include "sync/tray.hpp"
#include "util/datei.hpp"
#include "rtc/befehle.hpp"

namespace kv::app {

namespace {

constexpr int NICHT_GEBAUT = 101;
constexpr std::size_t KONTEXT_STAPEL = 8u * 1024 * 1024;

// What the context thread hands back: the embedded page and its policy.
struct Kontext {
  std::optional<framework::AssetStore> assets;
  std::string richtlinie;
};

void* kontext_thread(void* ziel) {
  auto* k = static_cast<Kontext*>(ziel);
  k->assets.emplace(framework::eingebettete_assets());
  k->richtlinie = sicherheitsrichtlinie(k->assets->skript_hashes());
  (void)zugriffsliste();
  return nullptr;
}

[[noreturn]] void nicht_gebaut(const std::string& grund) {
  std::fprintf(stderr, "Korvane Download: %s\n", grund.c_str());
  std::fflush(stderr);
  std::_Exit(NICHT_GEBAUT);
}

Kontext kontext_erzeugen() {
  Kontext k;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, KONTEXT_STAPEL);
  pthread_t t;
  if (int e = pthread_create(&t, &attr, kontext_thread, &k); e != 0)
    nicht_gebaut(std::string("unable to create thread with 8MiB stack: ") + std::strerror(e));
  pthread_setname_np(t, "kontext-erzeugen");
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  if (!k.assets || !k.assets->finden("/index.html"))
    nicht_gebaut("the generated application context failed during creation");
  return k;
}

bool hat_argument(const std::vector<std::string>& args, std::string_view a) {
  for (const auto& x : args)
    if (x == a) return true;
  return false;
}

}  // namespace

int app_starten(const std::vector<std::string>& args) {
  // A browser under automation belongs to its WebDriver: it ends with it
  // instead of living on with nobody driving it.
  if (hat_argument(args, "--automation")) {
    const pid_t eltern = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != eltern) return 1;
  }
  // Window positions, global shortcuts and capture need X11.
  setenv("GDK_BACKEND", "x11", 0);
  const auto basis = datenordner_basis();
  if (!basis) nicht_gebaut("the application could not be built: no data folder (HOME is not set)");
  const std::filesystem::path datenordner = *basis;
  (void)datei::ordner_privat_anlegen(datenordner);

  // Single instance: a second start hands over and ends with 0.
  char ordner[4096] = {};
  if (!getcwd(ordner, sizeof ordner)) ordner[0] = '\0';
  auto instanz = platform::Einzelinstanz::beanspruchen(datenordner, {ordner, args});
  if (!instanz) nicht_gebaut("the application could not be built: " + instanz.error());
  if (!*instanz) return 0;

  Kontext kontext = kontext_erzeugen();

  int argc = 1;
  char name[] = "korvane";
  char* argv_daten[] = {name, nullptr};
  char** argv = argv_daten;
  if (!gtk_init_check(&argc, &argv)) nicht_gebaut("the application could not be built: cannot open the display");

  framework::GtkApp::Optionen optionen;
  optionen.assets = &*kontext.assets;
  optionen.sicherheitsrichtlinie = kontext.richtlinie;
  optionen.automation = hat_argument(args, "--automation");
  const char* zeitmessung = std::getenv("KORVANE_ZEITMESSUNG");
  optionen.zeitmessung = zeitmessung && *zeitmessung;
  framework::GtkApp app(datenordner, std::move(optionen));
  runtime::Laufzeit::global().hauptthread_setzen([&app](std::function<void()> fn) { app.auf_hauptthread(std::move(fn)); });

  // The main window, created hidden; the setup shows it.
  if (auto r = app.fenster_oeffnen(hauptfenster_konfig(app)); !r) nicht_gebaut("the application could not be built: " + r.error());

  std::shared_ptr<AppState> state;
  framework::Handler h;
  h.schliessen_anfrage = [&app, &state](std::string_view label) { return fenster_ereignis(app, state, label); };
  h.beenden_anfrage = [&app, &state](int) { return beenden_anfrage(app, state); };
  h.beendet = [&state] { beenden_ausfuehren(state); };
  h.erlaubnis = teilen_freigabe_pruefen;
  h.kurzbefehl = [&app](std::string_view taste, bool gedrueckt) {
    hilfe::not_aus_tastendruck(app, taste, gedrueckt);
    if (gedrueckt) rtc::rtc_alle_beenden();  // the emergency off ends every peer connection too
  };
  h.tray = [&app, &state](std::string_view id) { sync::tray_ereignis(app, state ? state->sync.get() : nullptr, id); };
  app.handler_setzen(std::move(h));

  framework::uebergaben_empfangen(**instanz, [&app](const platform::Uebergabe& u) { zweite_instanz(app, u.args, u.ordner); });

  // The setup hook runs once the loop has started.
  StartOptionen start;
  start.minimiert = minimiert_angefordert(args);
  app.auf_hauptthread([&] {
    state = setup(app, start);
    app.bruecke_setzen(bruecke_bauen(app, state));
  });

  const int code = app.laufen();
  runtime::Laufzeit::global().hauptthread_setzen(nullptr);
  // Settings changed in the last moments reach the file before the process ends.
  if (auto store = app.store()) (void)(*store)->speichern();
  std::fflush(stdout);
  // After an installed update the new version starts in this process's place.
  if (neustart_faellig()) {
    const std::string grund = neustart_ausfuehren(args);
    std::fprintf(stderr, "Korvane Download: restart failed: %s\n", grund.c_str());
    std::fflush(stderr);
  }
  std::_Exit(code);
}

}  // namespace kv::app
