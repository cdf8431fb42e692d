/*
 * Lists the snapshots of all devices and deletes single ones. Both commands first check the
 * account's right and gather the storage access, then choose a way per device: this computer's
 * repository goes through the helper once it is set up, any other is opened with restic and the
 * password from the vault. On the helper's way a local restic server is started and its repository
 * address is handed over with the job. A deletion also runs as the action "cloud", which has to be
 * begun before the work and ended after it.
 */
#include "systemsicherung/staende_befehl.hpp"

#include <algorithm>

#include "basis/sprache.hpp"
#include "cloud/rclone.hpp"
#include "systemsicherung/aktion.hpp"
#include "systemsicherung/einstellungen.hpp"
#include "systemsicherung/konto_recht.hpp"
#include "systemsicherung/restic_zugriff.hpp"
#include "systemsicherung/staende.hpp"
#include "systemsicherung_win/datensaetze.hpp"
#include "systemsicherung_win/kanal.hpp"
#include "systemsicherung_win/restic.hpp"
#include "tresor/dienste_systemsicherung.hpp"
#include "util/ergebnis.hpp"
#include "util/utf8.hpp"

namespace kv::systemsicherung {

namespace {

namespace kanal = systemsicherung_win::kanal;

std::string laeuft_text() {
  return text_nach_sprache("Während eine Sicherung läuft, sind die Stände nicht abrufbar.",
                           "While a backup is running, the backups can't be listed.");
}

// The channel's refusal of a listing while another job runs.
bool kanal_belegt(const ApiFehler& f) {
  // The refusal is recognised by its wording alone, in either language. If the channel's texts
  // change, these must change with them, or the page shows the raw refusal instead of laeuft_text.
  return f.text == "Das Hilfsprogramm arbeitet gerade an einem anderen Auftrag – bitte später erneut versuchen." ||
         f.text == "The helper is busy with another task – please try again later.";
}

std::expected<std::vector<std::string>, ApiFehler> geraete_ordner(const SpeicherZugang& z) {
  platform::ProzessOptionen o;
  KV_TRY_ASSIGN(o.umgebung, speicher_umgebung(z));
  o.endet_mit_programm = true;
  auto r = platform::prozess_ausfuehren(cloud::rclone_exe_path(),
                                        {"lsjson", "--dirs-only", "korvane:" + std::string(SICHERUNGS_ORDNER)}, o);
  if (!r) return std::unexpected(ApiFehler::io(r.error()));
  std::vector<std::string> namen;
  // A nonzero exit of rclone counts as no folders, not as an error; the caller can still add this
  // computer's own name.
  if (r->exit_code != 0) return namen;
  auto j = nlohmann::json::parse(r->ausgabe, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return namen;
  // Folders whose names fail the device name check are left out, since the names that pass are
  // used to address repositories.
  for (const auto& e : j)
    if (e.is_object() && e.contains("Name") && e["Name"].is_string() &&
        systemsicherung_win::geraetename_pruefen(e["Name"].get<std::string>()))
      namen.push_back(e["Name"].get<std::string>());
  return namen;
}

// Every failure here ends up in the row's fehler, so trouble with this computer's repository does
// not keep the other devices from being listed.
GeraetStaende ueber_helfer(const SpeicherZugang& z, const std::string& name) {
  GeraetStaende g{name, true, {}, false, std::nullopt};
  // Asked before the server is started, to spare that work. A job may still begin afterwards; the
  // channel then refuses, and kanal_belegt leads to the same text.
  if (aktion_lesen().aktion) {
    g.fehler = laeuft_text();
    return g;
  }
  auto server = restic_server_starten(z, name);
  if (!server) {
    g.fehler = api_fehler_text(server.error());
    return g;
  }
  // The server object stays alive until this call returns, because the helper reads the repository
  // through its address.
  auto status = kanal::helfer_auftrag_ausfuehren("staende", server->repo(), {0, 0, 0}, std::nullopt);
  if (!status) {
    g.fehler = kanal_belegt(status.error()) ? laeuft_text() : api_fehler_text(status.error());
    return g;
  }
  // A status without a result gives an empty list.
  g.staende = staende_lesen(status->ergebnis.value_or(""));
  return g;
}

std::expected<GeraetStaende, ApiFehler> direkt(const SpeicherZugang& z, tresor::TresorHalter& tresor,
                                               const std::string& name, bool dieses) {
  GeraetStaende g{name, dieses, {}, false, std::nullopt};
  auto passwort = tresor::systemsicherung_passwort_lesen(tresor, name);
  // A failed read of the vault and a missing entry look the same to the page: the row is marked
  // gesperrt and carries no error text.
  if (!passwort || !*passwort) {
    g.gesperrt = true;
    return g;
  }
  // Without --no-lock restic would write a lock into the repository merely to list it. Only an
  // error returned by the call itself leaves the function; a nonzero exit is dealt with below.
  KV_TRY_ASSIGN(auto r, restic_ausfuehren(z, name, **passwort, {"snapshots", "--json", "--no-lock"}));
  // Invalid UTF-8 would make the JSON parser reject the whole list, so it is replaced first. A
  // repository that does not exist yet leaves the row empty and without an error.
  if (r.exit_code == 0)
    g.staende = staende_lesen(utf8::ersetzen(r.ausgabe));
  else if (!systemsicherung_win::repo_fehlt(r.exit_code, r.fehler_ausgabe))
    g.fehler = systemsicherung_win::restic_fehlertext(utf8::ersetzen(r.fehler_ausgabe));
  return g;
}

std::expected<void, ApiFehler> loeschen_direkt(const SpeicherZugang& z, tresor::TresorHalter& tresor,
                                               const std::string& geraet, const std::string& id) {
  KV_TRY_ASSIGN(auto passwort, tresor::systemsicherung_passwort_lesen(tresor, geraet));
  if (!passwort)
    return std::unexpected(ApiFehler::other("Schlüssel dieser Sicherung nicht gefunden – Passwort-Tresor öffnen.",
                                            "Key of this backup not found – open the password vault."));
  // forget alone removes just the snapshot; --prune also deletes the data no other snapshot uses.
  KV_TRY_ASSIGN(auto r, restic_ausfuehren(z, geraet, *passwort, {"forget", id, "--prune"}));
  if (r.exit_code != 0)
    return std::unexpected(ApiFehler::other(systemsicherung_win::restic_fehlertext(utf8::ersetzen(r.fehler_ausgabe))));
  return {};
}

std::expected<void, ApiFehler> loeschen_ueber_helfer(const SpeicherZugang& z, const std::string& geraet,
                                                     const std::string& id) {
  KV_TRY_ASSIGN(auto server, restic_server_starten(z, geraet));
  KV_TRY(kanal::helfer_auftrag_ausfuehren("loeschen", server.repo(), {0, 0, 0}, id));
  return {};
}

}  // namespace

std::expected<nlohmann::ordered_json, ApiFehler> systemsicherung_staende(framework::App& app, api::ApiSitzung& sitzung,
                                                                        tresor::TresorHalter& tresor) {
  KV_TRY(backup_konto_erlaubt(sitzung));
  KV_TRY_ASSIGN(const auto zugang, speicher_zugang(sitzung));
  const std::string dieses = systemsicherung_konfig_laden(app).geraet;
  KV_TRY_ASSIGN(auto namen, geraete_ordner(zugang));
  // This computer gets a row even before its folder exists in the storage.
  if (!dieses.empty() && std::ranges::find(namen, dieses) == namen.end()) namen.push_back(dieses);
  std::ranges::sort(namen);
  // unique removes only neighbouring duplicates and therefore relies on the sort before it.
  namen.erase(std::unique(namen.begin(), namen.end()), namen.end());
  auto zeilen = nlohmann::ordered_json::array();
  for (const auto& name : namen) {
    const bool ist_dieses = name == dieses;
    if (ist_dieses && kanal::eingerichtet_lesen(name)) {
      zeilen.push_back(geraet_staende_json(ueber_helfer(zugang, name)));
      continue;
    }
    // An error returned here ends the whole listing, unlike one stored in the row.
    KV_TRY_ASSIGN(auto zeile, direkt(zugang, tresor, name, ist_dieses));
    zeilen.push_back(geraet_staende_json(zeile));
  }
  return zeilen;
}

std::expected<void, ApiFehler> systemsicherung_stand_loeschen(framework::App& app, api::ApiSitzung& sitzung,
                                                              tresor::TresorHalter& tresor, const std::string& geraet,
                                                              const std::string& id) {
  KV_TRY(backup_konto_erlaubt(sitzung));
  KV_TRY_ASSIGN(const auto zugang, speicher_zugang(sitzung));
  // Both values come from the caller and go on into the repository address and restic's arguments.
  // As the id must be all hexadecimal digits, it cannot begin with a dash and be read as an
  // option.
  if (!systemsicherung_win::geraetename_pruefen(geraet) || !stand_id_pruefen(id))
    return std::unexpected(ApiFehler::other("Ungültige Angabe.", "Invalid input."));
  KV_TRY_ASSIGN(auto marke, aktion_beginnen("cloud"));
  const bool helfer = geraet == systemsicherung_konfig_laden(app).geraet && kanal::eingerichtet_lesen(geraet);
  fortschritt_setzen(Fortschritt{text_nach_sprache("Stand wird gelöscht …", "Deleting backup …")});
  // The result is kept rather than returned at once on failure: the progress must be cleared and
  // the action ended with this result in either case.
  auto ergebnis = helfer ? loeschen_ueber_helfer(zugang, geraet, id) : loeschen_direkt(zugang, tresor, geraet, id);
  fortschritt_setzen(std::nullopt);
  aktion_beenden(std::move(marke), ergebnis);
  return ergebnis;
}

}  // namespace kv::systemsicherung
