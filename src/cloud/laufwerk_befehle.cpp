/*
 * Turns the page's drive requests into calls on the shared DriveState and gives the session code
 * three callbacks onto the same state. A mount request passes type checks, conversion to a
 * DriveConfig and the session's credentials before drive_mount_run starts it.
 */
#include "cloud/laufwerk_befehle.hpp"

#include "api/geraet.hpp"
#include "api/sitzung.hpp"
#include "api/sitzungs_haken.hpp"
#include "app/app_state.hpp"
#include "cloud/laufwerk.hpp"

namespace kv::cloud {

app::BefehlErgebnis drive_status(app::Befehlskontext& k) { return app::ok(drive_check(*k.state.drive)); }

app::BefehlErgebnis drive_unmount(app::Befehlskontext& k) {
  drive_stop(*k.state.drive);
  return app::ok(drive_check(*k.state.drive));
}

app::BefehlErgebnis drive_set_auto(app::Befehlskontext& k) {
  auto autom = k.arg<bool>("auto");
  if (!autom) return std::unexpected(std::move(autom).error());
  // Load, change and save, so that target and scope keep their stored values when just auto is
  // switched.
  DriveConfig c = drive_config_load(k.app);
  c.autom = *autom;
  if (auto r = drive_config_save(k.app, c); !r) return std::unexpected(r.error());
  return app::ok();
}

app::BefehlErgebnis drive_mount(app::Befehlskontext& k) {
  auto roh = k.arg<nlohmann::json>("config");
  if (!roh) return std::unexpected(std::move(roh).error());
  if (!roh->is_object()) return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("config", "drive_mount", "expected a DriveConfig object")));
  // Missing keys take their defaults; a key of the wrong type is an argument error.
  DriveConfig c = drive_config_aus_json(nullptr);
  // Types are checked on the raw object, since drive_config_aus_json answers a wrong type with the
  // whole default: {"target": 5, "auto": true} would otherwise mount the default folder without an
  // error.
  for (const char* key : {"target", "scope"})
    if (auto it = roh->find(key); it != roh->end() && !it->is_string())
      return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("config", "drive_mount", std::string(key) + " must be a string")));
  if (auto it = roh->find("auto"); it != roh->end() && !it->is_boolean())
    return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("config", "drive_mount", "auto must be a boolean")));
  c = drive_config_aus_json(*roh);
  auto zugang = api::sitzung_zugangsdaten(*k.state.sitzung);
  if (!zugang) return std::unexpected(ApiFehler::not_logged_in());
  auto r = drive_mount_run(*k.state.drive, c, zugang->first, zugang->second, api::geraete_kopf_wert(*k.state.sitzung));
  if (!r) return std::unexpected(r.error());
  return app::ok(std::move(*r));
}

void laufwerk_haken_setzen(api::SitzungsHaken& haken, const std::shared_ptr<DriveState>& drive) {
  // Held weakly so that the hooks don't keep the drive's state alive; once it is gone they stop
  // nothing, report no mount and remount nothing.
  std::weak_ptr<DriveState> w = drive;
  haken.laufwerk_stoppen = [w] {
    if (auto d = w.lock()) drive_stop(*d);
  };
  haken.laufwerk_gemountet = [w] {
    auto d = w.lock();
    if (!d) return false;
    std::lock_guard lock(d->mount_sperre);
    return d->mount.has_value();
  };
  haken.laufwerk_neu_einhaengen = [w](const std::string& benutzer, const std::string& passwort,
                                      const std::optional<std::string>& geraet) -> std::expected<void, ApiFehler> {
    auto d = w.lock();
    if (!d) return {};
    // The stored settings are used, not those of the running mount. The old mount is stopped
    // before the new credentials are tried, so a failed start leaves the drive stopped.
    const DriveConfig c = drive_config_load(d->app);
    drive_stop(*d);
    if (auto r = drive_mount_run(*d, c, benutzer, Geheim(passwort), geraet); !r) return std::unexpected(r.error());
    return {};
  };
}

}  // namespace kv::cloud
