/*
 * Runs a screenshot from start to finished document. Starting hides the program's windows,
 * captures the monitors, puts the result into fotoablage() and opens one selection window per
 * monitor with the shot id in its address. The info and picture commands look that id up again.
 * Finishing or cancelling closes the selection windows and shows the others, which stay hidden
 * until then; finishing also stores the resulting picture and opens it as a new document.
 */
#include "bildschirmfoto/befehle.hpp"

#include <chrono>
#include <cmath>
#include <ctime>

#include "api/dateien.hpp"
#include "api/schreiben.hpp"
#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "bildschirmfoto/bild_machen.hpp"
#include "bildschirmfoto/foto_name.hpp"
#include "dokumente/fenster.hpp"
#include "runtime/laufzeit.hpp"
#include "util/ergebnis.hpp"

namespace kv::bildschirmfoto {

namespace {

using Json = nlohmann::json;

// The bare prefix is enough, with no "-" or number after it, so a window named "auswahl" counts
// too.
bool ist_auswahl(std::string_view label) { return label.starts_with(AUSWAHL_PRAEFIX); }

// The scale of the monitor that holds the physical point (1 when none does).
double skala_bei(framework::App& app, std::int32_t x, std::int32_t y) {
  auto monitore = app.monitore();
  if (!monitore) return 1;
  for (const auto& m : *monitore) {
    // A scale of zero or less counts as 1, which also keeps callers from dividing by it.
    const double s = m.skala > 0 ? m.skala : 1;
    // Monitors are listed in logical pixels, so their edges are multiplied by the scale: 1280 wide
    // at scale 2 covers x from 0 to 2559. The right and lower edges are excluded, so a point on a
    // shared edge belongs to the neighbour.
    if (x >= m.x * s && x < (m.x + m.breite) * s && y >= m.y * s && y < (m.y + m.hoehe) * s) return s;
  }
  return 1;
}

framework::AntwortJson info_json(const FotoInfo& info) {
  framework::AntwortJson fenster = framework::AntwortJson::array();
  for (const auto& f : info.fenster) {
    framework::AntwortJson e;
    e["titel"] = f.titel;
    e["x"] = f.x;
    e["y"] = f.y;
    e["b"] = f.b;
    e["h"] = f.h;
    fenster.push_back(std::move(e));
  }
  framework::AntwortJson j;
  j["breite"] = info.breite;
  j["hoehe"] = info.hoehe;
  j["fenster"] = std::move(fenster);
  j["bildschirme"] = info.bildschirme;
  return j;
}

template <class T>
std::expected<T, std::string> feld(const Json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end()) return std::unexpected(std::string("missing field `") + key + "`");
  return json::ganzzahl_lesen<T>(*it);
}

// An absent or null value is a success without a frame, and anything but an object is an error. An
// object needs all four fields, read in the order x, y, b, h, and the first that fails gives the
// text. x and y may be negative, b and h may not.
std::expected<std::optional<Rahmen>, std::string> rahmen_lesen(const std::optional<Json>& v) {
  if (!v || v->is_null()) return std::optional<Rahmen>();
  if (!v->is_object()) return std::unexpected(json::falscher_typ(*v, "struct Rahmen"));
  Rahmen r;
  KV_TRY_ASSIGN(r.x, feld<std::int32_t>(*v, "x"));
  KV_TRY_ASSIGN(r.y, feld<std::int32_t>(*v, "y"));
  KV_TRY_ASSIGN(r.b, feld<std::uint32_t>(*v, "b"));
  KV_TRY_ASSIGN(r.h, feld<std::uint32_t>(*v, "h"));
  return std::optional<Rahmen>(r);
}

std::string dateiname_jetzt() {
  const std::time_t jetzt = std::time(nullptr);
  std::tm zeit{};
  localtime_r(&jetzt, &zeit);
  return foto_dateiname(zeit, ist_englisch());
}

// The screenshot folder made (its outcome does not matter: nobody may be
// signed in) and the names it holds, for a name not taken yet.
std::vector<std::string> ordner_anlegen_und_lesen(app::AppState& state, std::stop_token stop) {
  // Stays empty when there is no session or the listing fails, so the new name is then compared
  // with nothing.
  std::vector<std::string> namen;
  if (!state.sitzung) return namen;
  (void)api::ordner_anlegen(*state.sitzung, FOTO_ORDNER);
  if (auto zeilen = api::verzeichnis_listen(*state.sitzung, FOTO_ORDNER, stop))
    for (auto& z : *zeilen) namen.push_back(std::move(z.name));
  return namen;
}

}  // namespace

void auswahlfenster_schliessen(framework::App& app) {
  for (const auto& label : app.fenster_labels())
    if (ist_auswahl(label)) app.fenster_zerstoeren(label);
}

// Earlier visibility is not remembered: showing also brings up windows that were hidden before the
// screenshot began.
void uebrige_fenster_zeigen(framework::App& app, bool sichtbar) {
  for (const auto& label : app.fenster_labels()) {
    if (ist_auswahl(label)) continue;
    if (sichtbar)
      app.fenster_zeigen(label);
    else
      app.fenster_verstecken(label);
  }
}

std::vector<AuswahlPlatz> aufnahme_ablegen(FotoAblage& ablage, std::vector<platform::MonitorAufnahme> aufnahme) {
  std::vector<AuswahlPlatz> plaetze;
  Aufnahmegruppe gruppe;
  for (auto& m : aufnahme) {
    // Only the picture is moved out here; the size, windows and position of m are still read
    // below.
    const std::string id = ablage.ablegen(std::move(m.png));
    ablage.info_setzen(id, {m.breite, m.hoehe, std::move(m.fenster), m.bildschirme});
    gruppe.push_back({id, m.x, m.y});
    plaetze.push_back({id, m.x, m.y, m.breite, m.hoehe});
  }
  // Appended after the loop, so the group holds every monitor's id and appears in the store in one
  // step.
  ablage.gruppe_anhaengen(std::move(gruppe));
  return plaetze;
}

