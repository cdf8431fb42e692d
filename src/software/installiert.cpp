/*
 * Finds out which catalogue programs are installed and whether the catalogue has a newer version.
 * installierte_programme_lesen answers from the cache or loads the catalogue, runs the scan of the
 * platform and adds portable programs that the scan didn't report. Each scan first parses the
 * tool's output into rows and then looks up a row for each catalogue program, so installed
 * software outside the catalogue never appears. The result is cached only after every step has
 * succeeded; an error leaves the cache as it was.
 */
#include "util/ergebnis.hpp"
#include "software/installiert.hpp"

#include <filesystem>

#include "basis/sprache.hpp"
#include "software/katalog_laden.hpp"
#include "software/pakete.hpp"
#include "software/version.hpp"
#include "util/ascii.hpp"
#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"
#include "winproc/powershell.hpp"

namespace kv::software {

// The list goes to ConvertTo-Json through -InputObject, not through the pipe, so that a single row
// still prints as an array, which registry_lesen demands. The [string] casts turn missing values
// into empty texts, and [int] turns a missing WindowsInstaller into 0. UTF-8 output keeps names
// with umlauts readable for the JSON parser. PSPath is carried along because aus_zeile tells the
// current user's entries from it.
const std::string_view REGISTRY_SKRIPT =
    "[Console]::OutputEncoding=[Text.Encoding]::UTF8; "
    "$l = @(Get-ItemProperty "
    "'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*',"
    "'HKLM:\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*',"
    "'HKCU:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*' -ErrorAction SilentlyContinue | "
    "Where-Object { $_.DisplayName } | ForEach-Object { [pscustomobject]@{ DisplayName=[string]$_.DisplayName; "
    "DisplayVersion=[string]$_.DisplayVersion; Publisher=[string]$_.Publisher; "
    "UninstallString=[string]$_.UninstallString; QuietUninstallString=[string]$_.QuietUninstallString; "
    "PSChildName=[string]$_.PSChildName; WindowsInstaller=[int]$_.WindowsInstaller; PSPath=[string]$_.PSPath } }); "
    "ConvertTo-Json -InputObject $l -Compress -Depth 2";

namespace {

using namespace std::chrono_literals;

std::string getrimmt(std::string_view t) { return std::string(leerraum::unicode_trimmen(t)); }
std::optional<std::string> oder_null(std::string t) { return t.empty() ? std::nullopt : std::optional(std::move(t)); }

// Decodes UTF-8 into one element per character, so that patterns and names are compared by
// characters and not by bytes.
std::u32string zeichen(std::string_view t) {
  std::u32string out;
  for (std::size_t i = 0; i < t.size();) {
    auto z = utf8::lesen(t, i);
    out.push_back(z.wert);
    i += z.laenge;
  }
  return out;
}

// Codes from the catalogue and from the registry both pass through here, so braces, outer blanks
// and case don't matter: " {AB-1} " becomes "ab-1".
std::string code_normal(std::string_view code) {
  std::string_view t = leerraum::unicode_trimmen(code);
  while (!t.empty() && (t.front() == '{' || t.front() == '}')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '{' || t.back() == '}')) t.remove_suffix(1);
  return utf8::klein(t);
}

// True for an empty pattern and for one of stars alone. zeile_finden drops these, since a bare "*"
// would match the first named row whatever the program is.
bool muster_leer(std::string_view m) { return m.find_first_not_of('*') == std::string_view::npos; }

// Product codes are tried against all rows before a name pattern is looked at, so a code match in
// the last row beats a name match in the first. Within each pass the earliest row wins. The result
// points into zeilen and is valid only as long as that vector is unchanged; null means not
// installed.
const RegistryZeile* zeile_finden(const WindowsPaket& w, const std::vector<RegistryZeile>& zeilen) {
  std::vector<std::string> codes;
  for (const auto& c : w.product_codes) codes.push_back(code_normal(c));
  if (!codes.empty())
    for (const auto& z : zeilen) {
      // A code made of braces or blanks alone becomes empty and would otherwise match a row
      // without a key.
      if (z.PSChildName.empty()) continue;
      const auto n = code_normal(z.PSChildName);
      for (const auto& c : codes)
        if (c == n) return &z;
    }
  std::vector<std::u32string> muster;
  for (const auto& m : w.display_names)
    if (!muster_leer(m)) muster.push_back(zeichen(utf8::klein(m)));
  for (const auto& z : zeilen) {
    if (z.DisplayName.empty()) continue;
    const auto name = zeichen(utf8::klein(leerraum::unicode_trimmen(z.DisplayName)));
    for (const auto& m : muster)
      if (platzhalter_passt(m, name)) return &z;
  }
  return nullptr;
}

// One sign is enough: the WindowsInstaller value, a key in braces or msiexec in the uninstall
// command. The value is raw JSON and may be null, so its type is checked before it is read.
bool ist_msi(const RegistryZeile& z) {
  const auto& w = z.WindowsInstaller;
  if ((w.is_boolean() && w.get<bool>()) || (w.is_number_integer() && w.get<std::int64_t>() == 1)) return true;
  if (z.PSChildName.starts_with('{') && z.PSChildName.ends_with('}')) return true;
  return utf8::klein(z.UninstallString).find("msiexec") != std::string::npos;
}

SoftwareStatus aus_zeile(const Programm& p, const RegistryZeile& z) {
  SoftwareStatus s;
  s.id = p.id;
  const auto installiert = getrimmt(z.DisplayVersion);
  s.version = oder_null(installiert);
  s.anzeigeName = getrimmt(z.DisplayName);
  s.schluessel = z.PSChildName;
  const auto pfad = ascii::gross(z.PSPath);
  // PowerShell writes the hive in full behind a provider prefix, so the long name is searched
  // anywhere; the short form counts only at the start.
  s.hkcu = pfad.find("HKEY_CURRENT_USER") != std::string::npos || pfad.starts_with("HKCU");
  s.msi = ist_msi(z);
  s.uninstall = oder_null(getrimmt(z.UninstallString));
  s.quietUninstall = oder_null(getrimmt(z.QuietUninstallString));
  // An update needs both versions known and the catalogue's greater. An equal or newer installed
  // version leaves update unset.
  if (!p.version.empty() && !installiert.empty() && versionen_vergleichen(p.version, installiert) > 0) s.update = p.version;
  return s;
}

std::expected<std::vector<SoftwareStatus>, ApiFehler> registry_scan(const SoftwareKatalog& k) {
  KV_TRY_ASSIGN(auto ausgabe, winproc::powershell_starten(REGISTRY_SKRIPT));
  KV_TRY_ASSIGN(auto zeilen, registry_lesen(ausgabe));
  return registry_zuordnen(k.programme, zeilen);
}

// The mended Linux scan: a missing tool is an empty list; a run that failed,
// ran out of time or printed lines that are not the list fails the scan.
std::expected<std::vector<SoftwareStatus>, ApiFehler> flatpak_scan(SoftwareZustand& z, const SoftwareKatalog& k) {
  auto lauf = flatpak_ausfuehren(z, {"list", "--app", "--columns=application,version,installation"}, 30s);
  if (!lauf) {
    if (flatpak_fehlt(lauf.error())) return std::vector<SoftwareStatus>{};
    return std::unexpected(lauf.error());
  }
  auto meldet = [](const std::string& zeile) {
    return ApiFehler::other(text_nach_sprache("Flatpak meldet: ", "Flatpak reports: ") + zeile);
  };
  if (lauf->exit_code != 0) return std::unexpected(meldet(flatpak_fehlertext(lauf->fehler_ausgabe)));
  // The views rest and zeile point into this string, so it must outlive the loop.
  const std::string text = utf8::ersetzen(lauf->ausgabe);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view zeile = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // With three columns requested, a line with text but no tab isn't a list row. It has to be
    // caught here, because flatpak_zeilen_lesen accepts an id without tabs and silently skips what
    // isn't an id, which would make a notice look like an empty list.
    if (!leerraum::unicode_trimmen(zeile).empty() && zeile.find('\t') == std::string_view::npos)
      return std::unexpected(meldet(text_nach_sprache("unlesbare Liste: ", "unreadable list: ") +
                                    std::string(utf8::kuerzen(leerraum::unicode_trimmen(zeile), 300))));
  }
  return flatpak_zuordnen(k.programme, flatpak_zeilen_lesen(text));
}

