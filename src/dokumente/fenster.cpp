/*
 * Shows a document in the single office window. The command builds a JSON state, which is encoded
 * into the address fragment; a new window gets it as part of its URL, an open one through a script
 * that changes the fragment. The page therefore receives the same text either way.
 */
#include "dokumente/fenster.hpp"

#include "app/fenster_regeln.hpp"
#include "basis/sprache.hpp"
#include "util/hex.hpp"

namespace kv::dokumente {

std::string buero_zustand_kodieren(const nlohmann::ordered_json& zustand) {
  // Non-ASCII characters stay as UTF-8 bytes for the loop below, and invalid UTF-8 is replaced,
  // where the default handler would throw.
  std::string text = zustand.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  for (char c : text) {
    // Plain char may be signed; the cast keeps bytes above 127 positive for the comparisons and
    // the percent encoding.
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
        b == '.' || b == '_') {
      out.push_back(c);
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      hex::prozent_anhaengen(out, b);
    }
  }
  return out;
}

std::string buero_wechsel_skript(std::string_view fragment) {
  // Quotes, backslashes and line breaks in the fragment are escaped by the JSON dump, so it cannot
  // end the string literal early.
  return "window.location.hash = " +
         nlohmann::json(fragment).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ";";
}

std::expected<void, ApiFehler> dokument_fenster_oeffnen(framework::App& app, const nlohmann::ordered_json& zustand) {
  const std::string fragment = "#office=" + buero_zustand_kodieren(zustand);
  if (app.fenster_existiert("office")) {
    // Fire and forget: the page follows the changed fragment.
    app.skript_ausfuehren("office", buero_wechsel_skript(fragment));
    // The open window may be hidden, so switching the document also has to show it.
    app.fenster_zeigen("office");
    return {};
  }
  framework::FensterKonfig k;
  k.label = "office";
  k.titel = "Korvane Dokumente";
  k.url = "index.html" + fragment;
  k.breite = 1100;
  k.hoehe = 780;
  // Both callbacks hold the app by reference, so it must outlive the window.
  k.navigation = [&app](const std::string& url) { return app::navigation_pruefen_text(app, url); };
  k.neues_fenster = [&app](const std::string& url) { app::neues_fenster_pruefen_text(app, url); };
  // Only a failed opening is reported; the result of setting the minimum size afterwards is
  // ignored.
  if (auto r = app.fenster_oeffnen(k); !r)
    return std::unexpected(ApiFehler::other("Dokument-Fenster konnte nicht geöffnet werden: " + r.error(),
                                            "Document window couldn't be opened: " + r.error()));
  (void)app.fenster_operation("office", "set_min_size", {{"width", 640}, {"height", 480}});
  return {};
}

app::BefehlErgebnis dokument_oeffnen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto bereich, k.arg<std::string>("bereich"));
  KV_TRY_ASSIGN(auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto datei, k.arg<std::string>("datei"));
  KV_TRY_ASSIGN(auto neu, k.arg_optional<bool>("neu"));
  // Only the area's name is checked here; whether the path may be loaded is not decided.
  if (bereich != "perso" && bereich != "archiv") return std::unexpected(ApiFehler::other("Unbekannter Bereich."));
  nlohmann::ordered_json zustand;
  zustand["bereich"] = bereich;
  zustand["datei"] = datei;
  zustand["neu"] = neu.value_or(false);
  zustand["ordner"] = ordner;
  KV_TRY(dokument_fenster_oeffnen(k.app, zustand));
  return app::ok();
}

}  // namespace kv::dokumente
