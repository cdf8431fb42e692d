/*
 * Starts the interpreter as a child process and turns its raw output into trimmed UTF-8 text. Both
 * public runners share one helper that builds the argument vector and hands the values over as
 * environment. They part ways afterwards: one returns the output whatever the exit code, the other
 * uses that code to choose between the output and the first error line.
 */
#include "winproc/powershell.hpp"

#include <cstdlib>

#include "platform/prozess.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::winproc {

std::string powershell_programm() {
  // Read anew on each call; a variable that is set but empty counts as unset.
  const char* v = std::getenv("KORVANE_POWERSHELL");
  return v && *v ? std::string(v) : std::string("powershell");
}

namespace {

std::expected<platform::ProzessErgebnis, std::string> interpreter_ausfuehren(std::string skript, const Werte& werte) {
  platform::ProzessOptionen optionen;
  optionen.umgebung = werte;
  auto r = platform::prozess_ausfuehren(
      powershell_programm(), {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::move(skript)},
      optionen);
  if (!r) return std::unexpected("PowerShell: " + r.error());
  return r;
}

}  // namespace

std::expected<std::string, ApiFehler> powershell_starten(std::string_view skript, const Werte& werte) {
  auto r = interpreter_ausfuehren(std::string(skript), werte);
  if (!r) return std::unexpected(ApiFehler::other(r.error()));
  return std::string(leerraum::ascii_trimmen(utf8::ersetzen(r->ausgabe)));
}

std::string_view erste_zeile(std::string_view text) {
  while (!text.empty()) {
    const auto ende = text.find('\n');
    std::string_view zeile = text.substr(0, ende);
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    zeile = leerraum::ascii_trimmen(zeile);
    if (!zeile.empty()) return zeile;
    // Needed before the step below: npos + 1 wraps to 0, so a blank last line would loop forever.
    if (ende == std::string_view::npos) break;
    text.remove_prefix(ende + 1);
  }
  return {};
}

std::expected<std::string, std::string> powershell_ausfuehren(std::string_view skript, const Werte& werte) {
  auto r = interpreter_ausfuehren("[Console]::OutputEncoding=[Text.Encoding]::UTF8; " + std::string(skript), werte);
  if (!r) return std::unexpected(r.error());
  if (r->exit_code == 0) return std::string(leerraum::ascii_trimmen(utf8::ersetzen(r->ausgabe)));
  // Must stay a named string, because zeile is a view into it.
  const std::string fehler = utf8::ersetzen(r->fehler_ausgabe);
  const std::string_view zeile = erste_zeile(fehler);
  if (zeile.empty()) return std::unexpected(std::string("PowerShell-Fehler"));
  return std::unexpected(std::string(utf8::kuerzen(zeile, 300)));
}

}  // namespace kv::winproc
