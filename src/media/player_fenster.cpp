/*
 * Opens the player window or steers the one already open, and carries the player's requests about
 * the software store. The file to play travels in the URL fragment: a new window gets it in its
 * address, an open one through a script that changes the fragment. The store commands check what
 * they are given before anything reaches the main window, and read every doubtful reply of the
 * account service as a refusal.
 */
#include "media/player_fenster.hpp"

#include "api/konto.hpp"
#include "app/app_state.hpp"
#include "app/fenster_regeln.hpp"
#include "dokumente/fenster.hpp"
#include "util/utf8.hpp"

namespace kv::media {

namespace {

constexpr std::string_view FENSTER = "player";

// The byte is taken as unsigned, so the bytes of a non-ASCII UTF-8 character lie above all these
// ranges and are refused.
bool id_zeichen(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

std::string player_fragment(const std::string& bereich, const std::string& ordner, const std::string& datei) {
  // ordered_json keeps the order of insertion, so these assignments fix the order in the fragment:
  // bereich, datei, ordner.
  nlohmann::ordered_json j;
  j["bereich"] = bereich;
  j["datei"] = datei;
  j["ordner"] = ordner;
  return "#player=" + dokumente::buero_zustand_kodieren(j);
}

bool store_auswahl_gueltig(const std::vector<std::string>& ids, const std::string& name) {
  if (ids.empty() || ids.size() > 4) return false;
  for (const auto& id : ids) {
    if (id.empty() || id.size() > 64) return false;
    for (unsigned char c : id)
      if (!id_zeichen(c)) return false;
  }
  // Validity is tested before counting. The limit is in characters, not bytes, and an empty name
  // passes.
  return utf8::gueltig(name) && utf8::zeichen_zaehlen(name) <= 60;
}

bool store_freigabe_lesen(const std::expected<nlohmann::ordered_json, ApiFehler>& antwort) {
  // The order matters: an error has no value to look into, and get<bool> throws on a value of
  // another type, so each test guards the next.
  if (!antwort || !antwort->is_object()) return false;
  auto it = antwort->find("erlaubt");
  return it != antwort->end() && it->is_boolean() && it->get<bool>();
}

std::expected<void, ApiFehler> player_fenster_oeffnen(framework::App& app, const std::string& bereich, const std::string& ordner,
                                                     const std::string& datei) {
  // The comparison is exact, so "Perso" is refused, and this happens before any window is touched.
  if (bereich != "perso" && bereich != "archiv") return std::unexpected(ApiFehler::other("Unbekannter Bereich."));
  const std::string fragment = player_fragment(bereich, ordner, datei);
  // There is only one player window. An open one keeps its page and merely gets a new fragment,
  // then is shown in case it was hidden.
  if (app.fenster_existiert(FENSTER)) {
    app.skript_ausfuehren(FENSTER, dokumente::buero_wechsel_skript(fragment));
    app.fenster_zeigen(FENSTER);
    return {};
  }
  framework::FensterKonfig f;
  f.label = std::string(FENSTER);
  f.titel = "Korvane Player";
  f.url = "index.html" + fragment;
  f.breite = 1000;
  f.hoehe = 640;
  // Opened to play: the file starts with its sound, without a click first.
  f.wiedergabe_mit_ton = true;
  // Both callbacks hold the app by reference, so it must outlive whatever keeps them.
  f.navigation = [&app](const std::string& url) { return app::navigation_pruefen_text(app, url); };
  f.neues_fenster = [&app](const std::string& url) { app::neues_fenster_pruefen_text(app, url); };
  if (auto r = app.fenster_oeffnen(f); !r)
    return std::unexpected(ApiFehler::other("Player-Fenster konnte nicht geöffnet werden: " + r.error(),
                                            "Player window couldn't be opened: " + r.error()));
  (void)app.fenster_operation(FENSTER, "set_min_size", {{"width", 480}, {"height", 300}});
  return {};
}

app::BefehlErgebnis player_oeffnen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto bereich, k.arg<std::string>("bereich"));
  KV_TRY_ASSIGN(auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto datei, k.arg<std::string>("datei"));
  KV_TRY(player_fenster_oeffnen(k.app, bereich, ordner, datei));
  return app::ok();
}

app::BefehlErgebnis store_oeffnen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ids, k.arg<std::vector<std::string>>("ids"));
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  if (!store_auswahl_gueltig(ids, name))
    return std::unexpected(ApiFehler::other("Unbekanntes Programm.", "Unknown program."));
  // The event carries a pair, the list of ids and then the name, for example [["mpv.net"],"mpv"].
  framework::AntwortJson nutzlast = framework::AntwortJson::array({ids, name});
  k.app.emit("kv-player-store", nutzlast);
  if (k.app.fenster_existiert("main")) k.app.fenster_zeigen("main");
  return app::ok();
}

app::BefehlErgebnis media_store_freigabe(app::Befehlskontext& k) {
  // A failed request becomes false in a successful reply, so the caller sees no error when the
  // service can't be reached.
  return app::ok(store_freigabe_lesen(api::konto_anfrage(*k.state.sitzung, "GET", "konto/software", std::nullopt)));
}

}  // namespace kv::media
