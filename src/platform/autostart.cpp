/*
 * Switches start at login on or off by writing or deleting one desktop entry file.
 * autostart_setzen gets the location from autostart_datei, falls back to the running executable
 * when no program is given, and writes the text built by autostart_eintrag. No state is cached:
 * autostart_aktiv looks at the disk on each call, and only at whether the file exists, not at its
 * content.
 */
#include "platform/autostart.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "util/datei.hpp"

namespace kv::platform {

std::expected<std::filesystem::path, std::string> autostart_datei() {
  std::filesystem::path basis;
  // A relative XDG_CONFIG_HOME is ignored, and HOME decides instead.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    basis = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    basis = std::filesystem::path(h) / ".config";
  else
    return std::unexpected("no configuration folder (HOME is not set)");
  return basis / "autostart" / "ch.korvane.download.desktop";
}

std::string autostart_eintrag(const std::filesystem::path& programm) {
  // Exec quoting: the path in double quotes; '"', '`', '$' and '\' escaped
  // with a backslash, and '%' doubled (field codes).
  std::string exec = "\"";
  for (char c : programm.string()) {
    // Two readers unescape this value: the general string rules first, then the Exec quoting. So
    // one backslash takes four in the file, and a quote, backtick or dollar takes two before it:
    // /opt/a$b%c is written as /opt/a\\$b%%c.
    if (c == '\\') {
      exec += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') exec += "\\\\";
    if (c == '%') exec += '%';
    exec += c;
  }
  exec += "\" --minimized";
  return "[Desktop Entry]\nType=Application\nName=Korvane Download\nExec=" + exec +
         "\nIcon=ch.korvane.download\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
}

std::filesystem::path programm_aus_exe_link(const std::filesystem::path& ziel) {
  constexpr std::string_view geloescht = " (deleted)";
  std::string s = ziel.string();
  if (s.ends_with(geloescht)) s.erase(s.size() - geloescht.size());
  return s;
}

std::expected<void, std::string> autostart_setzen(bool an, std::filesystem::path programm) {
  auto datei = autostart_datei();
  if (!datei) return std::unexpected(datei.error());
  std::error_code ec;
  if (!an) {
    // A file that is already gone sets no error, so switching off twice succeeds.
    std::filesystem::remove(*datei, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  if (programm.empty()) programm = programm_aus_exe_link(std::filesystem::read_symlink("/proc/self/exe", ec));
  // Set only when read_symlink failed; with a given path ec is still clear here.
  if (ec) return std::unexpected(ec.message());
  std::filesystem::create_directories(datei->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return datei::atomar_schreiben(*datei, autostart_eintrag(programm));
}

bool autostart_aktiv() {
  auto datei = autostart_datei();
  std::error_code ec;
  return datei && std::filesystem::exists(*datei, ec);
}

}  // namespace kv::platform
