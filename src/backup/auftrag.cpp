/*
 * Runs a PowerShell script with administrator rights and brings back its result as JSON.
 * `powershell_erhoeht` finds the program, makes a work folder, writes input and framed script
 * there, waits for the elevated run and then judges the result file. The file, not the exit code,
 * tells whether the job succeeded. The folder is removed once a readable answer is in memory;
 * after an earlier failure it stays.
 */
#include "backup/auftrag.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "backup/punkte.hpp"
#include "platform/prozess.hpp"
#include "systemsicherung/einrichten_befehl.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/utf8.hpp"
#include "winproc/powershell.hpp"

namespace kv::backup {

namespace fs = std::filesystem;

namespace {

// A name with a slash is taken as a path and must be executable; a bare name is searched for. Both
// failures read alike, which is why the second one builds its text from ENOENT.
std::expected<std::string, ApiFehler> powershell_finden() {
  const std::string programm = winproc::powershell_programm();
  if (programm.find('/') != std::string::npos) {
    if (::access(programm.c_str(), X_OK) != 0) return std::unexpected(ApiFehler::other("PowerShell: " + std::string(std::strerror(errno))));
    return programm;
  }
  if (auto p = platform::programm_suchen(programm)) return p->string();
  return std::unexpected(ApiFehler::other("PowerShell: " + std::string(std::strerror(ENOENT))));
}

std::expected<fs::path, ApiFehler> arbeitsordner() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::error_code ec;
  const fs::path o = fs::temp_directory_path(ec) /
                     ("korvane-backup-" + std::to_string(::getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns));
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  // Creates the folder with its final rights in one step and fails if the name exists, so the job
  // never works in a folder that somebody else prepared.
  if (::mkdir(o.c_str(), 0700) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  return o;
}

}  // namespace

// The inserted script finds its input in `$a` and must leave its result in `$r`.
std::string skript_rahmen(std::string_view skript) {
  std::string s = "param([string]$ein, [string]$aus)\r\n";
  // Turns errors that PowerShell would merely print into exceptions, so the catch below gets them
  // and writes them to the result.
  s += "$ErrorActionPreference = 'Stop'\r\n";
  s += "$a = Get-Content -Raw -LiteralPath $ein | ConvertFrom-Json\r\n";
  s += "try {\r\n";
  s += skript;
  s += "\r\n} catch { $r = @{ ok = $false; fehler = $_.Exception.Message } }\r\n";
  s += "$r | ConvertTo-Json -Depth 4 -Compress | Out-File -Encoding utf8 -LiteralPath $aus\r\n";
  return s;
}

std::expected<nlohmann::json, ApiFehler> powershell_erhoeht(std::string_view skript, const nlohmann::json& eingabe) {
  // Comes first so that without PowerShell no folder is left behind.
  KV_TRY_ASSIGN(const std::string powershell, powershell_finden());
  KV_TRY_ASSIGN(const fs::path ordner, arbeitsordner());
  const fs::path ein = ordner / "ein.json", aus = ordner / "aus.json", auftrag = ordner / "auftrag.ps1";
  if (auto r = datei::atomar_schreiben(ein, eingabe.dump()); !r) return std::unexpected(ApiFehler::io(r.error()));
  // The byte order mark makes Windows PowerShell read the script as UTF-8; without it, umlauts
  // would be read in the system's code page.
  if (auto r = datei::atomar_schreiben(auftrag, "\xEF\xBB\xBF" + skript_rahmen(skript)); !r)
    return std::unexpected(ApiFehler::io(r.error()));
  // Returns early on refusal or timeout and leaves the folder alone, as a job still running needs
  // its files.
  KV_TRY(systemsicherung::erhoeht_starten(
      {powershell, "-NoProfile", "-ExecutionPolicy", "Bypass", "-File", auftrag.string(), ein.string(), aus.string()},
      std::chrono::seconds(1800),
      ApiFehler::other("Windows hat nach 30 Minuten noch nicht geantwortet. Der Auftrag läuft vielleicht noch im "
                       "Hintergrund – bitte später mit „Anzeigen“ nachsehen, bevor du es erneut versuchst.",
                       "Windows hasn't responded after 30 minutes. The task may still be running in the background – "
                       "please check later with “Show” before trying again.")));
  auto text = datei::lesen(aus);
  // A missing file and one that isn't UTF-8 get the same message.
  if (!text || !utf8::gueltig(*text))
    return std::unexpected(ApiFehler::other("Keine Antwort von Windows – wurde die Abfrage nach Administratorrechten abgebrochen?",
                                            "No response from Windows – was the prompt for administrator rights canceled?"));
  std::error_code ec;
  // With `ec` a failed removal raises nothing and does not spoil a job that has its answer.
  fs::remove_all(ordner, ec);
  // `Out-File` can put a byte order mark in front, which the JSON parser should not have to deal
  // with; the loop removes repeated ones too.
  std::string_view rest = *text;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  nlohmann::json wert;
  try {
    wert = nlohmann::json::parse(rest);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ApiFehler::other(e.what()));
  }
  // Only the boolean true counts; the string "true" compares unequal and ends as an error.
  if (wert.is_object() && wert.contains("ok") && wert["ok"] == true) return wert;
  std::string fehler = "unbekannter Fehler";
  if (wert.is_object() && wert.contains("fehler") && wert["fehler"].is_string()) fehler = wert["fehler"].get<std::string>();
  return std::unexpected(ApiFehler::other(restorepoint_fehlertext(fehler)));
}

}  // namespace kv::backup
