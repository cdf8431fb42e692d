/*
 * Asks the account service what a media file contains and turns the reply into a record of fixed
 * shape. media_format sends area and path and passes the reply to medien_format_lesen, which reads
 * the members through feld and spuren_lesen. An empty optional from these helpers means a broken
 * rule, and a single one turns the whole reply into the record of unbekannt. The JSON type keeps
 * insertion order, so the order of the assignments is the order of the output.
 */
#include "media/medien_format.hpp"

#include <optional>
#include <string_view>

#include "api/konto.hpp"
#include "app/app_state.hpp"

namespace kv::media {

namespace {

using Json = nlohmann::ordered_json;

// Absent gives the fallback; present must pass the test.
std::optional<Json> feld(const Json& o, std::string_view name, bool (*passt)(const Json&), Json fehlt) {
  // Two kinds of nothing are kept apart: an optional holding JSON null is a valid value, an empty
  // optional a broken rule. The fallback itself is not tested.
  auto it = o.find(name);
  if (it == o.end()) return fehlt;
  if (!passt(*it)) return std::nullopt;
  return *it;
}

bool text(const Json& v) { return v.is_string(); }
bool text_oder_null(const Json& v) { return v.is_null() || v.is_string(); }
bool zahl_oder_null(const Json& v) { return v.is_null() || v.is_number(); }
// The parser gives non-negative integers the unsigned type, so -1 and 1.5 fail.
// 18446744073709551616 is one too large for 64 bits, is parsed as a floating-point number and
// fails too.
bool ganzzahl_oder_null(const Json& v) { return v.is_null() || v.is_number_unsigned(); }

std::optional<Json> spur_lesen(const Json& s) {
  if (!s.is_object()) return std::nullopt;
  // Built anew instead of copied from s, so unknown members drop out and the order does not depend
  // on the service.
  Json out;
  auto codec = feld(s, "codec", text, "");
  auto breite = feld(s, "breite", ganzzahl_oder_null, nullptr);
  auto hoehe = feld(s, "hoehe", ganzzahl_oder_null, nullptr);
  auto kanal = feld(s, "kanal", ganzzahl_oder_null, nullptr);
  auto rate = feld(s, "rate", ganzzahl_oder_null, nullptr);
  auto layout = feld(s, "layout", text_oder_null, nullptr);
  if (!codec || !breite || !hoehe || !kanal || !rate || !layout) return std::nullopt;
  out["codec"] = *codec;
  out["breite"] = *breite;
  out["hoehe"] = *hoehe;
  out["kanal"] = *kanal;
  out["rate"] = *rate;
  out["layout"] = *layout;
  return out;
}

std::optional<Json> spuren_lesen(const Json& o, std::string_view name) {
  auto it = o.find(name);
  // A missing list is an empty one, but a present null is refused.
  if (it == o.end()) return Json::array();
  if (!it->is_array()) return std::nullopt;
  Json out = Json::array();
  for (const auto& s : *it) {
    auto spur = spur_lesen(s);
    // One bad track discards the list, and with it the whole record.
    if (!spur) return std::nullopt;
    out.push_back(std::move(*spur));
  }
  return out;
}

Json unbekannt() {
  Json j;
  j["bekannt"] = false;
  j["container"] = "";
  j["video"] = Json::array();
  j["audio"] = Json::array();
  j["dauer"] = nullptr;
  j["groesse"] = nullptr;
  return j;
}

}  // namespace

Json medien_format_lesen(const Json& antwort) {
  if (!antwort.is_object()) return unbekannt();
  // The one member that must be present; its value may be false, and the others are still read
  // then.
  auto bekannt = antwort.find("bekannt");
  if (bekannt == antwort.end() || !bekannt->is_boolean()) return unbekannt();
  auto container = feld(antwort, "container", text, "");
  auto video = spuren_lesen(antwort, "video");
  auto audio = spuren_lesen(antwort, "audio");
  auto dauer = feld(antwort, "dauer", zahl_oder_null, nullptr);
  auto groesse = feld(antwort, "groesse", ganzzahl_oder_null, nullptr);
  if (!container || !video || !audio || !dauer || !groesse) return unbekannt();
  Json j;
  j["bekannt"] = *bekannt;
  j["container"] = *container;
  j["video"] = std::move(*video);
  j["audio"] = std::move(*audio);
  // Forces a floating-point number: 125 from the service is written as 125.0.
  j["dauer"] = dauer->is_null() ? Json(nullptr) : Json(dauer->get<double>());
  j["groesse"] = *groesse;
  return j;
}

app::BefehlErgebnis media_format(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto bereich, k.arg<std::string>("bereich"));
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  nlohmann::ordered_json koerper;
  koerper["bereich"] = bereich;
  koerper["pfad"] = pfad;
  KV_TRY_ASSIGN(auto antwort, api::konto_anfrage(*k.state.sitzung, "POST", "konto/player/format", nlohmann::json(koerper)));
  return app::ok(medien_format_lesen(antwort));
}

}  // namespace kv::media
