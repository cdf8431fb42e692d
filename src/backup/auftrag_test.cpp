/*
 * Tests the elevated PowerShell job with shell scripts in place of PowerShell and the elevation
 * program. `Umfeld` points the environment at them, each test sets the answer to be given, and the
 * checks look at the returned result, at what the scripts recorded and at the work folders left
 * over. The last test calls the elevation step directly to check its deadline.
 */
#include "backup/auftrag.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "systemsicherung/einrichten_befehl.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::backup {
namespace {

namespace fs = std::filesystem;

// `o` must be declared before the paths made from it, and these before the environment settings
// that take their text, because members are initialized in declaration order.
struct Umfeld {
  Umfeld()
      : tmp(o.pfad() / "tmp"),
        ps(o.pfad() / "powershell"),
        pkexec(o.pfad() / "pkexec"),
        u_tmp("TMPDIR", tmp.string()),
        u_ps("KORVANE_POWERSHELL", ps.string()),
        u_pk("KORVANE_PKEXEC", pkexec.string()) {
    fs::create_directories(tmp);
    // Records its arguments, the script and the mode of the work folder, then copies the prepared
    // answer if there is one. After the four option words, `$5` is the script, `$6` the input and
    // `$7` the result file.
    skript(ps, "printf '%s\\n' \"$@\" > '" + (o.pfad() / "argv").string() + "'\ncp \"$5\" '" +
                   (o.pfad() / "skript.ps1").string() + "'\nstat -c %a \"$(dirname \"$5\")\" > '" +
                   (o.pfad() / "modus").string() + "'\n[ -f '" + (o.pfad() / "antwort").string() + "' ] && cp '" +
                   (o.pfad() / "antwort").string() + "' \"$7\"\nexit 0");
    // Simply runs the command it is given, without any change of rights.
    skript(pkexec, "exec \"$@\"");
  }
  static void skript(const fs::path& p, const std::string& rumpf) {
    std::ofstream(p, std::ios::trunc) << "#!/bin/sh\n" << rumpf << "\n";
    ::chmod(p.c_str(), 0755);
  }
  void antwort(const std::string& text) { std::ofstream(o.pfad() / "antwort", std::ios::binary | std::ios::trunc) << text; }
  // Counts the work folders not cleaned up; each comparison adds 0 or 1.
  std::size_t ordner_uebrig() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(tmp)) n += e.path().filename().string().starts_with("korvane-backup-");
    return n;
  }
  testing::TempOrdner o;
  fs::path tmp, ps, pkexec;
  testing::Umgebung u_tmp, u_ps, u_pk;
};

TEST(RestorePointJob, TheScriptGetsItsFilesAsParametersAndTheResultIsJudged) {
  Umfeld u;
  // Two byte order marks in a row: both must go before the JSON is parsed.
  u.antwort("\xEF\xBB\xBF\xEF\xBB\xBF{\"ok\":true,\"punkte\":[]}");
  // The quote in the input would end a PowerShell string if it were pasted into the script; it has
  // to travel through the input file.
  auto r = powershell_erhoeht("$r = @{ ok = $true }", {{"beschreibung", "x'; Remove-Item"}});
  ASSERT_TRUE(r) << api_fehler_text(r.error());
  EXPECT_EQ(r->dump(), R"({"ok":true,"punkte":[]})");
  EXPECT_EQ(u.ordner_uebrig(), 0u);
  const auto argv = datei::lesen(u.o.pfad() / "argv").value_or("");
  EXPECT_TRUE(argv.starts_with("-NoProfile\n-ExecutionPolicy\nBypass\n-File\n")) << argv;
  EXPECT_NE(argv.find("/ein.json\n"), std::string::npos) << argv;
  EXPECT_NE(argv.find("/aus.json\n"), std::string::npos) << argv;
  const auto ps1 = datei::lesen(u.o.pfad() / "skript.ps1").value_or("");
  EXPECT_TRUE(ps1.starts_with("\xEF\xBB\xBFparam([string]$ein, [string]$aus)\r\n")) << ps1;
  EXPECT_NE(ps1.find("\r\n$r = @{ ok = $true }\r\n"), std::string::npos);
  EXPECT_EQ(ps1.find(u.tmp.string()), std::string::npos) << "a path was spliced into the script";
  // The folder holding the files is open to its owner only.
  EXPECT_EQ(datei::lesen(u.o.pfad() / "modus").value_or(""), "700\n");

  struct Fall {
    const char* antwort;
    std::string fehler;
  };
  // In turn: a string instead of the boolean true, a message to be trimmed, a known message
  // recognized despite its capitals, a message that is no string, and bytes that aren't UTF-8.
  const Fall faelle[] = {
      {R"({"ok":"true"})", "Windows: unbekannter Fehler"},
      {R"({"ok":false,"fehler":" Zugriff verweigert "})", "Windows: Zugriff verweigert"},
      {R"({"ok":false,"fehler":"Restore is DISABLED"})",
       "Der Computerschutz (Systemwiederherstellung) ist ausgeschaltet – mit „Einrichten“ einschalten."},
      {R"({"ok":false,"fehler":7})", "Windows: unbekannter Fehler"},
      {"\xff\xfe", "Keine Antwort von Windows – wurde die Abfrage nach Administratorrechten abgebrochen?"},
  };
  for (const auto& f : faelle) {
    u.antwort(f.antwort);
    auto e = powershell_erhoeht("x", nlohmann::json::object());
    ASSERT_FALSE(e) << f.antwort;
    EXPECT_EQ(e.error(), ApiFehler::other(f.fehler)) << f.antwort;
  }
  u.antwort("kein json");
  auto kaputt = powershell_erhoeht("x", nlohmann::json::object());
  ASSERT_FALSE(kaputt);
  // The message is the JSON library's own, so only the kind of error is checked.
  EXPECT_EQ(kaputt.error().art, ApiFehler::Art::Other);
}

