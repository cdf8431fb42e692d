/*
 * Drives the job channel, the translation of helper texts and the setup check against a temporary
 * folder tree, with no real helper involved. A job call writes auftrag.json and starts the unit
 * through a fake systemctl. Each pause of its polling loop then lands in a test callback, which
 * moves the clock and writes the status.json the loop reads next. Limits of minutes therefore pass
 * in a moment, and the number of pauses tells exactly when a call ended. Folder root, PATH,
 * progress record and UI language are shared by the whole process, so the tests set them first and
 * put the language back afterwards.
 */
#include "systemsicherung_win/kanal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/shell_helfer.hpp"
#include "basis/sprache.hpp"
#include "platform/prozess.hpp"
#include "systemsicherung/fortschritt.hpp"
#include "systemsicherung_win/einrichten.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::systemsicherung_win::kanal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using systemsicherung::Fortschritt;

// Fixed start of the wall clock, so that the age of a status is exact: after one pause, a zeit of
// wand - 301 is START_WAND - 300.
constexpr std::int64_t START_WAND = 1'750'000'000;

// Expected when no valid status with the job's own id turns up within 120 seconds; compared word
// for word.
const std::string NICHT_ANGENOMMEN =
    "Das Hilfsprogramm hat den Auftrag nicht angenommen (läuft schon ein anderer?) – bitte später erneut versuchen.";
// Expected when the last zeit of an accepted job is more than 300 seconds old.
const std::string STUMM = "Das Hilfsprogramm meldet sich seit 5 Minuten nicht mehr – bitte später erneut versuchen.";

// The temporary stream closes at the end of the statement, so the file is complete when the
// function returns. Existing content is replaced.
void schreiben(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Writes beside the target and renames, since a rename within one folder replaces status.json in
// one step: a reader gets the old text or the new one, not half of it.
void status_ablegen(const std::string& text) {
  schreiben(helfer_ausgabeordner() / "status.tmp", text);
  fs::rename(helfer_ausgabeordner() / "status.tmp", helfer_ausgabeordner() / "status.json");
}

// Reads the id back from the job file, the one place where a test can learn it while the call is
// still running. Empty when the file is missing or does not parse.
std::string laufende_id() {
  auto text = datei::lesen(helfer_auftragsordner() / "auftrag.json");
  if (!text) return {};
  auto a = auftrag_lesen(*text);
  return a ? a->id : std::string();
}

// A clock that moves one second per pause, and what the test does after
// each pause (the n-th, counted from 1).
struct Probe {
  std::chrono::steady_clock::time_point monoton{};
  std::int64_t wand = START_WAND;
  int pausen = 0;
  std::function<void(Probe&)> nach_pause;
  std::string id;  // the running job's, read at the first pause
};

// The three functions hold a reference to the probe, so it must outlive the call that uses the
// clock. Afterwards the test reads the pauses and the id from it.
KanalUhr probe_uhr(Probe& p) {
  return {[&p] { return p.monoton; }, [&p] { return p.wand; },
          [&p](std::stop_token, std::chrono::milliseconds d) {
            p.monoton += d;
            // Both clocks advance by the requested pause. The cast drops fractions, so they stay
            // in step only for pauses of whole seconds.
            p.wand += std::chrono::duration_cast<std::chrono::seconds>(d).count();
            ++p.pausen;
            // Must come before nach_pause, whose callbacks put p.id into the status they write. An
            // empty id is tried again at the next pause.
            if (p.id.empty()) p.id = laufende_id();
            if (p.nach_pause) p.nach_pause(p);
            // True means "not stopped"; the loop goes on.
            return true;
          }};
}

// A running status without step or counts, where only the age of zeit matters.
HelferStatus laeuft(const std::string& id, std::int64_t zeit) { return {id, "laeuft", "", 0, 0, zeit, {}, {}, {}}; }

// The helper's folders below a temporary root and a stand-in systemctl first
// in PATH that notes its arguments and exits with KV_STANDIN_CODE (0 unset).
class Kanal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be first: the helper folders created below are derived from this variable.
    wurzel_env_.emplace("KORVANE_SYSTEMWURZEL", wurzel_.pfad().string());
    fs::create_directories(helfer_ausgabeordner());
    fs::create_directories(helfer_auftragsordner());
    fs::create_directories(wurzel_.pfad() / "bin");
    const fs::path standin = wurzel_.pfad() / "bin" / "systemctl";
    // The script finds its log through the inherited KORVANE_SYSTEMWURZEL and appends one line per
    // call, so the log also keeps the order of the calls.
    schreiben(standin, "#!/bin/sh\necho \"$@\" >> \"$KORVANE_SYSTEMWURZEL/aufrufe\"\n"
                       "exit ${KV_STANDIN_CODE:-0}\n");
    ::chmod(standin.c_str(), 0755);
    const char* alt = std::getenv("PATH");
    pfad_env_.emplace("PATH", (wurzel_.pfad() / "bin").string() + ":" + (alt ? alt : "/usr/bin:/bin"));
    systemsicherung::fortschritt_setzen(std::nullopt);
  }
  // Runs even when a failed ASSERT left the test early, so an English UI language or a progress
  // record does not leak into the next test.
  void TearDown() override {
    systemsicherung::fortschritt_setzen(std::nullopt);
    sprache_einstellen("de");
  }

  // Runs a job on the probe's clock and returns when it has ended. The default stop token can't be
  // triggered, so only the status or a time limit ends the call.
  std::expected<HelferStatus, ApiFehler> ausfuehren(Probe& p, const std::string& aktion = "sichern") {
    return helfer_auftrag_ausfuehren(aktion, "rest:http://127.0.0.1:1/pc/", {7, 4, 12}, std::nullopt, {}, probe_uhr(p));
  }

  // Declared before the two environment entries and so destroyed after them: the folder is still
  // there while the variables point to it.
  testing::TempOrdner wurzel_;
  std::optional<testing::Umgebung> wurzel_env_, pfad_env_;
};

