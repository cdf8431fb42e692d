#include "winproc/powershell.hpp"

#include <cstdlib>

#include "platform/prozess.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::winproc {

std::string powershell_programm() {
  const char* v = std::getenv("KORVANE_POWERSHELL");
  return v && *v ? std::string(v) : std::string("powershell");
}

std::expected<std::string, ApiFehler> powershell_starten(std::string_view skript, const Werte& werte) {
  platform::ProzessOptionen optionen;
  optionen.umgebung = werte;
  auto r = platform::prozess_ausfuehren(
      powershell_programm(),
      {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::string(skript)}, optionen);
  if (!r) return std::unexpected(ApiFehler::other("PowerShell: " + r.error()));
  return std::string(leerraum::ascii_trimmen(utf8::ersetzen(r->ausgabe)));
}

}  // namespace kv::winproc
