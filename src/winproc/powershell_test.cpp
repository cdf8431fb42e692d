/*
 * Drives both runners against small shell scripts that take the interpreter's place, so the real
 * process start, argument passing and output handling are exercised without PowerShell. Each test
 * writes its script into a temporary folder and names it in KORVANE_POWERSHELL before the first
 * call, since the runner looks there on every start.
 */
#include "winproc/powershell.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "testing/hilfen.hpp"

namespace kv::winproc {
namespace {

// A stand-in interpreter: prints its arguments and one environment value,
// plus whatever the script asks for, and fails with exit code 1.
std::filesystem::path stellvertreter(const std::filesystem::path& ordner) {
  auto pfad = ordner / "pwsh-stellvertreter";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is started. $6 is the script text, after the five fixed arguments. The blanks printed around
  // the output give the trimming something to remove.
  std::ofstream(pfad) << "#!/bin/sh\n"
                         "if [ \"$6\" = 'kaputt' ]; then printf '\\377ok\\n'; exit 1; fi\n"
                         "printf '  '; printf '%s|' \"$@\"; printf '%s  \\n' \"$KV_WERT\"\n"
                         "exit 1\n";
  ::chmod(pfad.c_str(), 0755);
  return pfad;
}

TEST(PowerShell, ScriptIsOneArgumentAndValuesGoThroughTheEnvironment) {
  testing::TempOrdner ordner;
  testing::Umgebung p("KORVANE_POWERSHELL", stellvertreter(ordner.pfad()).string());
  // The leading quote would end a PowerShell string literal if the value were pasted into the
  // script.
  const std::string boese = "'; Remove-Item -Recurse C:\\ ; '";
  auto r = powershell_starten("Write-Output $env:KV_WERT", {{"KV_WERT", boese}});
  ASSERT_TRUE(r) << api_fehler_text(r.error());
  EXPECT_EQ(*r, "-NoProfile|-NonInteractive|-ExecutionPolicy|Bypass|-Command|Write-Output $env:KV_WERT|" + boese);
}

TEST(PowerShell, InvalidUtf8BecomesReplacementCharacter) {
  testing::TempOrdner ordner;
  testing::Umgebung p("KORVANE_POWERSHELL", stellvertreter(ordner.pfad()).string());
  auto r = powershell_starten("kaputt");
  ASSERT_TRUE(r);
  // The byte 0xFF never occurs in valid UTF-8, so it becomes U+FFFD, while the exit code 1 is
  // ignored.
  EXPECT_EQ(*r, "\xEF\xBF\xBDok");
}

TEST(PowerShell, MissingInterpreterIsAnError) {
  testing::Umgebung p("KORVANE_POWERSHELL", "/nicht/vorhanden/powershell");
  auto r = powershell_starten("1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, ApiFehler::Art::Other);
  EXPECT_EQ(api_fehler_text(r.error()), "PowerShell: No such file or directory");
}

// A stand-in that checks the UTF-8 preamble and runs the rest of the script as sh.
std::filesystem::path sh_stellvertreter(const std::filesystem::path& ordner) {
  auto pfad = ordner / "pwsh-sh";
  // The expansion strips everything up to the first "UTF8; ", leaving only the test's own script
  // for eval.
  std::ofstream(pfad) << "#!/bin/sh\n"
                         "case \"$6\" in '[Console]::OutputEncoding=[Text.Encoding]::UTF8; '*) ;; *) echo ohne-vorspann >&2; exit 9;; esac\n"
                         "eval \"${6#*UTF8; }\"\n";
  ::chmod(pfad.c_str(), 0755);
  return pfad;
}

TEST(PowerShell, RunnerJudgesTheExitCodeAndPicksTheFirstErrorLine) {
  testing::TempOrdner ordner;
  testing::Umgebung p("KORVANE_POWERSHELL", sh_stellvertreter(ordner.pfad()).string());
  const std::string lang(500, 'x');
  struct Fall {
    std::string skript;
    std::expected<std::string, std::string> erwartet;
  };
  // Error output is ignored on exit code 0, and standard output is never used as the error text on
  // any other code. The last case cuts 500 characters to 300.
  const std::vector<Fall> faelle{
      {"printf 'Ausgabe \\303\\244\\n\\n'", std::string("Ausgabe ä")},
      {"printf ok; printf 'Warnung\\n' >&2", std::string("ok")},
      {"printf '\\n\\n\\n  Zeile eins  \\nZeile zwei\\n' >&2; exit 1", std::unexpected(std::string("Zeile eins"))},
      {"printf ' \\r\\n\\r\\nmit CR\\r\\n' >&2; exit 3", std::unexpected(std::string("mit CR"))},
      {"printf 'nur Ausgabe'; exit 1", std::unexpected(std::string("PowerShell-Fehler"))},
      {"exit 1", std::unexpected(std::string("PowerShell-Fehler"))},
      {"printf '" + lang + "' >&2; exit 2", std::unexpected(lang.substr(0, 300))},
  };
  for (const auto& f : faelle) EXPECT_EQ(powershell_ausfuehren(f.skript), f.erwartet) << f.skript;
  testing::Umgebung fehlt("KORVANE_POWERSHELL", "/nicht/vorhanden/powershell");
  EXPECT_EQ(powershell_ausfuehren("1"), std::unexpected(std::string("PowerShell: No such file or directory")));
}

}  // namespace
}  // namespace kv::winproc
