/*
 * Runs the Flatpak command line tool to install, update, remove and query programs.
 * flatpak_ausfuehren is the one place that starts it; the functions around it build arguments and
 * turn output into records or messages. For an operation, flatpak_aktion calls aktion_ausfuehren,
 * which checks the package, scans what is installed, chooses the arguments and runs them, and then
 * stores the outcome as the program's action. The steps in between update the same action, so the
 * page can follow along.
 */
#include "util/ergebnis.hpp"
#include "software/flatpak.hpp"

#include "basis/sprache.hpp"
#include "software/aktionen.hpp"
#include "software/installiert.hpp"
#include "software/katalog_laden.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::software {

namespace {

using namespace std::chrono_literals;

bool teil_gueltig(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

std::string_view fp_trimmen(std::string_view t) { return leerraum::unicode_trimmen(t); }

}  // namespace

namespace {
constexpr std::string_view FEHLT_DE =
    "Flatpak ist auf diesem Rechner nicht installiert. Einmalig im Terminal: „sudo apt install flatpak“ "
    "(Ubuntu/Debian/Mint) bzw. „sudo dnf install flatpak“ (Fedora) – danach Korvane neu starten. Anleitung: 📖 "
    "Guides → Software.";
constexpr std::string_view FEHLT_EN =
    "Flatpak is not installed on this computer. Once in a terminal: “sudo apt install flatpak” "
    "(Ubuntu/Debian/Mint) or “sudo dnf install flatpak” (Fedora) – then restart Korvane. Instructions: 📖 Guides → "
    "Software.";
}  // namespace

std::string flatpak_fehlt_text() { return text_nach_sprache(FEHLT_DE, FEHLT_EN); }

// Compares with both languages, because the error keeps the text it was made with even if the
// language is switched afterwards.
bool flatpak_fehlt(const ApiFehler& f) {
  return f.art == ApiFehler::Art::Other && (f.text == FEHLT_DE || f.text == FEHLT_EN);
}

std::expected<Kindlauf, ApiFehler> flatpak_ausfuehren(const SoftwareZustand& z, const std::vector<std::string>& argumente,
                                                     std::chrono::milliseconds grenze) {
  // The setting can only shorten a limit: with 5 s set, a 120 s call gets 5 s, while a setting of
  // one hour leaves it at 120 s.
  if (z.einstellungen.flatpak_grenze) grenze = std::min(grenze, *z.einstellungen.flatpak_grenze);
  KindOptionen o;
  // Keeps the tool's messages and columns untranslated, whatever the user's locale is.
  o.umgebung = {{"LC_ALL", "C"}};
  auto r = mit_frist_ausfuehren(z.einstellungen.flatpak, argumente, grenze, o);
  // A non-zero exit status is still a result here, so callers have to look at exit_code
  // themselves.
  if (r) return std::move(*r);
  switch (r.error().art) {
    case KindProblem::Art::Zeit:
      return std::unexpected(ApiFehler::other("Flatpak hat nach 20 Minuten nicht geantwortet – abgebrochen.",
                                              "Flatpak didn't respond after 20 minutes – canceled."));
    case KindProblem::Art::Fehlt:
      return std::unexpected(ApiFehler::other(flatpak_fehlt_text()));
    case KindProblem::Art::Start:
      break;
  }
  return std::unexpected(
      ApiFehler::other(text_nach_sprache("Flatpak liess sich nicht starten: ", "Flatpak couldn't be started: ") + r.error().text));
}

bool flatpak_kennung_gueltig(std::string_view kennung) {
  // A leading dash is refused because the id is passed as an argument, where it would read as an
  // option.
  if (kennung.size() >= 256 || kennung.starts_with('-')) return false;
  int teile = 0;
  for (std::size_t start = 0;;) {
    const auto punkt = kennung.find('.', start);
    // Cuts at each dot: "org.a.B" gives three parts and passes, "org.a" has only two, and "org..B"
    // or "org.a." fails on an empty part.
    if (!teil_gueltig(kennung.substr(start, punkt == std::string_view::npos ? std::string_view::npos : punkt - start)))
      return false;
    ++teile;
    if (punkt == std::string_view::npos) break;
    start = punkt + 1;
  }
  return teile >= 3;
}

// Columns are separated by tabs: "org.a.B", "1.2" and "user" give that id, version 1.2 and
// benutzer true. Missing columns stay empty, so benutzer is then false.
std::vector<FlatpakAnwendung> flatpak_zeilen_lesen(std::string_view ausgabe) {
  // The views below point into this string, so it has to live until the loop ends; the entries
  // take their own copies.
  const std::string text = utf8::ersetzen(ausgabe);
  std::vector<FlatpakAnwendung> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view zeile = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    std::string_view teile[3];
    for (int i = 0; i < 3; ++i) {
      const auto tab = zeile.find('\t');
      teile[i] = zeile.substr(0, tab);
      zeile = tab == std::string_view::npos ? std::string_view() : zeile.substr(tab + 1);
      if (tab == std::string_view::npos) break;
    }
    FlatpakAnwendung a{std::string(fp_trimmen(teile[0])), std::string(fp_trimmen(teile[1])), fp_trimmen(teile[2]) == "user"};
    if (flatpak_kennung_gueltig(a.kennung)) out.push_back(std::move(a));
  }
  return out;
}