TEST(RestorePointJob, NoAnswerADeclinedPromptAndNoPowerShell) {
  Umfeld u;
  // No answer has been set, so the run ends normally without a result file.
  auto r = powershell_erhoeht("x", nlohmann::json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiFehler::other("Keine Antwort von Windows – wurde die Abfrage nach Administratorrechten abgebrochen?"));
  EXPECT_EQ(u.ordner_uebrig(), 1u);  // kept after an early failure
  // 126 is what pkexec returns when the user dismisses the prompt. The answer set next is never
  // delivered, because PowerShell isn't reached.
  Umfeld::skript(u.pkexec, "exit 126");
  u.antwort(R"({"ok":true})");
  r = powershell_erhoeht("x", nlohmann::json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiFehler::other("Keine Administratorrechte – die Abfrage wurde abgelehnt."));
  EXPECT_EQ(u.ordner_uebrig(), 2u);
  // Without a PowerShell program nothing is prepared or started.
  fs::remove(u.ps);
  // Would leave a file behind if it were started, which proves below that it wasn't.
  Umfeld::skript(u.pkexec, "touch '" + (u.o.pfad() / "gestartet").string() + "'");
  r = powershell_erhoeht("x", nlohmann::json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiFehler::other("PowerShell: No such file or directory"));
  EXPECT_FALSE(fs::exists(u.o.pfad() / "gestartet"));
  EXPECT_EQ(u.ordner_uebrig(), 2u);
}

// The elevated run is waited for up to its deadline only: then the caller's
// text comes back while the job may go on (here the stand-in ends by itself
// a little later).
TEST(RestorePointJob, TheElevatedRunIsWaitedForUpToItsDeadline) {
  Umfeld u;
  // Sleeps 20 seconds against a deadline of 1. The limit of 15 below leaves room for a slow
  // machine and still shows that the end wasn't awaited.
  Umfeld::skript(u.pkexec, "sleep 20");
  const auto anfang = std::chrono::steady_clock::now();
  auto r = systemsicherung::erhoeht_starten({"x"}, std::chrono::seconds(1), ApiFehler::other("zu lange"));
  const auto dauer = std::chrono::steady_clock::now() - anfang;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiFehler::other("zu lange"));
  EXPECT_LT(dauer, std::chrono::seconds(15)) << "the run was waited for to its end";
  Umfeld::skript(u.pkexec, "exit 3");
  // A run that ends in time hands back its exit code as a value; 3 is not turned into an error
  // here.
  EXPECT_EQ(systemsicherung::erhoeht_starten({"x"}, std::chrono::seconds(30)), 3);
}

}  // namespace
}  // namespace kv::backup
