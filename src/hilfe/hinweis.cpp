/*
 * Opens, places and closes the notice window of a screen-sharing session and carries out the
 * emergency off. Notices are found by their label prefix, so nothing has to remember which one is
 * open. Showing a new notice first closes the earlier ones and releases the shortcut, then
 * registers it again.
 */
#include "hilfe/hinweis.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "app/desktop_befehle.hpp"
#include "util/url.hpp"

namespace kv::hilfe {

namespace {

std::atomic<std::uint64_t>& hinweis_zaehler() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

}  // namespace

std::string hinweis_adresse(std::string_view text, bool entziehen_anbieten) {
  std::string adresse = "index.html#hilfe-hinweis=";
  // Cleaning and shortening come before the encoding, so the limit counts characters of the text
  // and can't cut a percent sequence in half.
  url::formular_kodieren(adresse, app::benachrichtigung_text_bereinigen(text, 120));
  if (entziehen_anbieten) adresse += "&s=1";
  return adresse;
}

framework::Punkt hinweis_position(int mx, int my, int mw, double skala) {
  // Written as a negation so that NaN is caught as well as zero and negative scales.
  if (!(skala > 0)) skala = 1;
  // At 2560 physical pixels and scale 1.25 the monitor is 2048 wide, and (2048 - 480) / 2 puts the
  // notice at x = 784.
  const double x = mx / skala + (mw / skala - HINWEIS_BREITE) * 0.5;
  const double y = my / skala + 6;
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

void hilfe_hinweis_schliessen(framework::App& app) {
  for (const auto& label : app.fenster_labels())
    if (label.starts_with(HINWEIS_PRAEFIX)) app.fenster_zerstoeren(label);
  app.kurzbefehl_freigeben(NOTAUS_TASTE);
}

std::expected<void, std::string> hinweis_zeigen(framework::App& app, const std::optional<std::string>& text,
                                                bool steuerung) {
  hilfe_hinweis_schliessen(app);
  if (!text) {
    hilfe_steuerung_beenden();
    return {};
  }
  const bool entziehen = steuerung && steuerung_aktiv();
  framework::FensterKonfig k;
  // The counter gives each notice of this process a label of its own, starting at 1.
  k.label = std::string(HINWEIS_PRAEFIX) + "-" + std::to_string(hinweis_zaehler().fetch_add(1) + 1);
  k.url = hinweis_adresse(*text, entziehen);
  k.titel = "Korvane Hilfe – Bildschirm wird geteilt";
  k.breite = HINWEIS_BREITE;
  k.hoehe = HINWEIS_HOEHE;
  k.zentriert = false;
  k.groesse_aenderbar = false;
  k.maximierbar = false;
  k.minimierbar = false;
  k.rahmenlos = true;
  k.immer_oben = true;
  k.fokus_beim_zeigen = false;
  k.in_taskleiste = false;
  k.alle_arbeitsflaechen = true;
  // On failure the earlier notice is already closed and the shortcut stays released.
  if (auto r = app.fenster_oeffnen(k); !r) return std::unexpected("Hinweisfenster: " + r.error());
  // The monitor is known once the window exists. If it can't be found, the notice stays where it
  // was opened.
  if (auto m = app.fenster_monitor(k.label)) {
    const auto p = hinweis_position(m->x * m->skala, m->y * m->skala, m->breite * m->skala, m->skala);
    (void)app.fenster_operation(k.label, "set_position", framework::punkt_json(p));
  }
  // A shortcut that can't be registered is logged, and the notice still counts as shown.
  if (auto r = app.kurzbefehl_registrieren(NOTAUS_TASTE); !r)
    std::fprintf(stderr, "Not-Aus-Tastenkürzel nicht verfügbar: %s\n", r.error().c_str());
  return {};
}

void hilfe_not_aus(framework::App& app) {
  hilfe_steuerung_beenden();
  hilfe_ereignis_senden(app, "hilfe-not-aus");
  hilfe_steuerung_beenden();
  hilfe_hinweis_schliessen(app);
}

void not_aus_tastendruck(framework::App& app, std::string_view, bool gedrueckt) {
  if (gedrueckt) hilfe_not_aus(app);
}

void hilfe_aufmerksamkeit(framework::App& app) {
  if (!app.fenster_existiert("main")) return;
  app.fenster_zeigen_ohne_fokus("main");  // shows it when hidden, restores it when minimised
  app.aufmerksamkeit_anfordern("main");
}

}  // namespace kv::hilfe
