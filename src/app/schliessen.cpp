#include "app/schliessen.hpp"

#include <thread>

#include "app/app_state.hpp"
#include "app/fenster_regeln.hpp"
#include "app/konfiguration.hpp"
#include "app/neustart.hpp"
#include "hilfe/hinweis.hpp"
#include "platform/kind_beenden.hpp"
#include "runtime/laufzeit.hpp"
#include "rtc/befehle.hpp"

namespace kv::app {

bool container_offen(ContainerZustand& c) {
  std::unique_lock lock(c.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return true;
  return !c.offen.empty();
}

namespace {

void hauptfenster_abschliessen(framework::App& app) {
  app.fenster_zerstoeren("chat");
  hilfe::hilfe_steuerung_beenden();
  hilfe::hilfe_hinweis_schliessen(app);
  rtc::rtc_alle_beenden();  // every peer connection and the capture end with the window
}

}  // namespace

bool fenster_ereignis(framework::App& app, const std::shared_ptr<AppState>& state, std::string_view label) {
  if (!state) return false;
  if (integrationen::ist_integ_label(label)) {
    {
      std::lock_guard lock(state->integ->schliessen_mutex);
      if (!state->integ->schliessen_laeuft.emplace(label).second) return false;
    }
    runtime::Laufzeit::global().spawn([&app, label = std::string(label), integ = state->integ](std::stop_token) {
      integrationen::integ_schliessen_aufgabe(app, integ, label);
    });
    return true;
  }
  if (label != "main") return false;
  if (state->sync && sync::sync_enabled(*state->sync)) {
    app.fenster_verstecken("main");
    return true;
  }
  for (const auto& l : app.fenster_labels())
    if (integrationen::ist_integ_label(l)) {
      runtime::Laufzeit::global().spawn(
          [&app, integ = state->integ](std::stop_token) { hauptfenster_schliessen(app, integ); });
      return true;
    }
  hauptfenster_abschliessen(app);
  return false;
}

void hauptfenster_schliessen(framework::App& app, std::shared_ptr<integrationen::IntegZustand> integ) {
  const auto ende = std::chrono::steady_clock::now() + HAUPTFENSTER_FRIST;
  auto arbeit = runtime::Laufzeit::global().spawn(
      [&app, integ](std::stop_token stop) { integrationen::integ_sitzungen_beenden(integ, app, stop); });
  while (!arbeit.fertig() && std::chrono::steady_clock::now() < ende)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!arbeit.fertig()) arbeit.abbrechen();  // abandoned where it stands
  app.auf_hauptthread([&app] {
    hauptfenster_abschliessen(app);
    app.fenster_zerstoeren("main");
  });
}

bool beenden_anfrage(framework::App& app, const std::shared_ptr<AppState>& state) {
  // An installed update ends the program to start the new version: open
  // containers do not hold that back.
  if (neustart_faellig()) return false;
  if (!state) return false;
  if (!container_offen(*state->container)) return false;
  if (state->beenden_bestaetigt.load()) return false;
  state->beenden_frage_offen = true;
  if (app.fenster_existiert("main")) {
    hauptfenster_zeigen(app);
    app.emit("container-beenden-frage", nullptr);
    return true;
  }
  // No main window is left to ask in: open it again and put the question
  // once its page has loaded, instead of living on without a window.
  auto konfig = hauptfenster_konfig(app);
  konfig.sichtbar = true;
  konfig.geladen = [&app] { app.emit("container-beenden-frage", nullptr); };
  (void)app.fenster_oeffnen(konfig);
  return true;
}

void beenden_ausfuehren(const std::shared_ptr<AppState>& state) {
  rtc::rtc_alle_beenden();  // while the main loop their reports go to still exists
  if (!state) return;
  cloud::drive_stop_beim_beenden(*state->drive);
}

BefehlErgebnis app_beenden(Befehlskontext& k) {
  k.state.beenden_bestaetigt = true;
  k.app.beenden(0);
  return ok();
}

BefehlErgebnis beenden_frage_abholen(Befehlskontext& k) {
  const bool gestellt = k.state.beenden_frage_offen.exchange(false);
  return ok(gestellt && !k.state.beenden_bestaetigt.load() && container_offen(*k.state.container));
}

}  // namespace kv::app