// One row of the table: what the helper does after each pause, how the call must end, and after
// how many pauses.
struct Zeitfall {
  const char* name;
  std::function<void(Probe&)> nach_pause;
  std::string fehler;  // empty: ends "fertig"
  int pausen;          // pauses until the end
};

// Pins both limits to the second. Acceptance at 120 seconds still counts and pause 121 gives up; a
// zeit 300 seconds old is tolerated and 301 is not.
TEST_F(Kanal, FollowsTheJobsStatusWithinItsTimeLimits) {
  const auto fertig = [](Probe& p) { status_ablegen(helfer_status_json({p.id, "fertig", "", 0, 0, p.wand, {}, {}, {}})); };
  // A foreign, broken or ambiguous status counts as none, so those rows run the full 121 pauses. A
  // missing zeit counts as too old at once. The array row ends well with zeit 0, so the age
  // matters only while the job is running.
  const std::vector<Zeitfall> faelle = {
      {"another job's finished status is no status",
       [](Probe& p) { status_ablegen(helfer_status_json({"anderer", "fertig", "", 0, 0, p.wand, {}, {}, {}})); },
       NICHT_ANGENOMMEN, 121},
      {"no status at all", [](Probe&) {}, NICHT_ANGENOMMEN, 121},
      {"a status that is no JSON", [](Probe&) { status_ablegen("{\"id\":"); }, NICHT_ANGENOMMEN, 121},
      {"a status with a key twice",
       [](Probe& p) { status_ablegen(R"({"id":")" + p.id + R"(","zustand":"fertig","zustand":"fertig"})"); },
       NICHT_ANGENOMMEN, 121},
      {"accepted late, at 120 seconds", [&](Probe& p) { if (p.pausen == 120) fertig(p); }, "", 120},
      {"running, 301 seconds old",
       [](Probe& p) { status_ablegen(helfer_status_json(laeuft(p.id, p.wand - 301))); }, STUMM, 1},
      {"running, 300 seconds old keeps waiting",
       [&](Probe& p) {
         // Rewritten after pauses 1 and 2 with the clock's new time, so the age is exactly 300
         // both times the loop looks.
         if (p.pausen < 3) status_ablegen(helfer_status_json(laeuft(p.id, p.wand - 300)));
         else fertig(p);
       },
       "", 3},
      {"running without zeit", [](Probe& p) { status_ablegen(R"({"id":")" + p.id + R"(","zustand":"laeuft"})"); }, STUMM, 1},
      {"finished, as an array of the values",
       [](Probe& p) { status_ablegen(R"([")" + p.id + R"(","fertig","",1,1,0,null,null,null])"); }, "", 1},
      {"failed with a message",
       [](Probe& p) { status_ablegen(helfer_status_json({p.id, "fehler", "", 0, 0, p.wand, "Kein Ziel angegeben.", {}, {}})); },
       "Kein Ziel angegeben.", 1},
      {"failed without a message",
       [](Probe& p) { status_ablegen(helfer_status_json({p.id, "fehler", "", 0, 0, p.wand, {}, {}, {}})); },
       "Systemsicherung fehlgeschlagen.", 1},
      // Once the helper took the job, a status that went missing is judged by
      // the age of its last sign of life, not by the wait for acceptance.
      {"accepted, then the status missing for 200 seconds",
       [&](Probe& p) {
         if (p.pausen == 1) status_ablegen(helfer_status_json(laeuft(p.id, p.wand)));
         if (p.pausen == 2) fs::remove(helfer_ausgabeordner() / "status.json");
         // Far beyond the 120 seconds for acceptance, yet only 199 seconds after the zeit written
         // at pause 1, so the job is still alive.
         if (p.pausen == 200) fertig(p);
       },
       "", 200},
      {"accepted, then unreadable until its last zeit is 301 seconds old",
       [](Probe& p) {
         // This zeit is START_WAND + 1. At pause n the clock shows START_WAND + n, so the age is n
         // - 1 and first reaches 301 at pause 302.
         if (p.pausen == 1) status_ablegen(helfer_status_json(laeuft(p.id, p.wand)));
         else status_ablegen("kein json");
       },
       STUMM, 302},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // The previous row's status would otherwise still lie there, and "no status at all" would not
    // test an absent file.
    fs::remove(helfer_ausgabeordner() / "status.json");
    Probe p;
    p.nach_pause = f.nach_pause;
    auto r = ausfuehren(p);
    if (f.fehler.empty()) {
      ASSERT_TRUE(r.has_value()) << api_fehler_text(r.error());
      EXPECT_EQ(r->id, p.id);
      EXPECT_EQ(r->zustand, "fertig");
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), ApiFehler::other(f.fehler));
    }
    EXPECT_EQ(p.pausen, f.pausen);
    // The length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(p.id.size(), 36u);
    // The job file must be gone after success and after failure alike.
    EXPECT_FALSE(fs::exists(helfer_auftragsordner() / "auftrag.json"));
  }
  // The log holds one line for each row of the table; the expected text is 49 characters long, so
  // just the first call is compared.
  EXPECT_EQ(datei::lesen(wurzel_.pfad() / "aufrufe").value_or("").substr(0, 49),
            "start --no-block korvane-systemsicherung.service\n");
}

