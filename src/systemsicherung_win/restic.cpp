/*
 * Runs restic for the helper's small jobs and turns its failures into user messages. An action
 * builds its command with restic_umgebung, runs it under a time limit through restic_ausfuehren
 * and then judges the result in two steps: an error means the run itself failed and its text is
 * passed on, while a nonzero exit code sends restic's error output through restic_fehlertext.
 * Listing treats a missing repository as an empty list; forgetting does not.
 */
#include "systemsicherung_win/restic.hpp"

#include <unistd.h>

#include <array>
#include <charconv>
#include <filesystem>

#include "basis/sprache.hpp"
#include "platform/prozess.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "util/test_umgebung.hpp"
#include "util/utf8.hpp"
#include "winproc/powershell.hpp"

namespace kv::systemsicherung_win {

namespace {

// Accepts 8 to 64 hex digits in either case, so words such as "latest" and anything starting with
// a dash are refused.
bool hex_kennung(std::string_view s) {
  if (s.size() < 8 || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

struct Regel {
  std::vector<std::string_view> woerter;
  std::string_view de, en;
};

// Rows are tried from the top and the first hit wins, so a text with both "401" and "quota"
// reports full storage. The words must be lower case, because they are searched in lower-cased
// output.
const std::array<Regel, 5>& regeln() {
  static const std::array<Regel, 5> r{{
      {{"wrong password", "no key found"},
       "Das Passwort der Sicherung passt nicht (Eintrag im Passwort-Tresor geändert?).",
       "The backup password doesn't match (entry in the password vault changed?)."},
      {{"507", "insufficient storage", "quota"},
       "Dein Speicher ist voll – für die Systemsicherung mehr Speicher buchen (🔑 → Speicher & Abo) oder alte Stände löschen.",
       "Your storage is full – book more storage for the system backup (🔑 → Storage & plan) or delete old backups."},
      {{"401", "unauthorized", "403"},
       "Anmeldung am Speicher abgelehnt – bitte ab- und wieder anmelden.",
       "Sign-in to storage refused – please sign out and in again."},
      {{"repository is already locked"},
       "Die Sicherung ist gerade von einem anderen Auftrag belegt – bitte später erneut versuchen.",
       "The backup is currently in use by another task – please try again later."},
      {{"no such host", "connection refused", "timeout", "network is unreachable"},
       "Keine Verbindung zum Speicher – Internet prüfen und später erneut versuchen.",
       "No connection to storage – check the internet and try again later."},
  }};
  return r;
}

}  // namespace

std::string restic_pfad() {
  if (auto v = test_einstellung("KORVANE_RESTIC")) return *v;
  std::error_code ec;
  const auto selbst = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto daneben = selbst.parent_path() / "korvane-restic";
    // The neighbour is used only if this process may execute it; otherwise the bare name below
    // leaves the search to PATH.
    if (::access(daneben.c_str(), X_OK) == 0) return daneben.string();
  }
  return "restic";
}

ResticBefehl restic_umgebung(const std::string& passwort, const std::string& repo, std::vector<std::string> args) {
  ResticBefehl b;
  b.programm = restic_pfad();
  b.args = std::move(args);
  // As environment entries, the password and the repository do not show up in the command's
  // argument list.
  b.umgebung = {{"RESTIC_REPOSITORY", repo},
                {"RESTIC_PASSWORD", passwort},
                {"RESTIC_CACHE_DIR", (helfer_datenordner() / "cache").string()}};
  return b;
}

std::chrono::milliseconds restic_frist(ResticLauf lauf) {
  if (auto v = test_einstellung("KORVANE_RESTIC_FRIST_MS")) {
    long long ms = 0;
    const auto [ende, fehler] = std::from_chars(v->data(), v->data() + v->size(), ms);
    // The whole text must be a positive number: "1000" counts, while "0", "-5" and "1000ms" fall
    // through to the built-in limits.
    if (fehler == std::errc() && ende == v->data() + v->size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return lauf == ResticLauf::Kurz ? std::chrono::milliseconds(std::chrono::minutes(10))
                                  : std::chrono::milliseconds(std::chrono::hours(2));
}

std::expected<platform::ProzessErgebnis, std::string> restic_ausfuehren(const ResticBefehl& b, ResticLauf lauf) {
  platform::ProzessOptionen o;
  o.umgebung = b.umgebung;
  o.frist = restic_frist(lauf);
  return platform::prozess_ausfuehren(b.programm, b.args, o);
}

bool repo_fehlt(int exit_code, std::string_view fehler_ausgabe) {
  // Exit code 1 also stands for other failures, such as a refused sign-in, so it counts only
  // together with the text about the config file.
  return exit_code == 10 || (exit_code == 1 && fehler_ausgabe.find("<config/> does not exist") != std::string_view::npos);
}

std::expected<std::string, std::string> helfer_staende(const std::string& passwort, const std::string& repo) {
  auto r = restic_ausfuehren(restic_umgebung(passwort, repo, {"snapshots", "--json", "--no-lock"}), ResticLauf::Kurz);
  if (!r) return std::unexpected(r.error());
  // Must come before the general exit check, which would report a repository that has not been
  // created yet as an error.
  if (repo_fehlt(r->exit_code, r->fehler_ausgabe)) return std::string("[]");
  if (r->exit_code != 0) return std::unexpected(restic_fehlertext(r->fehler_ausgabe));
  // Replaces bytes that are not valid UTF-8, so the caller gets well-formed text.
  return utf8::ersetzen(r->ausgabe);
}

std::expected<void, std::string> helfer_stand_loeschen(const std::string& passwort, const Auftrag& auftrag) {
  // Checked before restic starts, since the id goes into the argument list of a command that
  // deletes.
  if (!auftrag.stand || !hex_kennung(*auftrag.stand)) return std::unexpected(std::string("Ungültige Sicherungs-Kennung."));
  auto r = restic_ausfuehren(restic_umgebung(passwort, auftrag.repo, {"forget", *auftrag.stand, "--prune"}), ResticLauf::Aufraeumen);
  if (!r) return std::unexpected(r.error());
  if (r->exit_code != 0) return std::unexpected(restic_fehlertext(r->fehler_ausgabe));
  return {};
}

std::string restic_fehlertext(std::string_view fehler_ausgabe) {
  const std::string klein = utf8::klein(fehler_ausgabe);
  for (const auto& regel : regeln())
    for (auto wort : regel.woerter)
      if (klein.find(wort) != std::string::npos) return text_nach_sprache(regel.de, regel.en);
  // Only reached when no row matched: "Fatal: Fatal: Kaputt" ends as "Kaputt" behind the prefix.
  // The text for empty output stays German in both languages.
  std::string_view zeile = winproc::erste_zeile(fehler_ausgabe);
  if (zeile.empty()) zeile = "unbekannter Fehler";
  while (zeile.starts_with("Fatal: ")) zeile.remove_prefix(7);
  const std::string rest(zeile);
  return text_nach_sprache("Systemsicherung: " + rest, "System backup: " + rest);
}

}  // namespace kv::systemsicherung_win
