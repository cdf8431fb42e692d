#include "winproc/powershell.hpp"

#include <cstdlib>

#include "platform/prozess.hpp"

namespace kv::winproc {

std::string powershell_programm() {
  const char* v = std::getenv("KORVANE_POWERSHELL");
  return v && *v ? std::string(v) : std::string("powershell");
}

std::string utf8_ersetzen(std::string_view s) {
  static constexpr std::string_view ERSATZ = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if ((b & 0xE0) == 0xC0) { n = 2; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { n = 3; min = 0x800; }
    else if ((b & 0xF8) == 0xF0 && b <= 0xF4) { n = 4; min = 0x10000; }
    bool gueltig = n > 0 && i + n <= s.size();
    char32_t cp = n ? (b & (0xFF >> (n + 1))) : 0;
    for (std::size_t k = 1; gueltig && k < n; ++k) {
      auto f = static_cast<unsigned char>(s[i + k]);
      if ((f & 0xC0) != 0x80) gueltig = false;
      cp = (cp << 6) | (f & 0x3F);
    }
    if (gueltig && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) gueltig = false;
    if (gueltig) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(ERSATZ);
      ++i;
    }
  }
  return out;
}

namespace {
std::string trimmen(std::string s) {
  const char* leer = " \t\r\n\f\v";
  auto anfang = s.find_first_not_of(leer);
  if (anfang == std::string::npos) return {};
  auto ende = s.find_last_not_of(leer);
  return s.substr(anfang, ende - anfang + 1);
}
}  // namespace

std::expected<std::string, ApiFehler> powershell_starten(std::string_view skript, const Werte& werte) {
  platform::ProzessOptionen optionen;
  optionen.umgebung = werte;
  auto r = platform::prozess_ausfuehren(
      powershell_programm(),
      {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::string(skript)}, optionen);
  if (!r) return std::unexpected(ApiFehler::other("PowerShell: " + r.error()));
  return trimmen(utf8_ersetzen(r->ausgabe));
}

}  // namespace kv::winproc
