/*
 * Checks the restic wrapper against a shell script that plays restic. The script records its
 * arguments and environment in a temporary folder and answers from files there, so a test sets the
 * answer, calls the helper and then compares both the result and what the script was given. The
 * message table is tested directly, in both languages.
 */
#include "systemsicherung_win/restic.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::systemsicherung_win {
namespace {

// Switches the UI language for one scope and sets German again at its end, which the other
// expectations here rely on.
struct Sprache {
  explicit Sprache(const char* s) { sprache_einstellen(s); }
  ~Sprache() { sprache_einstellen("de"); }
};

TEST(ResticFehlertext, TableRowsInOrderAndTheFirstLineOtherwise) {
  struct Fall {
    std::string ausgabe, de, en;
  };
  // The rows cover matching regardless of case, the order of the table (401 together with quota
  // reports full storage), blank lines before the first text, a repeated "Fatal: " and empty
  // output.
  const std::vector<Fall> faelle{
      {"Fatal: WRONG PASSWORD or No Key Found\n", "Das Passwort der Sicherung passt nicht (Eintrag im Passwort-Tresor geändert?).",
       "The backup password doesn't match (entry in the password vault changed?)."},
      {"server said 401 and quota exceeded", "Dein Speicher ist voll – für die Systemsicherung mehr Speicher buchen (🔑 → Speicher & Abo) oder alte Stände löschen.",
       "Your storage is full – book more storage for the system backup (🔑 → Storage & plan) or delete old backups."},
      {"HTTP 403 Forbidden", "Anmeldung am Speicher abgelehnt – bitte ab- und wieder anmelden.", "Sign-in to storage refused – please sign out and in again."},
      {"unable to create lock: repository is already locked by PID 1",
       "Die Sicherung ist gerade von einem anderen Auftrag belegt – bitte später erneut versuchen.",
       "The backup is currently in use by another task – please try again later."},
      {"dial tcp: Connection Refused", "Keine Verbindung zum Speicher – Internet prüfen und später erneut versuchen.",
       "No connection to storage – check the internet and try again later."},
      {"\n  \r\n  Fatal: Fatal: Kaputt  \r\nzweite", "Systemsicherung: Kaputt", "System backup: Kaputt"},
      {"", "Systemsicherung: unbekannter Fehler", "System backup: unbekannter Fehler"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(restic_fehlertext(f.ausgabe), f.de) << f.ausgabe;
    // Lives until the end of this round, so the next one starts in German again.
    Sprache en("en");
    EXPECT_EQ(restic_fehlertext(f.ausgabe), f.en) << f.ausgabe;
  }
}

// A scripted restic: logs its arguments and the environment it was given,
// then answers as the file "antwort" says: exit code, stdout, stderr.
struct SkriptRestic {
  testing::TempOrdner ordner;
  // Optional, so that the constructor can set the variables after the script has been written.
  std::optional<testing::Umgebung> programm, wurzel;
  SkriptRestic() {
    const auto skript = ordner.pfad() / "restic";
    // The temporary stream closes at the end of this statement; Linux refuses to execute a file
    // that is still open for writing. Each argument is logged with a bar after it, which makes the
    // boundaries between arguments visible.
    std::ofstream(skript) << "#!/bin/sh\nd='" << ordner.pfad().string()
                          << "'\nprintf '%s|' \"$@\" > \"$d/args\"; printf '%s|%s|%s' \"$RESTIC_REPOSITORY\" \"$RESTIC_PASSWORD\" "
                             "\"$RESTIC_CACHE_DIR\" > \"$d/env\"\n"
                             "[ -e \"$d/haengt\" ] && sleep 600\n"
                             "cat \"$d/aus\" 2>/dev/null; cat \"$d/err\" >&2 2>/dev/null; exit $(cat \"$d/code\")\n";
    ::chmod(skript.c_str(), 0755);
    programm.emplace("KORVANE_RESTIC", skript.string());
    wurzel.emplace("KORVANE_SYSTEMWURZEL", ordner.pfad().string());
    antwort(0, "", "");
  }
  // Sets the next answer and deletes the argument log, so that args() afterwards tells whether the
  // script has run since.
  void antwort(int code, const std::string& aus, const std::string& err) {
    std::ofstream(ordner.pfad() / "code") << code;
    std::ofstream(ordner.pfad() / "aus") << aus;
    std::ofstream(ordner.pfad() / "err") << err;
    std::filesystem::remove(ordner.pfad() / "args");
  }
  // Empty when the script has not been started since the last antwort.
  std::optional<std::string> args() const {
    auto t = datei::lesen(ordner.pfad() / "args");
    return t ? std::optional(*t) : std::nullopt;
  }
};

TEST(ResticLaeufe, ListingJudgesTheExitCodeAndAMissingRepository) {
  SkriptRestic r;
  // The stray byte 0xff is not valid UTF-8 and has to come back as the replacement character, EF
  // BF BD.
  r.antwort(0, "[{\"id\":\"ab\"}]\xff", "");
  EXPECT_EQ(helfer_staende("pw", "rest:x").value(), "[{\"id\":\"ab\"}]\xEF\xBF\xBD");
  EXPECT_EQ(r.args(), "snapshots|--json|--no-lock|");
  // The cache folder lies below the test's system root, which shows that the root setting reaches
  // the environment of the child.
  EXPECT_EQ(datei::lesen(r.ordner.pfad() / "env").value(),
            "rest:x|pw|" + (r.ordner.pfad() / "opt/korvane-systemsicherung/daten/cache").string());
  r.antwort(10, "", "");
  EXPECT_EQ(helfer_staende("pw", "rest:x").value(), "[]");
  r.antwort(1, "", "Fatal: unable to open config file: <config/> does not exist\nIs there a repository at the following location?\n");
  EXPECT_EQ(helfer_staende("pw", "rest:x").value(), "[]");
  // Shares its exit code and second line with the missing repository above, but must stay an
  // error; otherwise a refused sign-in would look like an empty list of backups.
  r.antwort(1, "", "Fatal: unable to open config file: Stat: 401 Unauthorized\nIs there a repository at the following location?\n");
  EXPECT_EQ(helfer_staende("pw", "rest:x").error(), "Anmeldung am Speicher abgelehnt – bitte ab- und wieder anmelden.");
  // Points to a program that does not exist, so the error is the system's own text and not one
  // from the message table.
  testing::Umgebung fehlt("KORVANE_RESTIC", "/nicht/da/restic");
  EXPECT_EQ(helfer_staende("pw", "rest:x").error(), "No such file or directory");
}

TEST(ResticLaeufe, ForgettingChecksTheIdBeforeResticStarts) {
  SkriptRestic r;
  Auftrag a;
  a.repo = "rest:y";
  // No id, 7 digits, 65 digits, and 8 characters of which one is not hex.
  for (std::optional<std::string> schlecht : {std::optional<std::string>(), std::optional<std::string>("abcdef1"),
                                              std::optional<std::string>(std::string(65, 'a')), std::optional<std::string>("abcdefg1")}) {
    a.stand = schlecht;
    EXPECT_EQ(helfer_stand_loeschen("pw", a).error(), "Ungültige Sicherungs-Kennung.");
    // No log means that restic was not started for the refused id.
    EXPECT_EQ(r.args(), std::nullopt);
  }
  // Both ends of the permitted length, 8 and 64, and both letter cases.
  for (std::string gut : {std::string("ABCDEF12"), std::string(64, 'f')}) {
    a.stand = gut;
    EXPECT_TRUE(helfer_stand_loeschen("pw", a));
    EXPECT_EQ(r.args(), "forget|" + gut + "|--prune|");
  }
  // The id is still the last good one, so the failure comes from restic's answer and not from the
  // check.
  r.antwort(1, "", "Fatal: wrong password or no key found\n");
  EXPECT_EQ(helfer_stand_loeschen("pw", a).error(), "Das Passwort der Sicherung passt nicht (Eintrag im Passwort-Tresor geändert?).");
}

// Checks the built-in limits first, while no override is set, and then lets both kinds of run hit
// a short one.
TEST(ResticLaeufe, AResticThatHangsIsEndedAtItsTimeLimit) {
  EXPECT_EQ(restic_frist(ResticLauf::Kurz), std::chrono::minutes(10));
  EXPECT_EQ(restic_frist(ResticLauf::Aufraeumen), std::chrono::hours(2));
  SkriptRestic r;
  testing::Umgebung frist("KORVANE_RESTIC_FRIST_MS", "1000");
  // This file makes the script sleep for 600 seconds, after it has logged its arguments.
  std::ofstream(r.ordner.pfad() / "haengt") << "";
  const std::string text = "„restic“ lief länger als 1 Sekunde und wurde beendet.";
  EXPECT_EQ(helfer_staende("pw", "rest:x").error(), text);
  // The log proves that restic was started and then ended, rather than failing to start.
  EXPECT_EQ(r.args(), "snapshots|--json|--no-lock|");
  Auftrag a;
  a.repo = "rest:y";
  a.stand = "abcdef12";
  EXPECT_EQ(helfer_stand_loeschen("pw", a).error(), text);
  EXPECT_EQ(r.args(), "forget|abcdef12|--prune|");
}

}  // namespace
}  // namespace kv::systemsicherung_win
