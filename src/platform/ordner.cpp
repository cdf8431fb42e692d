/*
 * Looks up a known folder as a path, without checking that it exists: the entry in user-dirs.dirs
 * wins, otherwise a fixed English name below HOME is used.
 */
#include "platform/ordner.hpp"

#include <cstdlib>
#include <fstream>

namespace kv::platform {

namespace {

// An unset variable and an empty one both come back as an empty string.
std::string umgebung(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Reads one entry of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::string aus_user_dirs(const std::string& schluessel, const std::string& home) {
  std::string konfig = umgebung("XDG_CONFIG_HOME");
  if (konfig.empty()) konfig = home + "/.config";
  std::ifstream datei(konfig + "/user-dirs.dirs");
  std::string zeile;
  while (std::getline(datei, zeile)) {
    // The "=" belongs to the comparison, so a longer key with the same beginning does not match.
    if (!zeile.starts_with(schluessel + "=")) continue;
    std::string wert = zeile.substr(schluessel.size() + 1);
    if (wert.size() >= 2 && wert.front() == '"' && wert.back() == '"') wert = wert.substr(1, wert.size() - 2);
    // With home "/home/a" the entry "$HOME/Musik" becomes "/home/a/Musik".
    if (wert.starts_with("$HOME")) wert = home + wert.substr(5);
    // A relative entry ends the search, and the caller falls back to the default name.
    if (!wert.starts_with("/")) return {};
    return wert;
  }
  return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> bekannter_ordner(Bekannt welcher) {
  std::string home = umgebung("HOME");
  if (home.empty()) return std::unexpected(std::string("HOME is not set"));
  const char* schluessel = "XDG_DOWNLOAD_DIR";
  const char* vorgabe = "Downloads";
  if (welcher == Bekannt::Desktop) {
    schluessel = "XDG_DESKTOP_DIR";
    vorgabe = "Desktop";
  } else if (welcher == Bekannt::Dokumente) {
    schluessel = "XDG_DOCUMENTS_DIR";
    vorgabe = "Documents";
  }
  std::string pfad = aus_user_dirs(schluessel, home);
  if (pfad.empty()) pfad = home + "/" + vorgabe;
  return std::filesystem::path(pfad);
}

}  // namespace kv::platform
