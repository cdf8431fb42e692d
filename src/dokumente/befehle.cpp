/*
 * Lets the office window load a document, ask for its state and save it. Each command reads its
 * arguments from the context, passes them with the session to `laden`, `stand` or `speichern`, and
 * wraps the result as a reply. The state that `dokument_stand` returns has the shape that saving
 * accepts as "erwartet", so a caller can hand it back unchanged. Saving takes two forms, JSON
 * arguments or a raw body with headers, which share the reading of "erwartet".
 */
#include "dokumente/dokumente.hpp"

#include "app/app_state.hpp"
#include "app/archiv_recht.hpp"

// The office window's document commands: their arguments read and checked,
// the work done by the loading, state and save functions.
namespace kv::dokumente {

using namespace kv::api;

namespace {

// "groesse" is required, while a missing "geaendert" and null both mean no time: {"groesse": 12}
// becomes {12, nullopt}. A "geaendert" that is a number is an error and is not treated as absent.
// The messages are bare; `erwartet_lesen` adds the argument and command names.
std::expected<Stand, std::string> stand_lesen(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(json::falscher_typ(v, "struct Stand"));
  if (!v.contains("groesse")) return std::unexpected("missing field `groesse`");
  auto g = json::ganzzahl_lesen<std::uint64_t>(v["groesse"]);
  if (!g) return std::unexpected(g.error());
  Stand s{*g, std::nullopt};
  if (v.contains("geaendert") && !v["geaendert"].is_null()) {
    if (!v["geaendert"].is_string()) return std::unexpected(json::falscher_typ(v["geaendert"], "a string"));
    s.geaendert = v["geaendert"].get<std::string>();
  }
  return s;
}

}  // namespace

app::BefehlErgebnis dokument_laden(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto bereich, k.arg<std::string>("bereich"));
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  // Without a media state the flag counts as not set.
  const bool archiv_flagge = k.state.media && k.state.media->archiv.load();
  // The check of area and path stands before the read, so no content is loaded for a refused path.
  // The question for the archive right is passed as a callable, which leaves it to
  // `bereich_pruefen` whether it is asked.
  KV_TRY(bereich_pruefen(bereich, pfad, archiv_flagge, [&] { return app::archiv_recht_erfragen(s); }));
  KV_TRY_ASSIGN(auto daten, laden(s, pfad));
  // The bytes go out as a binary reply, not wrapped in JSON.
  return framework::Antwortwert(framework::Binaer{std::move(daten), "application/octet-stream"});
}

app::BefehlErgebnis dokument_stand(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto st, stand(s, pfad));
  // No state is a successful reply without a value, distinct from an error in `stand`.
  if (!st) return app::ok();
  nlohmann::ordered_json j;
  j["groesse"] = st->groesse;
  // The key is present even without a time, so the reply has the same two keys whenever there is a
  // state.
  j["geaendert"] = st->geaendert ? nlohmann::ordered_json(*st->geaendert) : nlohmann::ordered_json(nullptr);
  return app::ok(std::move(j));
}

namespace {

// An empty result means that the caller expects no particular state; it is not an error. Both
// forms of saving use this, so a malformed state gives the same message in either.
std::expected<std::optional<Stand>, app::BefehlFehler> erwartet_lesen(const std::optional<nlohmann::json>& roh) {
  if (!roh) return std::optional<Stand>{};
  auto st = stand_lesen(*roh);
  if (!st) return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("erwartet", "dokument_speichern", st.error())));
  return std::optional<Stand>(*st);
}

// The raw form: the document is the request body, the other arguments come
// as headers (path, erwartet as JSON text, ueberschreiben "true" or "false").
app::BefehlErgebnis dokument_speichern_roh(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  const std::string pfad = k.kopfzeile("path");
  // An empty path header is treated like a missing one.
  if (pfad.empty())
    return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("path", "dokument_speichern", "missing header")));
  const std::string erwartet_text = k.kopfzeile("erwartet");
  std::optional<nlohmann::json> erwartet_roh;
  if (!erwartet_text.empty()) {
    // With `false` as the last argument the parser returns a discarded value for broken text
    // instead of throwing.
    auto j = nlohmann::json::parse(erwartet_text, nullptr, false);
    if (j.is_discarded())
      return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("erwartet", "dokument_speichern", "not JSON")));
    // The header text "null" means the same as no header: nothing is expected. Passed on, it would
    // fail in `stand_lesen`, which wants an object.
    if (!j.is_null()) erwartet_roh = std::move(j);
  }
  KV_TRY_ASSIGN(auto erwartet, erwartet_lesen(erwartet_roh));
  const std::string ueber = k.kopfzeile("ueberschreiben");
  // There is no default: a missing header reads as empty and is refused, so the caller has to
  // state whether to overwrite.
  if (ueber != "true" && ueber != "false")
    return std::unexpected(
        app::BefehlFehler::rahmen(app::argument_fehler("ueberschreiben", "dokument_speichern", "expected true or false")));
  KV_TRY_ASSIGN(auto antwort, speichern(s, pfad, k.koerper(), erwartet, ueber == "true"));
  return app::ok(antwort);
}

}  // namespace

app::BefehlErgebnis dokument_speichern(app::Befehlskontext& k) {
  // This has to come first, because in the raw form the arguments are in the headers and not where
  // `arg` looks for them.
  if (k.roh()) return dokument_speichern_roh(k);
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto b64, k.arg<std::string>("datenB64"));
  KV_TRY_ASSIGN(auto erwartet_roh, k.arg_optional<nlohmann::json>("erwartet"));
  KV_TRY_ASSIGN(auto erwartet, erwartet_lesen(erwartet_roh));
  KV_TRY_ASSIGN(bool ueberschreiben, k.arg<bool>("ueberschreiben"));
  // The text of "datenB64" is passed on as received; nothing is decoded here.
  KV_TRY_ASSIGN(auto antwort, speichern(s, pfad, b64, erwartet, ueberschreiben));
  return app::ok(antwort);
}

}  // namespace kv::dokumente