// Must run after the scan, because a program that is already in liste is left out here. The folder
// is the only evidence: its existence counts as installed, and the version shown is the
// catalogue's, so no update is ever set for these entries.
void portable_finden(const SoftwareZustand& z, const SoftwareKatalog& k, std::vector<SoftwareStatus>& liste) {
  if (!z.app) return;
  for (const auto& p : k.programme) {
    if (!p.windows || !ist_portables_zip(*p.windows)) continue;
    bool schon = false;
    for (const auto& s : liste) schon = schon || s.id == p.id;
    if (schon) continue;
    const auto ordner = portable_ordner(z.standardordner, p.id);
    // With the error code passed in, a folder that can't be examined counts as absent instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(ordner, ec)) continue;
    SoftwareStatus s;
    s.id = p.id;
    s.version = p.version;
    s.anzeigeName = p.name;
    s.schluessel = utf8::ersetzen(ordner.string());
    s.hkcu = true;
    liste.push_back(std::move(s));
  }
}

}  // namespace

std::expected<std::vector<RegistryZeile>, ApiFehler> registry_lesen(std::string_view ausgabe) {
  auto fehler = [](const std::string& grund) { return ApiFehler::other("Apps & Features: " + grund); };
  std::vector<RegistryZeile> out;
  if (leerraum::unicode_trimmen(ausgabe).empty()) return out;
  auto doc = json::parsen_strikt(ausgabe);
  if (!doc) return std::unexpected(fehler(doc.error()));
  if (!doc->is_array()) return std::unexpected(fehler(json::falscher_typ(*doc, "a sequence")));
  for (const auto& e : *doc) {
    if (!e.is_object()) return std::unexpected(fehler(json::falscher_typ(e, "struct RegistryZeile")));
    RegistryZeile z;
    // Pairs each key with the member it fills. A missing key leaves the member empty, while a
    // value that can't be read as text fails the whole list and names the key.
    for (auto [key, ziel] : {std::pair{"DisplayName", &z.DisplayName}, std::pair{"DisplayVersion", &z.DisplayVersion},
                             std::pair{"Publisher", &z.Publisher}, std::pair{"UninstallString", &z.UninstallString},
                             std::pair{"QuietUninstallString", &z.QuietUninstallString},
                             std::pair{"PSChildName", &z.PSChildName}, std::pair{"PSPath", &z.PSPath}}) {
      auto it = e.find(key);
      if (it == e.end()) continue;
      auto t = json::lesen<std::string>(*it);
      if (!t) return std::unexpected(fehler(std::string(key) + ": " + t.error()));
      *ziel = std::move(*t);
    }
    // Kept as raw JSON, so an unexpected type doesn't fail the list; ist_msi judges it later.
    if (auto it = e.find("WindowsInstaller"); it != e.end()) z.WindowsInstaller = *it;
    out.push_back(std::move(z));
  }
  return out;
}

