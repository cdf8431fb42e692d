/*
 * Converts the settings record between JSON and struct and serves the commands that read and save
 * it. Reading rejects a record at its first bad field; normalisieren then adjusts values that are
 * well-formed but out of range. get_settings falls back to defaults on a problem, whereas
 * save_settings reports it. Saving writes the store first and updates the download queue only
 * after that succeeded.
 */
#include "settings/settings.hpp"

#include <array>

#include "app/app_state.hpp"
#include "downloads/warteschlange.hpp"

namespace kv::settings {

namespace {

// Positions follow TargetMode, as the index is cast to the enum and back: "custom" is 2, like
// TargetMode::Custom. A new value needs the same place in both.
constexpr std::array<const char*, 4> MODI = {"downloads", "desktop", "custom", "ask"};
constexpr std::array<const char*, 3> KONFLIKTE = {"skip", "replace", "rename"};

template <class E, std::size_t N>
std::expected<E, std::string> aufzaehlung_lesen(const nlohmann::json& v, const std::array<const char*, N>& texte) {
  auto s = json::lesen<std::string>(v);
  if (!s) return std::unexpected(s.error());
  // The match is exact, so "Downloads" with a capital is refused.
  for (std::size_t i = 0; i < N; ++i)
    if (*s == texte[i]) return static_cast<E>(i);
  std::string erwartet;
  for (std::size_t i = 0; i < N; ++i) erwartet += std::string(i ? ", " : "") + "`" + texte[i] + "`";
  return std::unexpected("unknown variant `" + *s + "`, expected one of " + erwartet);
}

}  // namespace

std::expected<Settings, std::string> settings_aus_json(const nlohmann::json& v) {
  auto d = json::Datensatz::oeffnen(v, {"targetMode", "customDir", "onConflict", "parallel", "bandwidthKbps"});
  if (!d) return std::unexpected(d.error());
  Settings s;
  if (const auto* f = d->feld("targetMode")) {
    auto m = aufzaehlung_lesen<TargetMode>(*f, MODI);
    if (!m) return std::unexpected(m.error());
    s.targetMode = *m;
  }
  if (const auto* f = d->feld("customDir")) {
    auto c = json::optional_lesen<std::string>(*f);
    if (!c) return std::unexpected(c.error());
    s.customDir = *c;
  }
  if (const auto* f = d->feld("onConflict")) {
    auto k = aufzaehlung_lesen<OnConflict>(*f, KONFLIKTE);
    if (!k) return std::unexpected(k.error());
    s.onConflict = *k;
  }
  // The fallback has to match the default in Settings. 256 does not fit the type and is refused,
  // while 255 passes and is later lowered to 5.
  auto parallel = d->lesen_oder<std::uint8_t>("parallel", 2);
  if (!parallel) return std::unexpected(parallel.error());
  s.parallel = *parallel;
  auto bandbreite = d->lesen_oder<std::uint64_t>("bandwidthKbps", 0);
  if (!bandbreite) return std::unexpected(bandbreite.error());
  s.bandwidthKbps = *bandbreite;
  return s;
}

// The ordered type keeps the order of these assignments, and the answers show it.
nlohmann::ordered_json settings_json(const Settings& s) {
  nlohmann::ordered_json j;
  j["targetMode"] = MODI[static_cast<std::size_t>(s.targetMode)];
  j["customDir"] = s.customDir ? nlohmann::ordered_json(*s.customDir) : nlohmann::ordered_json(nullptr);
  j["onConflict"] = KONFLIKTE[static_cast<std::size_t>(s.onConflict)];
  j["parallel"] = s.parallel;
  j["bandwidthKbps"] = s.bandwidthKbps;
  return j;
}

Settings normalisieren(Settings s) {
  if (s.parallel == 0) s.parallel = 1;
  if (s.parallel > 5) s.parallel = 5;
  // An empty string counts as a folder here; only a missing one changes the mode.
  if (s.targetMode == TargetMode::Custom && !s.customDir) s.targetMode = TargetMode::Downloads;
  return s;
}

Settings settings_lesen(framework::App& app) {
  auto store = app.store();
  if (!store) return {};
  auto wert = (*store)->get("settings");
  if (!wert) return {};
  auto s = settings_aus_json(*wert);
  // One bad field discards the whole record, good fields included.
  if (!s) return {};
  return normalisieren(*s);
}

app::BefehlErgebnis get_settings(app::Befehlskontext& k) { return app::ok(settings_json(settings_lesen(k.app))); }

app::BefehlErgebnis save_settings(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(Settings s, k.arg<Settings>("settings"));
  s = normalisieren(s);
  auto store = k.app.store();
  if (!store) return std::unexpected(ApiFehler::other(store.error()));
  // Memory takes the record only once the file holds it: a refused write
  // leaves the previous record both in memory and on disk.
  auto gespeichert = (*store)->setzen_und_speichern("settings", nlohmann::json(settings_json(s)));
  if (!gespeichert) return std::unexpected(ApiFehler::other(gespeichert.error()));
  downloads::einstellungen_uebernehmen(*k.state.warteschlange, s.parallel, s.onConflict, s.bandwidthKbps);
  // The normalised record goes back, so a caller that sent 7 for parallel sees 5.
  return app::ok(settings_json(s));
}

}  // namespace kv::settings
