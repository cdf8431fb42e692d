#pragma once
// Fixtures of the software tests: a small catalogue with Windows and Linux
// packages whose files the fake service serves under /client/.
#include <string>

#include <nlohmann/json.hpp>

namespace kvtest {

// Four programs: gimp (Flatpak only), keepass (MSI, checked), 7zip (not
// checked today) and portabel (a portable ZIP); the file addresses lie below
// the fake's /client/.
inline std::string software_katalog(const std::string& basis, const std::string& keepass_sha = std::string(64, 'a'),
                                    const std::string& zip_sha = std::string(64, 'b')) {
  nlohmann::ordered_json k = {
      {"format", 1},
      {"erstellt", "2026-12-01T08:00:00Z"},
      {"unbekannt", true},
      {"kategorien", {{{"id", "grafik", }, {"name", "Grafik"}, {"icon", "🎨"}}, {{"id", "werkzeuge"}, {"name", "Werkzeuge"}}}},
      {"programme",
       {{{"id", "gimp"}, {"name", "GIMP"}, {"kategorie", "grafik"}, {"version", "2.10.38"}, {"geprueft", true},
         {"linux", {{"flatpak", "org.gimp.GIMP"}, {"version", "2.10.38"}, {"groesse", 300000000}}}},
        {{"id", "keepass"}, {"name", "KeePass"}, {"kategorie", "werkzeuge"}, {"version", "2.57"}, {"geprueft", true},
         {"windows", {{"datei", "keepass.msi"}, {"url", basis + "/client/keepass.msi"}, {"sha256", keepass_sha},
                      {"groesse", 5}, {"art", "msi"}, {"installierbar", true}, {"product_codes", {"{ABC-1}"}}}},
         {"linux", {{"flatpak", "org.keepassxc.KeePassXC"}, {"version", "2.7.9"}}}},
        {{"id", "7zip"}, {"name", "7-Zip"}, {"kategorie", "werkzeuge"}, {"version", "24.08"}, {"geprueft", false},
         {"windows", {{"datei", "7z.exe"}, {"url", basis + "/client/7z.exe"}, {"sha256", std::string(64, 'c')}, {"art", "nullsoft"}}}},
        {{"id", "portabel"}, {"name", "Portabel"}, {"kategorie", "werkzeuge"}, {"version", "1.0"}, {"geprueft", true},
         {"windows", {{"datei", "portabel.ZIP"}, {"url", basis + "/client/portabel.ZIP"}, {"sha256", zip_sha}, {"art", "portable"}}}}}},
  };
  return k.dump();
}

// The scripted tool. Per subcommand <c> the files in its folder say:
// code_<c> the exit code, fehler_<c> the error output, haengt_<c> hang (the
// pid of the sleeping helper goes to pid_<c>). "list" prints the file liste;
// a successful install appends "<id>\t<version>\tuser" to it.
inline constexpr const char* FLATPAK_SKRIPT = R"(#!/bin/sh
d=$(dirname "$0")
printf '%s|%s\n' "$LC_ALL" "$*" >> "$d/aufrufe"
c=$1
[ "$c" = "--version" ] && c=version
if [ -e "$d/haengt_$c" ]; then sleep 1000 & echo $! > "$d/pid_$c"; wait; fi
[ -e "$d/fehler_$c" ] && cat "$d/fehler_$c" >&2
code=0; [ -e "$d/code_$c" ] && code=$(cat "$d/code_$c")
[ "$code" != 0 ] && exit "$code"
case "$c" in
  version) echo "Flatpak 1.14.10" ;;
  remotes) cat "$d/remotes" 2>/dev/null ;;
  list) cat "$d/liste" 2>/dev/null ;;
  install) eval "id=\${$#}"; printf '%s\t9.9\tuser\n' "$id" >> "$d/liste" ;;
  uninstall) : > "$d/liste" ;;
esac
exit 0
)";

}  // namespace kvtest