// Update and removal must name the scope in which the program is installed. Any other art means
// install, which is for the user and ignores system.
std::vector<std::string> flatpak_argumente(std::string_view art, const std::string& kennung, bool system) {
  const std::string scope = system ? "--system" : "--user";
  if (art == "aktualisieren") return {"update", scope, "-y", "--noninteractive", kennung};
  if (art == "deinstallieren") return {"uninstall", scope, "-y", "--noninteractive", kennung};
  return {"install", "--user", "-y", "--noninteractive", "flathub", kennung};
}

// Later lines overwrite earlier ones: "Looking for matches", "error: no space" and a blank line
// give "error: no space".
std::string flatpak_fehlertext(std::string_view fehlerausgabe) {
  const std::string text = utf8::ersetzen(fehlerausgabe);
  std::string_view letzte;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view zeile = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (zeile.ends_with('\r')) zeile.remove_suffix(1);
    zeile = fp_trimmen(zeile);
    if (!zeile.empty()) letzte = zeile;
  }
  if (letzte.empty()) return "unbekannter Fehler";
  return std::string(utf8::kuerzen(letzte, 300));
}

// Called before the task starts, to refuse at once, and again inside aktion_ausfuehren, which
// takes the package from the result.
std::expected<LinuxPaket, ApiFehler> linux_paket_pruefen(SoftwareZustand& z, const std::string& id) {
  KV_TRY_ASSIGN(auto p, programm_finden(z, id));
  if (!p.linux)
    return std::unexpected(ApiFehler::other("Für dieses Programm gibt es kein Linux-Paket.",
                                            "There is no Linux package for this program."));
  if (!flatpak_kennung_gueltig(p.linux->flatpak))
    return std::unexpected(ApiFehler::other("Ungültige Flatpak-Kennung im Katalog.", "Invalid Flatpak ID in the catalogue."));
  return std::move(*p.linux);
}