std::expected<void, std::string> auswahlfenster_oeffnen(framework::App& app, const std::vector<AuswahlPlatz>& plaetze) {
  for (std::size_t n = 0; n < plaetze.size(); ++n) {
    const auto& p = plaetze[n];
    framework::FensterKonfig k;
    k.label = std::string(AUSWAHL_PRAEFIX) + "-" + std::to_string(n);
    k.url = "index.html#bildschirmfoto=" + p.id;
    k.titel = "Korvane Bildschirmfoto";
    // A provisional size in physical pixels; the logical size is set below, before the window is
    // shown.
    k.breite = static_cast<int>(p.breite);
    k.hoehe = static_cast<int>(p.hoehe);
    k.sichtbar = false;
    k.zentriert = false;
    k.groesse_aenderbar = false;
    k.maximierbar = false;
    k.rahmenlos = true;
    k.immer_oben = true;
    k.in_taskleiste = false;
    // The clean-up goes by label, so it closes every open selection window and not only those made
    // in this loop.
    if (auto r = app.fenster_oeffnen(k); !r) {
      auswahlfenster_schliessen(app);
      return std::unexpected(r.error());
    }
    // The framework places and sizes in logical pixels of the monitor.
    const double s = skala_bei(app, p.x, p.y);
    // The window's top left is the monitor's own corner, which skala_bei counts as inside. At
    // scale 2 a capture of 2560 by 1600 gives a window of 1280 by 800.
    const auto ort = framework::logisch({p.x, p.y}, s);
    (void)app.fenster_operation(k.label, "set_position", framework::punkt_json(ort));
    (void)app.fenster_operation(k.label, "set_size",
                                {{"width", static_cast<int>(std::lround(p.breite / s))},
                                 {"height", static_cast<int>(std::lround(p.hoehe / s))}});
    app.fenster_zeigen(k.label);
  }
  return {};
}

app::BefehlErgebnis bildschirmfoto_starten(app::Befehlskontext& k) {
  uebrige_fenster_zeigen(k.app, false);
  // Gives the hidden windows time to leave the screen, so that they are not in the picture.
  runtime::schlafen(k.stop, std::chrono::milliseconds(300));
  auto aufnahme = runtime::Laufzeit::global().blockierend([] { return platform::bildschirm_aufnehmen(); }).get();
  // No selection window has been opened yet, so showing the others again is all there is to undo.
  if (!aufnahme) {
    uebrige_fenster_zeigen(k.app, true);
    return std::unexpected(ApiFehler::other(aufnahme.error()));
  }
  // Windows left from an earlier start must go first, because the labels begin again at
  // "auswahl-0" and a label in use makes the opening fail.
  auswahlfenster_schliessen(k.app);
  const auto plaetze = aufnahme_ablegen(fotoablage(), std::move(*aufnahme));
  // The selection windows are already closed when this fails, so only the others have to come
  // back. The stored pictures stay in the store.
  if (auto r = auswahlfenster_oeffnen(k.app, plaetze); !r) {
    uebrige_fenster_zeigen(k.app, true);
    return std::unexpected(ApiFehler::other(r.error()));
  }
  return app::ok();
}

app::BefehlErgebnis bildschirmfoto_info(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  auto info = fotoablage().info(id);
  // This can succeed for a shot whose picture has already been pushed out, as descriptions are
  // kept longer; bildschirmfoto_bild then fails for the same id.
  if (!info) return std::unexpected(foto_fehlt());
  return app::ok(info_json(*info));
}

app::BefehlErgebnis bildschirmfoto_bild(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto png, fotoablage().holen(id));
  return framework::Antwortwert(framework::Binaer{std::move(png), "image/png"});
}

app::BefehlErgebnis bildschirmfoto_abbrechen(app::Befehlskontext& k) {
  auswahlfenster_schliessen(k.app);
  uebrige_fenster_zeigen(k.app, true);
  return app::ok();
}

app::BefehlErgebnis bildschirmfoto_fertig(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto roh, k.arg_optional<Json>("rahmen"));
  KV_TRY_ASSIGN(auto alle, k.arg_optional<bool>("alle"));
  auto rahmen = rahmen_lesen(roh);
  if (!rahmen) return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("rahmen", k.aufruf.befehl, rahmen.error())));
  // Made before any window is closed: when it fails, the selection windows stay open and the other
  // windows stay hidden.
  KV_TRY_ASSIGN(auto png, foto_bild_machen(fotoablage(), id, *rahmen, alle.value_or(false)));
  // The result gets an id of its own and counts towards the same limit, so it can push out the
  // oldest picture. No description is stored for it.
  const std::string ergebnis = fotoablage().ablegen(std::move(png));
  auswahlfenster_schliessen(k.app);
  uebrige_fenster_zeigen(k.app, true);
  const std::string name = dateiname_jetzt();
  const auto vorhanden = ordner_anlegen_und_lesen(k.state, k.stop);
  nlohmann::ordered_json zustand;
  zustand["bereich"] = "perso";
  zustand["ordner"] = FOTO_ORDNER;
  zustand["datei"] = namensvergabe().vergeben(name, vorhanden);
  zustand["neu"] = true;
  zustand["bildschirmfoto"] = ergebnis;
  // When the document window cannot be opened, the program's windows are already back and the
  // result remains in the store.
  KV_TRY(dokumente::dokument_fenster_oeffnen(k.app, zustand));
  return app::ok();
}

}  // namespace kv::bildschirmfoto
