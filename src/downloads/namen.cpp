/*
 * Derives local file names from server paths by working on bytes, without touching the disk.
 */
#include "downloads/namen.hpp"

#include "util/utf8.hpp"

#include <array>
#include <cstdint>
#include <cctype>

namespace kv::downloads {

std::string letzter_pfadteil(std::string_view pfad) {
  while (!pfad.empty() && pfad.back() == '/') pfad.remove_suffix(1);
  auto pos = pfad.rfind('/');
  return std::string(pos == std::string_view::npos ? pfad : pfad.substr(pos + 1));
}

bool gueltiges_utf8(std::string_view s) { return utf8::gueltig(s); }

namespace {

// Matches regardless of case by raising only the first argument, so the names compared against
// must be in capitals. COM and LPT count with one digit from 1 to 9; "COM0" is an ordinary name.
bool ist_geraetename(std::string_view teil) {
  static constexpr std::array<std::string_view, 4> FEST = {"CON", "PRN", "AUX", "NUL"};
  auto gleich = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
  };
  for (auto f : FEST)
    if (gleich(teil, f)) return true;
  if (teil.size() == 4 && teil[3] >= '1' && teil[3] <= '9')
    return gleich(teil.substr(0, 3), "COM") || gleich(teil.substr(0, 3), "LPT");
  return false;
}

}  // namespace

// Cleaning a cleaned name must change nothing, since job_pfade_pruefen accepts only names this
// function leaves alone.
std::string dateiname_bereinigen(std::string_view name) {
  std::string s;
  s.reserve(name.size());
  for (char c : name) {
    const bool reserviert = std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos;
    // The cast keeps bytes from 0x80 up, and with them UTF-8 letters, from looking like negative
    // control characters.
    s += (reserviert || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  }
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  if (s.empty()) return "_";
  // Without a dot, find gives npos and the whole name is tested. "aux.tar.gz" yields "aux" and
  // becomes "_aux.tar.gz".
  auto vor_punkt = std::string_view(s).substr(0, s.find('.'));
  if (!vor_punkt.empty() && ist_geraetename(vor_punkt)) s.insert(0, "_");
  return s;
}

std::filesystem::path nummerierter_pfad(const std::filesystem::path& pfad, unsigned n) {
  const std::string name = pfad.filename().string();
  auto punkt = name.rfind('.');
  std::string stamm = name, endung;
  // A dot in first place starts a hidden name, not an extension: ".profil" becomes ".profil (1)".
  if (punkt != std::string::npos && punkt != 0) {
    stamm = name.substr(0, punkt);
    endung = name.substr(punkt);
  }
  return pfad.parent_path() / (stamm + " (" + std::to_string(n) + ")" + endung);
}

}  // namespace kv::downloads