TEST_F(Kanal, AUnitThatDoesNotStartEndsTheJobAndRemovesItsFile) {
  testing::Umgebung code("KV_STANDIN_CODE", "1");
  Probe p;
  auto r = ausfuehren(p);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(api_fehler_text(r.error()).find("liess sich nicht starten"), std::string::npos);
  // The failed start is reported before the first pause, without waiting for a status.
  EXPECT_EQ(p.pausen, 0);
  EXPECT_FALSE(fs::exists(helfer_auftragsordner() / "auftrag.json"));
}

TEST_F(Kanal, TheJobFileHoldsTheJobAndTheProgressFollowsTheHelper) {
  // The helper keeps writing German; with the UI in English, both the step and the error must come
  // out translated.
  sprache_einstellen("en");
  systemsicherung::fortschritt_setzen(Fortschritt{"Vorher", {}, {}, {}});
  std::vector<std::optional<Fortschritt>> gesehen;
  std::optional<Auftrag> auftrag;
  Probe p;
  // The progress is recorded before the next status is written, so gesehen[n] shows the effect of
  // the status from pause n, and gesehen[0] the state before any status.
  p.nach_pause = [&](Probe& pr) {
    gesehen.push_back(systemsicherung::fortschritt_lesen());
    if (pr.pausen == 1) {
      // The job has to be copied here, because its file no longer exists once the call returns.
      if (auto a = auftrag_lesen(datei::lesen(helfer_auftragsordner() / "auftrag.json").value_or(""))) auftrag = *a;
      status_ablegen(helfer_status_json({pr.id, "laeuft", "", 5, 0, pr.wand, {}, {}, {}}));
    }
    if (pr.pausen == 2)
      status_ablegen(helfer_status_json({pr.id, "laeuft", "Alte Stände werden aufgeräumt …", 5, 4, pr.wand, {}, {}, {}}));
    // An empty step with new counts: the last step text must stay while the share changes.
    if (pr.pausen == 3) status_ablegen(helfer_status_json({pr.id, "laeuft", "", 1, 4, pr.wand, {}, {}, {}}));
    if (pr.pausen == 4)
      status_ablegen(helfer_status_json({pr.id, "fehler", "", 1, 4, pr.wand, "Hinweis: Ungültiges Ziel.", {}, {}}));
  };
  auto r = helfer_auftrag_ausfuehren("loeschen", "rest:http://127.0.0.1:1/pc/", {1, 2, 3}, "abcdef12", {}, probe_uhr(p));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ApiFehler::other("Note: Invalid target."));
  ASSERT_TRUE(auftrag.has_value());
  EXPECT_EQ((*auftrag), (Auftrag{p.id, "loeschen", "rest:http://127.0.0.1:1/pc/", {1, 2, 3}, "abcdef12"}));
  // In a random (version 4) UUID, character 14 is the version digit 4 and character 19, the
  // variant, is one of 8, 9, a or b.
  EXPECT_EQ(p.id[14], '4');
  EXPECT_NE(std::string("89ab").find(p.id[19]), std::string::npos);
  ASSERT_EQ(gesehen.size(), 4u);
  EXPECT_EQ(gesehen[0], (Fortschritt{"Vorher", {}, {}, {}}));
  // No total yet: the step stays, no share or byte counts.
  EXPECT_EQ(gesehen[1], (Fortschritt{"Vorher", {}, {}, {}}));
  // More done than announced: capped at 100.
  EXPECT_EQ(gesehen[2], (Fortschritt{"Cleaning up old backups …", 100.0, 5, 4}));
  // 1 of 4 gives 25 percent, so the share may also fall again after the capped 100.
  EXPECT_EQ(gesehen[3], (Fortschritt{"Cleaning up old backups …", 25.0, 1, 4}));
}

