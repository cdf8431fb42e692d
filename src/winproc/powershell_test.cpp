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
  EXPECT_EQ(*r, "\xEF\xBF\xBDok");
}

TEST(PowerShell, MissingInterpreterIsAnError) {
  testing::Umgebung p("KORVANE_POWERSHELL", "/nicht/vorhanden/powershell");
  auto r = powershell_starten("1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, ApiFehler::Art::Other);
  EXPECT_EQ(api_fehler_text(r.error()), "PowerShell: No such file or directory");
}

}  // namespace
}  // namespace kv::winproc
