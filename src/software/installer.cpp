/*
 * Builds the command line for installing or removing a program, runs it through the launcher and
 * turns the result into success or a message. installer_schalter and deinstallation_aufruf decide
 * on elevation and visibility while they build the call; installer_ausfuehren passes it to
 * installer_starten on the blocking pool and has exit_code_deuten judge the number. A start that
 * fails is an error of installer_starten, while an installer that fails still yields a code.
 */
#include "util/ergebnis.hpp"
#include "software/installer.hpp"

#include "basis/sprache.hpp"
#include "runtime/laufzeit.hpp"
#include "software/kindlauf.hpp"
#include "util/ascii.hpp"
#include "util/leerraum.hpp"

namespace kv::software {

namespace {

std::string schalter_nach_art(std::string_view art) {
  if (art == "inno") return "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART";
  if (art == "burn") return "/quiet /norestart";
  if (art == "nullsoft") return "/S";
  return "";
}

// The launcher's reports: whether the program started, and its exit code.
struct Bericht {
  bool gestartet = false;
  std::optional<std::uint32_t> code;
};

Bericht bericht_lesen(std::string_view ausgabe) {
  Bericht b;
  while (!ausgabe.empty()) {
    const auto nl = ausgabe.find('\n');
    const auto zeile = leerraum::ascii_trimmen(ausgabe.substr(0, nl));
    // The last line may lack a line break. Without this check npos + 1 would wrap to 0 and the
    // same text would be read again without end.
    ausgabe = nl == std::string_view::npos ? std::string_view() : ausgabe.substr(nl + 1);
    if (zeile == "gestartet") b.gestartet = true;
    if (zeile.starts_with("code ")) {
      std::uint64_t n = 0;
      // Fifteen characters are the five of "code " plus at most ten digits, enough for 4294967295
      // and far below the 64-bit limit. Longer lines still pass through the loop, but ok is
      // already false, so their sum isn't used.
      bool ok = zeile.size() > 5 && zeile.size() <= 15;
      for (char c : zeile.substr(5)) {
        ok = ok && c >= '0' && c <= '9';
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (ok && n <= 0xFFFFFFFFu) b.code = static_cast<std::uint32_t>(n);
    }
  }
  return b;
}

}  // namespace

InstallerAufruf installer_schalter(const std::filesystem::path& paket, const WindowsPaket& w, bool update) {
  if (w.art == "msi" || w.art == "wix") {
    std::string p = "/i \"" + paket.string() + "\" /qn /norestart";
    if (update) p += " REINSTALL=ALL REINSTALLMODE=vomus";
    return {"msiexec.exe", p, true, false};
  }
  // The catalogue's own switches win over those of the kind. A scope other than "user", an empty
  // one included, asks for elevation.
  std::string schalter(leerraum::unicode_trimmen(w.silent));
  if (schalter.empty()) schalter = schalter_nach_art(w.art);
  if (!schalter.empty()) return {paket, schalter, w.scope != "user", false};
  // With no silent switches known, the installer must show its window so that the user can answer
  // its questions.
  return {paket, "", false, true};
}

std::expected<std::uint32_t, ApiFehler> installer_starten(const SoftwareZustand& z, const InstallerAufruf& a) {
  auto abgelehnt = [&] {
    return a.erhoeht ? ApiFehler::other("Keine Administratorrechte – die Windows-Abfrage wurde abgelehnt.",
                                        "No administrator rights – the Windows prompt was declined.")
                     : ApiFehler::other("Programm konnte nicht gestartet werden.", "Program couldn't be started.");
  };
  if (z.einstellungen.starter.empty()) return std::unexpected(abgelehnt());
  KindOptionen o;
  o.nur_kind_beenden = true;
  auto lauf = mit_frist_ausfuehren(z.einstellungen.starter,
                                   {a.erhoeht ? "runas" : "open", a.programm.string(), a.parameter, a.sichtbar ? "1" : "0"},
                                   z.einstellungen.installer_grenze, o);
  if (!lauf) {
    // Only running out of time has its own text, since the program may be running by then; other
    // launch problems are reported like a refusal.
    if (lauf.error().art == KindProblem::Art::Zeit)
      return std::unexpected(ApiFehler::other("Warten beendet – das Programm läuft möglicherweise noch."));
    return std::unexpected(abgelehnt());
  }
  const auto b = bericht_lesen(lauf->ausgabe);
  if (!b.gestartet) return std::unexpected(abgelehnt());
  // A start without a readable code line counts as code 1, which exit_code_deuten reports as a
  // failure.
  return b.code.value_or(1);
}

std::expected<void, ApiFehler> exit_code_deuten(std::uint32_t code) {
  if (code == 0 || code == 3010 || code == 1641) return {};
  if (code == 2 || code == 1602) return std::unexpected(ApiFehler::other("Vom Benutzer abgebrochen.", "Canceled by the user."));
  if (code == 1618)
    return std::unexpected(ApiFehler::other("Gerade läuft eine andere Installation – bitte warten und erneut versuchen.",
                                            "Another installation is running – please wait and try again."));
  return std::unexpected(ApiFehler::other(text_nach_sprache("Installer meldete Code ", "Installer reported code ") +
                                          std::to_string(code) + "."));
}

std::expected<void, ApiFehler> installer_ausfuehren(const SoftwareZustand& z, const InstallerAufruf& a) {
  // The task holds z by reference, which works because get() waits for its result before this
  // function returns; a is copied.
  auto zukunft = runtime::Laufzeit::global().blockierend([&z, a] { return installer_starten(z, a); });
  std::expected<std::uint32_t, ApiFehler> code;
  try {
    code = zukunft.get();
  } catch (const std::exception& e) {
    return std::unexpected(ApiFehler::other(e.what()));
  }
  if (!code) return std::unexpected(code.error());
  return exit_code_deuten(*code);
}

std::expected<InstallerAufruf, ApiFehler> deinstallation_aufruf(const SoftwareStatus& s) {
  // More than two characters means that something stands between the braces. An msi entry with
  // another kind of key falls through to its stored command.
  const bool produktcode = s.schluessel.size() > 2 && s.schluessel.front() == '{' && s.schluessel.back() == '}';
  if (s.msi && produktcode) return InstallerAufruf{"msiexec.exe", "/x " + s.schluessel + " /qn /norestart", true, false};
  const std::optional<std::string>& befehl = s.quietUninstall ? s.quietUninstall : s.uninstall;
  if (!befehl)
    return std::unexpected(ApiFehler::other(
        "Für dieses Programm ist kein Deinstallationsbefehl hinterlegt – bitte über Apps & Features entfernen.",
        "No uninstall command is stored for this program – please remove it via Apps & features."));
  std::string_view text = *befehl;
  std::string programm, rest;
  if (text.starts_with('"')) {
    const auto zu = text.find('"', 1);
    programm = std::string(text.substr(1, zu == std::string_view::npos ? std::string_view::npos : zu - 1));
    rest = zu == std::string_view::npos ? "" : std::string(text.substr(zu + 1));
  } else {
    const auto klein = ascii::klein(text);
    auto ende = klein.find(".exe");
    ende = ende == std::string::npos ? text.find(' ') : ende + 4;
    programm = std::string(text.substr(0, ende));
    rest = ende == std::string_view::npos ? "" : std::string(text.substr(ende));
  }
  std::string parameter(leerraum::ascii_trimmen(rest));
  // Windows paths: the name after the last backslash or slash.
  const auto trenner = programm.find_last_of("\\/");
  const auto name = ascii::klein(programm.substr(trenner == std::string::npos ? 0 : trenner + 1));
  bool still = s.quietUninstall.has_value();
  // A name such as unins000.exe gets the switches of kind "inno" after its stored parameters and
  // then runs hidden.
  if (!still && name.starts_with("unins") && name.ends_with(".exe")) {
    parameter += std::string(parameter.empty() ? "" : " ") + "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART";
    still = true;
  }
  return InstallerAufruf{programm, parameter, !s.hkcu, !still};
}

}  // namespace kv::software
