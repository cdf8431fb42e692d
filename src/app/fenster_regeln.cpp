/*
 * Decides what the windows may do when the program is started again, when a page asks for a device
 * and when a page wants to leave its address. The link rules work on parsed addresses; the _text
 * variants parse first and treat unreadable input as refused. Screen sharing depends on one
 * process-wide deadline that a command sets and the next screen request takes away.
 */
#include "app/fenster_regeln.hpp"

#include <chrono>

#include "framework/nachrichtenrahmen.hpp"

namespace kv::app {

void hauptfenster_zeigen(framework::App& app) {
  if (!app.fenster_existiert("main")) return;
  app.fenster_zeigen("main");
}

void zweite_instanz(framework::App& app, const std::vector<std::string>&, const std::string&) { hauptfenster_zeigen(app); }

bool minimiert_angefordert(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--minimized") return true;
  return false;
}

std::atomic<std::uint64_t>& teilen_frist() {
  static std::atomic<std::uint64_t> frist{0};
  return frist;
}

std::uint64_t jetzt_sekunden() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

framework::Erlaubnisantwort teilen_freigabe_pruefen(std::string_view label, framework::Erlaubnisart art) {
  using framework::Erlaubnisantwort;
  switch (art) {
    case framework::Erlaubnisart::Mikrofon:
    case framework::Erlaubnisart::Kamera: return Erlaubnisantwort::Verweigern;
    case framework::Erlaubnisart::Bildschirm: {
      // Taken and cleared in one atomic step, before the label is looked at: two requests at once
      // cannot both use it, and a request from another window spends it too.
      const std::uint64_t frist = teilen_frist().exchange(0);
      if (label != "main") return Erlaubnisantwort::Verweigern;
      return jetzt_sekunden() <= frist ? Erlaubnisantwort::Erlauben : Erlaubnisantwort::Verweigern;
    }
    case framework::Erlaubnisart::Sonstige: break;
  }
  return Erlaubnisantwort::Standard;
}

bool interne_adresse(const url::Url& u) {
  if (u.schema == framework::EIGENES_SCHEMA || u.schema == framework::NACHRICHT_SCHEMA) return true;
  // The host must be equal, not just begin the same, so a longer name that starts with the local
  // host counts as foreign.
  if ((u.schema == "http" || u.schema == "https") && u.host == framework::LOKALER_HOST) return true;
  return u.schema == "about";
}

bool navigation_pruefen(framework::App& app, const url::Url& ziel) {
  if (interne_adresse(ziel)) return true;
  // The result is dropped on purpose of the return value: the window stays where it is whether or
  // not the browser opened.
  if (ziel.schema == "http" || ziel.schema == "https") (void)app.url_oeffnen(ziel.text());
  return false;
}

void neues_fenster_pruefen(framework::App& app, const url::Url& ziel) {
  if (ziel.schema == "http" || ziel.schema == "https") (void)app.url_oeffnen(ziel.text());
}

bool navigation_pruefen_text(framework::App& app, const std::string& ziel) {
  auto u = url::parsen(ziel);
  return u && navigation_pruefen(app, *u);
}

void neues_fenster_pruefen_text(framework::App& app, const std::string& ziel) {
  if (auto u = url::parsen(ziel)) neues_fenster_pruefen(app, *u);
}

}  // namespace kv::app