namespace {

// Returns the closing message for the page, or the error; flatpak_aktion stores either one.
std::expected<std::string, ApiFehler> aktion_ausfuehren(SoftwareZustand& z, const std::string& id, const std::string& art) {
  KV_TRY_ASSIGN(auto paket, linux_paket_pruefen(z, id));
  // A scan that failed says nothing about this program: the action ends with
  // its text instead of taking the program for not installed.
  KV_TRY_ASSIGN(auto liste, installierte_programme_lesen(z, true));
  std::optional<SoftwareStatus> eintrag;
  for (auto& s : liste)
    if (s.id == id) {
      eintrag = s;
      break;
    }
  std::vector<std::string> argumente;
  if (art == "deinstallieren") {
    if (!eintrag) return std::unexpected(ApiFehler::other("Nicht installiert."));
    aktion_setzen(z, id, art, "laeuft", "Deinstalliert …");
    // hkcu marks an entry installed for the user alone, so its opposite selects the system scope.
    argumente = flatpak_argumente("deinstallieren", paket.flatpak, !eintrag->hkcu);
  } else {
    aktion_setzen(z, id, art, "laeuft",
                  text_nach_sprache("Lädt von Flathub und installiert … (beim ersten Programm kommt die "
                                    "Laufzeitumgebung dazu – das dauert ein paar Minuten)",
                                    "Downloading from Flathub and installing … (the first program also brings the "
                                    "runtime – that takes a few minutes)"));
    // The user's own "flathub" source must exist before an install can name it. With
    // --if-not-exists, repeating this does no harm, so it isn't checked beforehand.
    KV_TRY_ASSIGN(auto einrichten,
                  flatpak_ausfuehren(z, {"remote-add", "--user", "--if-not-exists", "flathub", z.einstellungen.flathub}, 120s));
    if (einrichten.exit_code != 0)
      return std::unexpected(ApiFehler::other(text_nach_sprache("Flathub liess sich nicht einrichten: ",
                                                                "Flathub couldn't be set up: ") +
                                              flatpak_fehlertext(einrichten.fehler_ausgabe)));
    // What is installed decides, not art: a program already present is updated in its own scope
    // even for "installieren", and a missing one is installed for the user even for
    // "aktualisieren".
    argumente = eintrag ? flatpak_argumente("aktualisieren", paket.flatpak, !eintrag->hkcu)
                        : flatpak_argumente("installieren", paket.flatpak, false);
  }
  // 1200 s are 20 minutes, far more than the queries get, because this run includes the download.
  KV_TRY_ASSIGN(auto lauf, flatpak_ausfuehren(z, argumente, 1200s));
  if (lauf.exit_code != 0)
    return std::unexpected(ApiFehler::other(text_nach_sprache("Flatpak meldet: ", "Flatpak reports: ") +
                                            flatpak_fehlertext(lauf.fehler_ausgabe)));
  if (art == "aktualisieren") return text_nach_sprache("Aktualisiert.", "Updated.");
  if (art == "deinstallieren") return text_nach_sprache("Deinstalliert.", "Uninstalled.");
  return text_nach_sprache("Installiert – im Startmenü bzw. in der Programmübersicht zu finden.",
                           "Installed – find it in the start menu or the application overview.");
}

}  // namespace

// Whichever way the run ends, the action leaves "laeuft" here, so a later start isn't refused.
std::expected<void, ApiFehler> flatpak_aktion(SoftwareZustand& z, const std::string& id, const std::string& art) {
  auto r = aktion_ausfuehren(z, id, art);
  if (!r) {
    aktion_setzen(z, id, art, "fehler", api_fehler_text(r.error()));
    return std::unexpected(r.error());
  }
  aktion_setzen(z, id, art, "fertig", *r);
  return {};
}

FlatpakStatus flatpak_status_lesen(const SoftwareZustand& z) {
  auto v = flatpak_ausfuehren(z, {"--version"}, 10s);
  // A missing tool, a timeout and a failing exit status all give the default: not present, no
  // version, no Flathub.
  if (!v || v->exit_code != 0) return {};
  FlatpakStatus s;
  s.vorhanden = true;
  s.version = std::string(fp_trimmen(utf8::ersetzen(v->ausgabe)));
  // If this second query can't be run, the tool still counts as present and only flathub stays
  // false.
  if (auto r = flatpak_ausfuehren(z, {"remotes", "--columns=name"}, 10s)) {
    std::string_view rest = r->ausgabe;
    while (!rest.empty() && !s.flathub) {
      const auto nl = rest.find('\n');
      // The whole trimmed line must match, so a source named "flathub-beta" doesn't count. The
      // loop ends at the first match.
      s.flathub = fp_trimmen(rest.substr(0, nl)) == "flathub";
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
  }
  return s;
}

}  // namespace kv::software
