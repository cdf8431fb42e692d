/*
 * Runs the Windows restore-point jobs by handing fixed PowerShell scripts to powershell_erhoeht
 * and passing the outcome on. A command first clears its gate (the account right, or the typed
 * word for a restore), then takes a marker from aktion_beginnen, runs its script and hands the
 * marker to aktion_beenden with the outcome. Caller input travels as JSON arguments and is not
 * spliced into script text. Create, restore and set up also write to the account's protocol;
 * listing does not.
 */
#include "backup/befehle.hpp"

#include "backup/auftrag.hpp"
#include "backup/protokoll.hpp"
#include "backup/punkte.hpp"
#include "systemsicherung/aktion.hpp"
#include "systemsicherung/konto_recht.hpp"
#include "util/ergebnis.hpp"

namespace kv::backup {

namespace {

using systemsicherung::aktion_beenden;
using systemsicherung::aktion_beginnen;

constexpr std::string_view WERKZEUG = "windows-wiederherstellung";

// The @( ) keeps punkte a list even for no point or one. CreationTime is rewritten as
// yyyy-MM-ddTHH:mm:ss, a form whose text order is also its time order; punkte_umwandeln sorts on
// that.
constexpr std::string_view LISTE =
    "$p = @(Get-ComputerRestorePoint | ForEach-Object { @{ id = [int]$_.SequenceNumber; beschreibung = "
    "[string]$_.Description; zeit = ([Management.ManagementDateTimeConverter]::ToDateTime($_.CreationTime))."
    "ToString('yyyy-MM-ddTHH:mm:ss') } })\r\n"
    "$r = @{ ok = $true; punkte = $p }";
// With a frequency of 0 Windows does not skip a new point because another was made shortly before,
// so the value has to be written ahead of Checkpoint-Computer.
constexpr std::string_view ERSTELLEN =
    "New-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore' -Name "
    "SystemRestorePointCreationFrequency -Value 0 -PropertyType DWord -Force | Out-Null\r\n"
    "Checkpoint-Computer -Description $a.beschreibung -RestorePointType MODIFY_SETTINGS\r\n"
    "$r = @{ ok = $true }";
constexpr std::string_view ZURUECK = "Restore-Computer -RestorePoint ([int]$a.id) -Confirm:$false\r\n$r = @{ ok = $true }";
constexpr std::string_view EINRICHTEN =
    "Enable-ComputerRestore -Drive \"$env:SystemDrive\\\"\r\n"
    "& vssadmin.exe Resize ShadowStorage /For=$env:SystemDrive /On=$env:SystemDrive /MaxSize=10% | Out-Null\r\n"
    "$r = @{ ok = $true }";

std::expected<void, ApiFehler> ohne_wert(const std::expected<nlohmann::json, ApiFehler>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

std::expected<nlohmann::ordered_json, ApiFehler> backup_liste(api::ApiSitzung& sitzung) {
  KV_TRY(systemsicherung::backup_konto_erlaubt(sitzung));
  KV_TRY_ASSIGN(auto marke, aktion_beginnen("liste"));
  auto r = powershell_erhoeht(LISTE, nlohmann::json::object());
  // The marker is handed over before r is examined, so a failed listing also ends with its
  // outcome.
  aktion_beenden(std::move(marke), ohne_wert(r));
  if (!r) return std::unexpected(r.error());
  return punkte_json(punkte_umwandeln(*r));
}

std::expected<void, ApiFehler> backup_erstellen(api::ApiSitzung& sitzung, const std::string& beschreibung) {
  KV_TRY(systemsicherung::backup_konto_erlaubt(sitzung));
  KV_TRY_ASSIGN(auto marke, aktion_beginnen("erstellen"));
  const std::string text = punkt_beschreibung(beschreibung);
  const auto r = ohne_wert(powershell_erhoeht(ERSTELLEN, {{"beschreibung", text}}));
  aktion_beenden(std::move(marke), r);
  // By now the point exists or has failed, so a protocol entry that cannot be sent does not change
  // what is returned.
  if (r)
    (void)backup_protokoll_senden(sitzung, "erstellt", WERKZEUG, text);
  else
    (void)backup_protokoll_senden(sitzung, "fehler", WERKZEUG, "erstellen: " + api_fehler_text(r.error()));
  return r;
}

std::expected<void, ApiFehler> backup_wiederherstellen(api::ApiSitzung& sitzung, const std::string& id,
                                                       const std::string& bestaetigung) {
  KV_TRY(bestaetigung_pruefen(bestaetigung));
  KV_TRY_ASSIGN(auto marke, aktion_beginnen("zurueck"));
  // Unsent, the restore does not happen; the action ends without an outcome.
  KV_TRY(backup_protokoll_senden(sitzung, "wiederherstellen", WERKZEUG, id));
  // The id is parsed after the entry is sent, so "1e3" runs no script but still leads to two
  // sends, the announcement and the failure.
  std::expected<void, ApiFehler> r;
  if (auto nummer = punkt_nummer_lesen(id))
    r = ohne_wert(powershell_erhoeht(ZURUECK, {{"id", *nummer}}));
  else
    r = std::unexpected(nummer.error());
  aktion_beenden(std::move(marke), r);
  // Success adds no second entry: Restore-Computer restarts the machine, and the entry sent before
  // the job already names the point.
  if (!r)
    (void)backup_protokoll_senden(sitzung, "fehler", WERKZEUG, "zurückspielen " + id + ": " + api_fehler_text(r.error()));
  return r;
}

std::expected<void, ApiFehler> backup_einrichten(api::ApiSitzung& sitzung) {
  KV_TRY(systemsicherung::backup_konto_erlaubt(sitzung));
  KV_TRY_ASSIGN(auto marke, aktion_beginnen("einrichten"));
  const auto r = ohne_wert(powershell_erhoeht(EINRICHTEN, nlohmann::json::object()));
  aktion_beenden(std::move(marke), r);
  if (r)
    (void)backup_protokoll_senden(sitzung, "eingerichtet", WERKZEUG, "");
  else
    (void)backup_protokoll_senden(sitzung, "fehler", WERKZEUG, "einrichten: " + api_fehler_text(r.error()));
  return r;
}

}  // namespace kv::backup