// Two calls at once: a second job waits for the first, a listing is refused
// at once, and neither touches the running job's file.
TEST_F(Kanal, OneJobAtATimeAndNoneReplacesAnothersJobFile) {
  std::atomic<bool> freigeben{false};
  std::atomic<int> erster_pausen{0};
  // Both clocks stand still, so no time limit can end the first job however long the test holds
  // it; only freigeben does.
  KanalUhr erste_uhr{[] { return std::chrono::steady_clock::time_point{}; }, [] { return START_WAND; },
                     [&](std::stop_token, std::chrono::milliseconds) {
                       ++erster_pausen;
                       std::this_thread::sleep_for(10ms);
                       if (freigeben) {
                         const std::string id = laufende_id();
                         status_ablegen(helfer_status_json({id, "fertig", "", 0, 0, START_WAND, {}, {}, {}}));
                       }
                       return true;
                     }};
  auto erster = std::async(std::launch::async, [&] {
    return helfer_auftrag_ausfuehren("sichern", "r", {1, 1, 1}, std::nullopt, {}, erste_uhr);
  });
  while (erster_pausen == 0) std::this_thread::sleep_for(5ms);
  // The first job has reached a pause by now, so its file is in place. This id is the reference
  // for showing that the later calls leave the file alone.
  const std::string erste_id = laufende_id();
  ASSERT_EQ(erste_id.size(), 36u);

  Probe liste;
  auto r = ausfuehren(liste, "staende");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(api_fehler_text(r.error()),
            "Das Hilfsprogramm arbeitet gerade an einem anderen Auftrag – bitte später erneut versuchen.");
  EXPECT_EQ(laufende_id(), erste_id);

  Probe zweiter;
  zweiter.nach_pause = [](Probe& p) { status_ablegen(helfer_status_json({p.id, "fertig", "", 0, 0, p.wand, {}, {}, {}})); };
  auto zweiter_lauf = std::async(std::launch::async, [&] { return ausfuehren(zweiter, "loeschen"); });
  // A real wait of 300 ms: a timeout means the second job is still queued behind the first.
  EXPECT_EQ(zweiter_lauf.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(laufende_id(), erste_id);

  freigeben = true;
  auto e1 = erster.get();
  ASSERT_TRUE(e1.has_value());
  EXPECT_EQ(e1->id, erste_id);
  auto e2 = zweiter_lauf.get();
  ASSERT_TRUE(e2.has_value());
  // The second job got an id of its own and ran to its end after the first had finished.
  EXPECT_NE(e2->id, erste_id);
  EXPECT_FALSE(fs::exists(helfer_auftragsordner() / "auftrag.json"));
}

// An empty en means that the text is unknown and no translation may be returned.
struct Uebersetzung {
  std::string de;
  std::optional<std::string> en;
};

TEST(HelferMeldung, WholeTextsThenPatternsElseNothing) {
  // Matching is exact: a missing full stop, a missing "…" or a small first letter makes a text
  // unknown. Behind a known prefix the rest is translated in turn, so "Hinweis: Ungültiges Ziel."
  // becomes "Note: Invalid target."; a rest that is unknown stays as it is, as in "System backup:
  // Fatal: unbekannt".
  const std::vector<Uebersetzung> faelle = {
      {"Ungültiges Ziel.", "Invalid target."},
      {"Alte Stände werden aufgeräumt …", "Cleaning up old backups …"},
      {"Ungültige Aufbewahrung.", "Invalid retention."},
      {"Dein Speicher ist voll – für die Systemsicherung mehr Speicher buchen (🔑 → Speicher & Abo) oder alte Stände löschen.",
       "Your storage is full – book more storage for the system backup (🔑 → Storage & plan) or delete old backups."},
      {"Hinweis: Ungültiges Ziel.", "Note: Invalid target."},
      {"Hinweis: ", "Note: "},
      {"Systemsicherung: Fatal: unbekannt", "System backup: Fatal: unbekannt"},
      {"Systemsicherung: Hinweis: Kein Auftrag.", "System backup: Note: No task."},
      {"Lesen fehlgeschlagen: x", "Reading failed: x"},
      {"Partitionstabelle nicht lesbar: y", "Partition table not readable: y"},
      {"Belegung von C: nicht lesbar (Fehler 5).", "Usage of C: not readable (error 5)."},
      {"Belegung von C: nicht lesbar (Fehler 5)", std::nullopt},
      {"Windows konnte keine Schattenkopie erstellen (Code 0x8004).", "Windows couldn't create a shadow copy (code 0x8004)."},
      {"Snapshot ab12 ist auf diesem Rechner schon vorhanden.", "Snapshot ab12 already exists on this computer."},
      {"Snapshot ab12 nicht gefunden.", "Snapshot ab12 not found."},
      {"Snapshot nicht gefunden.", std::nullopt},
      {"Eine Momentaufnahme von „/“ wird erstellt …", "Creating a snapshot of \"/\" …"},
      {"Belegte Bereiche von „/“ werden ermittelt …", "Determining the used areas of \"/\" …"},
      {"Unerwartete Grösse von /.", "Unexpected size of /."},
      {"Belegung von /: unvollständig.", "Usage of /: incomplete."},
      {"Keine Momentaufnahme möglich: keine freien Extents in der Volume-Gruppe",
       "No snapshot possible: no free extents in the volume group"},
      {"Keine Momentaufnahme möglich: ungültiger Name der Volume-Gruppe", "No snapshot possible: invalid volume group name"},
      {"Keine Momentaufnahme möglich: lvcreate: Volume group \"vg\" has insufficient free space",
       "No snapshot possible: lvcreate: Volume group \"vg\" has insufficient free space"},
      {"Keine Momentaufnahme möglich: die Partition ist beschreibbar eingehängt ()",
       "No snapshot possible: the partition is mounted writable ()"},
      {"Keine Momentaufnahme möglich: die Partition ist beschreibbar eingehängt (/mnt",
       "No snapshot possible: die Partition ist beschreibbar eingehängt (/mnt"},
      {"Lesen fehlgeschlagen: Belegung von /: unvollständig.", "Reading failed: Usage of /: incomplete."},
      {"„korvane-restic“ lief länger als 10 Minuten und wurde beendet.", "“korvane-restic” ran longer than 10 minutes and was stopped."},
      {"Hinweis: „restic“ lief länger als 2 Sekunden und wurde beendet.", "Note: “restic” ran longer than 2 seconds and was stopped."},
      {"Der Speicher nimmt keine Daten mehr an – restic wurde beendet. Bitte später erneut versuchen.",
       "The storage no longer takes any data – restic was stopped. Please try again later."},
      {"Eine Momentaufnahme von „/“ wird erstellt", std::nullopt},
      {"Ganz unbekannt.", std::nullopt},
      {"ungültiges Ziel.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(helfer_meldung_englisch(f.de), f.en) << f.de;

  // Relies on German being the language set at this point, in which the text comes back unchanged.
  EXPECT_EQ(helfer_meldung_sprache("Ungültiges Ziel."), "Ungültiges Ziel.");
  sprache_einstellen("en");
  EXPECT_EQ(helfer_meldung_sprache("Ungültiges Ziel."), "Invalid target.");
  EXPECT_EQ(helfer_meldung_sprache("Ganz unbekannt."), "Ganz unbekannt.");
  // A plain TEST has no TearDown of the fixture, so the language is put back by hand.
  sprache_einstellen("de");
}

TEST(EingerichtetLesen, OnlyTheNamedDeviceVersionOneAndAnInstalledHelper) {
  testing::TempOrdner w;
  testing::Umgebung env("KORVANE_SYSTEMWURZEL", w.pfad().string());
  fs::create_directories(helfer_ausgabeordner());
  const fs::path marke = helfer_ausgabeordner() / "eingerichtet.json";
  const fs::path helfer = helfer_installationsordner() / "korvane-sicherung";
  // One row: the marker file's text (none means no file), whether the helper is a file or a
  // folder, the device asked for and the answer.
  struct Fall {
    const char* name;
    std::optional<std::string> datei;
    bool helfer_datei;
    std::string geraet;
    bool erwartet;
  };
  // The version must be the string "1", not the number. An empty device name is refused even
  // though the marker holds the same empty name.
  const std::vector<Fall> faelle = {
      {"set up", R"({"geraet":"pc","version":"1"})", true, "pc", true},
      {"as an array", R"(["pc","1"])", true, "pc", true},
      {"another device", R"({"geraet":"pc","version":"1"})", true, "pc2", false},
      {"empty name on both sides", R"({"geraet":"","version":"1"})", true, "", false},
      {"version 2", R"({"geraet":"pc","version":"2"})", true, "pc", false},
      {"version the number 1", R"({"geraet":"pc","version":1})", true, "pc", false},
      {"helper missing", R"({"geraet":"pc","version":"1"})", false, "pc", false},
      {"no marker", std::nullopt, true, "pc", false},
      {"no JSON", "pc", true, "pc", false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::error_code ec;
    // The row before may have left a file or a whole folder at this path, hence remove_all. With
    // the error code, a path that can't be removed does not throw.
    fs::remove_all(helfer, ec);
    fs::remove(marke, ec);
    if (f.datei) schreiben(marke, *f.datei);
    if (f.helfer_datei) schreiben(helfer, "x");
    else fs::create_directories(helfer);  // a folder of that name is no helper
    EXPECT_EQ(eingerichtet_lesen(f.geraet), f.erwartet);
  }
}

}  // namespace
}  // namespace kv::systemsicherung_win::kanal
