/*
 * Builds device names in two ways. A suggestion is repaired until it fits, by lower-casing and
 * dropping characters, while a typed name is only trimmed and then accepted or refused.
 */
#include "systemsicherung/geraet.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "systemsicherung_win/datensaetze.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::systemsicherung {

namespace {

bool namenszeichen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

std::string roher_name() {
  // A variable that is set but empty still wins, and the suggestion then becomes "computer".
  for (const char* var : {"COMPUTERNAME", "HOSTNAME"})
    if (const char* w = std::getenv(var)) return w;
  std::ifstream datei("/etc/hostname");
  if (!datei) return {};
  std::ostringstream s;
  s << datei.rdbuf();
  return s.str();
}

}  // namespace

std::string geraet_vorschlag_aus(std::string_view roh) {
  const std::string klein = utf8::klein(leerraum::unicode_trimmen(roh));
  std::string aus;
  for (char c : klein) {
    // Only kept characters count towards the 40, since dropped ones never reach aus.
    if (aus.size() == 40) break;
    if (namenszeichen(c)) aus.push_back(c);
  }
  // Tested after filtering, because dropping characters can bring a dot to the front: "Ä.pc"
  // becomes ".pc".
  if (aus.empty() || aus.front() == '.') return "computer";
  return aus;
}

std::string geraet_vorschlag() { return geraet_vorschlag_aus(roher_name()); }

std::expected<std::string, ApiFehler> geraet_annehmen(std::string_view eingabe) {
  std::string name(leerraum::unicode_trimmen(eingabe));
  if (!systemsicherung_win::geraetename_pruefen(name))
    return std::unexpected(ApiFehler::other("Ungültiger Gerätename (nur a–z, 0–9, „-“, „_“, „.“).",
                                            "Invalid device name (only a–z, 0–9, “-”, “_”, “.”)."));
  return name;
}

std::string kennung_bereinigen(std::string_view text) {
  std::string aus;
  // Goes byte by byte, so a multi-byte letter disappears whole.
  for (char c : utf8::klein(text))
    if (namenszeichen(c)) aus.push_back(c);
  return aus;
}

}  // namespace kv::systemsicherung