// The result follows the order of the catalogue, with at most one entry per program.
std::vector<SoftwareStatus> registry_zuordnen(const std::vector<Programm>& programme, const std::vector<RegistryZeile>& zeilen) {
  std::vector<SoftwareStatus> out;
  for (const auto& p : programme) {
    if (!p.windows) continue;
    if (const auto* z = zeile_finden(*p.windows, zeilen)) out.push_back(aus_zeile(p, *z));
  }
  return out;
}

std::vector<SoftwareStatus> flatpak_zuordnen(const std::vector<Programm>& programme,
                                             const std::vector<FlatpakAnwendung>& anwendungen) {
  std::vector<SoftwareStatus> out;
  for (const auto& p : programme) {
    if (!p.linux) continue;
    const FlatpakAnwendung* gewaehlt = nullptr;
    for (const auto& a : anwendungen) {
      if (a.kennung != p.linux->flatpak) continue;
      // A later row replaces an earlier one unless that would put a system installation in place
      // of the user's. Of two user rows the later one is taken.
      if (gewaehlt && gewaehlt->benutzer && !a.benutzer) continue;
      gewaehlt = &a;
    }
    if (!gewaehlt) continue;
    SoftwareStatus s;
    s.id = p.id;
    s.version = oder_null(gewaehlt->version);
    s.anzeigeName = p.name;
    s.schluessel = gewaehlt->kennung;
    s.hkcu = gewaehlt->benutzer;
    if (!p.linux->version.empty() && !gewaehlt->version.empty() &&
        versionen_vergleichen(p.linux->version, gewaehlt->version) > 0)
      s.update = p.linux->version;
    out.push_back(std::move(s));
  }
  return out;
}

std::expected<std::vector<SoftwareStatus>, ApiFehler> installierte_programme_lesen(SoftwareZustand& z, bool neu) {
  // neu skips only the reading of the cache; the fresh result is still stored for later callers.
  if (!neu)
    if (auto l = z.installiert.frisch(std::chrono::seconds(60))) return *l;
  KV_TRY_ASSIGN(auto k, katalog_laden(z, false));
  std::vector<SoftwareStatus> liste;
  if (z.system == System::Windows) {
    KV_TRY_ASSIGN(liste, registry_scan(*k));
  } else {
    KV_TRY_ASSIGN(liste, flatpak_scan(z, *k));
  }
  portable_finden(z, *k, liste);
  z.installiert.setzen(std::make_shared<const std::vector<SoftwareStatus>>(liste));
  return liste;
}

}  // namespace kv::software
