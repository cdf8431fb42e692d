// The commands of the page "Computer-Backup" through the headless shell
// against the fake service: the account right, the backup protocol, the
// settings and the checks of the page's arguments.
#include "dienst_hilfen.hpp"
#include "punkte_powershell.hpp"
#include "util/datei.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;

// Answers are compared as whole JSON values, so the kind and the exact German text both count. The
// tests that use these two constants have not switched the language yet when they do.
const Json VERBOTEN = fehler("forbidden", "Keine Berechtigung für diese Aktion.");
const Json UNGUELTIG = fehler("other", "Ungültige Angabe.");

// A shell with "anna" logged in, whose account right follows recht. The base is constructed before
// sh, so service and folder exist when shell() runs; sh is destroyed before them for the same
// reason.
struct Angemeldet : kvtest::Umfeld {
  // The shell starts before the account exists, since only the login needs it. A failed login is
  // recorded but does not stop the constructor, so the test goes on and its later checks fail as
  // well.
  explicit Angemeldet(bool recht) : sh(shell()) {
    kvfake::Nutzer n;
    n.passwort = "pw";
    n.backup_recht = recht;
    dienst.nutzer_anlegen("anna", n);
    EXPECT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), kvtest::OK_NULL);
  }
  // Sends a request to the service through the shell's general "konto" command. Without a body the
  // argument is JSON null, as the GET calls need it.
  Json konto(const std::string& methode, const std::string& pfad, const Json& body = nullptr) {
    return sh.rufen("konto", {{"method", methode}, {"path", pfad}, {"body", body}});
  }
  // The snapshot text is the same in each call, so a difference between two answers comes from the
  // device or the id.
  Json zurueckholen(const std::string& geraet, const std::string& id) {
    return sh.rufen("systemsicherung_zurueckholen", {{"geraet", geraet}, {"id", id}, {"snapshot", "beliebig"}});
  }
  kvtest::Shell sh;
};

TEST(ComputerBackup, TheAccountRightAndTheProtocolFollowTheServicesAnswer) {
  {
    // The inner scope ends this shell and its service before the second environment is built, so
    // the protocol checked further down belongs to the second one alone.
    Angemeldet ohne(false);
    EXPECT_EQ(ohne.konto("GET", "konto/backup"), Json({{"ok", {{"erlaubt", false}, {"zwei_faktor_noetig", true}}}}));
    // Without the right nothing is checked further and nothing is recorded.
    EXPECT_EQ(ohne.zurueckholen("mein-pc", "abcdef12"), VERBOTEN);
    // Both arguments are malformed here (capitals in the device, three characters in the id) and
    // would get UNGUELTIG with the right. The answer VERBOTEN shows that the right is checked
    // before the arguments.
    EXPECT_EQ(ohne.zurueckholen("Mein-PC", "abc"), VERBOTEN);
    EXPECT_EQ(ohne.konto("POST", "konto/backup/protokoll", {{"aktion", "fehler"}}), VERBOTEN);
    EXPECT_TRUE(ohne.dienst.backup_protokoll().empty());
  }
  Angemeldet mit(true);
  // Compared with the answer above, only "erlaubt" follows the account right; "zwei_faktor_noetig"
  // is true in both cases.
  EXPECT_EQ(mit.konto("GET", "konto/backup"), Json({{"ok", {{"erlaubt", true}, {"zwei_faktor_noetig", true}}}}));
  const Json eintrag = {{"aktion", "erstellt"}, {"geraet", "pc (linux)"}, {"text", "t"}, {"werkzeug", "cloud"}};
  // The inner {"ok": true} is the service's own reply, which the command hands back inside its
  // "ok".
  EXPECT_EQ(mit.konto("POST", "konto/backup/protokoll", eintrag)["ok"], Json({{"ok", true}}));
  const auto protokoll = mit.dienst.backup_protokoll();
  // An ASSERT, because protokoll[0] below would read past the end of an empty list.
  ASSERT_EQ(protokoll.size(), 1u);
  EXPECT_EQ(protokoll[0].first, "anna");
  // The entry is recorded as text. It is parsed before the comparison, so its spacing does not
  // matter, but a field added or dropped on the way would show.
  EXPECT_EQ(Json::parse(protokoll[0].second), eintrag);
}

TEST(ComputerBackup, FetchingASnapshotChecksItsArgumentsThenPointsToTheRescueStick) {
  {
    kvtest::Umfeld abgemeldet;
    auto sh = abgemeldet.shell();
    // Device and id are both well formed, so the refusal can come only from the missing login.
    EXPECT_EQ(sh.rufen("systemsicherung_zurueckholen", {{"geraet", "pc"}, {"id", "abcdef12"}, {"snapshot", ""}}),
              fehler("not_logged_in", "Nicht angemeldet."));
  }
  Angemeldet u(true);
  // One broken rule per name: capitals, a leading dot, 41 characters, a slash, and an empty name.
  // The name with 40 characters further down passes, which fixes the upper limit.
  for (const std::string geraet : {std::string("Mein-PC"), std::string(".pc"), std::string(41, 'a'), std::string("a/b"),
                                   std::string("")})
    EXPECT_EQ(u.zurueckholen(geraet, "abcdef12"), UNGUELTIG) << geraet;
  // The id needs 8 to 64 hexadecimal digits: 7 and 65 are refused here, 8 and 64 pass below.
  // "abcdefg1" has a valid length, so it fails on its "g".
  for (const std::string id : {std::string(7, '1'), std::string(65, '1'), std::string("abcdefg1")})
    EXPECT_EQ(u.zurueckholen("mein-pc", id), UNGUELTIG) << id;
  const Json rettung = fehler("other", "Zurückholen unter Windows folgt mit dem Rettungs-Stick.");
  // A different error text is the sign that the arguments passed: this answer comes after the
  // checks. The two calls take the longest id and then the longest device name with the shortest
  // id.
  EXPECT_EQ(u.zurueckholen("mein-pc", std::string(64, 'a')), rettung);
  EXPECT_EQ(u.zurueckholen(std::string(40, 'a'), "12345678"), rettung);
  // The switch applies to the running shell, so the same two refusals are asked for again and must
  // now come in English.
  u.sh.rufen("sprache_setzen", {{"sprache", "en"}});
  EXPECT_EQ(u.zurueckholen("a/b", "12345678"), fehler("other", "Invalid input."));
  EXPECT_EQ(u.zurueckholen("pc", "12345678"), fehler("other", "Restoring on Windows works with the rescue stick."));
  // Nothing was begun.
  EXPECT_EQ(u.sh.rufen("backup_status"), Json({{"ok", {{"aktion", nullptr}, {"seit", nullptr}, {"letztes", nullptr}}}}));
}

TEST(ComputerBackup, SettingsAreCheckedStoredAndReadBack) {
  Angemeldet u(false);  // the settings ask no account right
  // Wraps the given object as the command's "konfig" argument. The test may leave fields out, and
  // each refused case below sets just the ones it is about.
  auto konfig = [&](Json k) { return u.sh.rufen("systemsicherung_konfig", {{"konfig", std::move(k)}}); };
  // Values of the wrong type are the framework's argument errors; nothing is stored.
  for (const Json& falsch : {Json{{"wochentag", "7"}}, Json{{"wochentag", -1}}, Json{{"monatstag", 1.5}},
                             Json{{"behaltenTaeglich", 4294967296ull}}, Json{{"aktiv", "false"}}, Json("konfig")}) {
    // Covers a string for a number, a negative number, a fraction, 4294967296 (2^32, one more than
    // 32 unsigned bits hold), a string for a boolean, and a string in place of the whole object.
    const Json a = konfig(falsch);
    // These errors are a bare string under "err", not an object with a message as the command's
    // own refusals are. The ASSERT guards the string access in the next check, which would throw
    // on another type.
    ASSERT_TRUE(a.contains("err") && a["err"].is_string()) << falsch << a;
    EXPECT_TRUE(a["err"].get<std::string>().starts_with("invalid args `konfig` for command `systemsicherung_konfig`: "))
        << a;
  }
  // The comparison is case sensitive: "taeglich" is accepted further down.
  EXPECT_EQ(konfig({{"haeufigkeit", "Taeglich"}}), fehler("other", "Ungültige Häufigkeit."));
  // 24:00 breaks the limit of the hours, 7:60 in the next call that of the minutes.
  EXPECT_EQ(konfig({{"uhrzeit", "24:00"}}), fehler("other", "Ungültiger Zeitpunkt."));
  EXPECT_EQ(konfig({{"uhrzeit", "7:60"}}), fehler("other", "Ungültiger Zeitpunkt."));
  // The weekday is refused although a monthly backup does not use it, and so is day 29 below for a
  // daily one. The ranges are checked whatever the frequency.
  EXPECT_EQ(konfig({{"wochentag", 0}, {"haeufigkeit", "monatlich"}}), fehler("other", "Ungültiger Zeitpunkt."));
  EXPECT_EQ(konfig({{"monatstag", 29}, {"haeufigkeit", "taeglich"}}), fehler("other", "Ungültiger Zeitpunkt."));
  EXPECT_EQ(konfig({{"aktiv", true}}), fehler("other", "Bitte die Cloud-Sicherung zuerst einrichten."));
  // Values that are accepted but partly altered. The keep counts are moved into their ranges (0
  // becomes 1, 53 becomes 52, 40 becomes 36), the device sent by the page is dropped, and the time
  // " 7:5" stays as typed, with its blank.
  const Json neu = {{"aktiv", false},          {"haeufigkeit", "taeglich"}, {"wochentag", 3},
                    {"monatstag", 28},         {"uhrzeit", " 7:5"},         {"nurNetzteil", false},
                    {"behaltenTaeglich", 0},   {"behaltenWoechentlich", 53}, {"behaltenMonatlich", 40},
                    {"geraet", "fremd"}};
  const Json a = konfig(neu);
  // Compares the raw answer text, so the order of the fields is checked too; the parsed value
  // serves as the message on failure.
  EXPECT_EQ(u.sh.letzte_antwort,
            R"({"ok":{"aktiv":false,"haeufigkeit":"taeglich","wochentag":3,"monatstag":28,"uhrzeit":" 7:5","nurNetzteil":false,"behaltenTaeglich":1,"behaltenWoechentlich":52,"behaltenMonatlich":36,"geraet":""}})")
      << a;
  // A refusal stores nothing.
  EXPECT_EQ(konfig({{"aktiv", true}, {"uhrzeit", "8:00"}}), fehler("other", "Bitte die Cloud-Sicherung zuerst einrichten."));
  // Reads the settings file itself. With false as third argument, a missing or broken file gives a
  // discarded value, not a parse exception. Finding " 7:5" and not "8:00" proves that the refused
  // call before it left the file alone.
  std::ifstream datei(u.ordner.pfad() / "daten" / "settings.json");
  const Json store = Json::parse(datei, nullptr, false);
  EXPECT_EQ(store["systemsicherung"]["uhrzeit"], " 7:5") << store;
  // Storing settings starts no action, so the status stays empty.
  EXPECT_EQ(u.sh.rufen("backup_status"), Json({{"ok", {{"aktion", nullptr}, {"seit", nullptr}, {"letztes", nullptr}}}}));
}

TEST(ComputerBackup, TheRestorePointToolSaysWhetherPowerShellIsThere) {
  kvtest::Umfeld u;
  // The first round points the shell at this script, the second at a path that is not created.
  // Only "vorhanden" may differ between the two answers.
  const auto ps = u.ordner.pfad() / "pwsh";
  {
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before its permissions are set.
    std::ofstream(ps) << "#!/bin/sh\nexit 0\n";
  }
  // A file written through a stream has no execute bit, and without it the script could not be run
  // as a program.
  std::filesystem::permissions(ps, std::filesystem::perms::owner_all);
  for (const auto& [programm, vorhanden] :
       {std::pair{ps.string(), true}, std::pair{(u.ordner.pfad() / "fehlt").string(), false}}) {
    // A copy for each round, so the two values of KORVANE_POWERSHELL do not end up in one
    // environment.
    auto umgebung = u.umgebung;
    umgebung.emplace_back("KORVANE_POWERSHELL", programm);
    kvtest::Shell sh(u.ordner.pfad() / "daten", umgebung);
    EXPECT_EQ(sh.rufen("backup_pruefen"),
              Json({{"ok",
                     {{"werkzeug", "windows-wiederherstellung"},
                      {"name", "Windows-Wiederherstellungspunkte"},
                      {"vorhanden", vorhanden},
                      {"hinweis", "Jede Aktion fragt einmal nach Administratorrechten."},
                      {"einrichtbar", true},
                      {"system", "windows"},
                      {"neustart", true}}}}))
        << programm;
  }
}

}  // namespace

namespace {

// Each call of status() starts a new shell on the same data folder, with a scripted lsblk in place
// of the real one, and compares the raw answer. That lets one test go through several states of
// disk and settings without touching the real disks.
TEST(ComputerBackup, TheStatusSaysWhetherAndHowTheSystemIsBackedUp) {
  kvtest::Umfeld u;
  const auto bin = u.ordner.pfad() / "bin";
  std::filesystem::create_directories(bin);
  {
    // The quoted 'X' keeps the script's shell from expanding anything in the JSON. The tree puts
    // "/" directly on the partition kvtest2, with no LVM volume in between.
    std::ofstream(bin / "lsblk") << "#!/bin/sh\ncat <<'X'\n"
                                 << R"({"blockdevices":[{"name":"kvtest","type":"disk","mountpoints":[null],"children":[)"
                                 << R"({"name":"kvtest2","type":"part","mountpoints":["/"]}]}]})" << "\nX\n";
  }
  std::filesystem::permissions(bin / "lsblk", std::filesystem::perms::owner_all);
  const auto daten = u.ordner.pfad() / "daten";
  std::filesystem::create_directories(daten);
  // With nullptr the settings file stays as the earlier calls left it; otherwise the stream
  // truncates it, so the given text replaces it whole. It has to be written before the shell
  // starts.
  auto status = [&](const std::string& partition, const char* gespeichert, bool englisch = false) {
    if (gespeichert) std::ofstream(daten / "settings.json") << gespeichert;
    auto umgebung = u.umgebung;
    // The scripted lsblk is found first, while the real PATH behind it still supplies cat, which
    // the script calls.
    umgebung.emplace_back("PATH", bin.string() + ":" + std::getenv("PATH"));
    // The expected suggestion for this name is "test-pc": lower case, without the blank and the
    // umlaut.
    umgebung.emplace_back("COMPUTERNAME", "Test-PC Ä");
    umgebung.emplace_back("KORVANE_SYSTEMPLATTE", (u.ordner.pfad() / "platte.img").string());
    umgebung.emplace_back("KORVANE_SYSTEMPARTITION", partition);
    umgebung.emplace_back("KORVANE_SYSTEMWURZEL", (u.ordner.pfad() / "wurzel").string());
    kvtest::Shell sh(daten, umgebung);
    if (englisch) sh.rufen("sprache_setzen", {{"sprache", "en"}});
    sh.rufen("systemsicherung_status");
    return sh.letzte_antwort;
  };
  // The settings reported when nothing is stored, field by field in the order of the answer.
  const std::string konfig_vorgabe =
      R"({"aktiv":false,"haeufigkeit":"woechentlich","wochentag":7,"monatstag":1,"uhrzeit":"02:00","nurNetzteil":true,"behaltenTaeglich":7,"behaltenWoechentlich":4,"behaltenMonatlich":6,"geraet":""})";
  const std::string verlauf_leer = R"({"letzteOk":null,"letzterVersuch":null,"letzterFehler":null,"letzteNeu":null})";
  EXPECT_EQ(status("2", nullptr), R"({"ok":{"system":"linux","unterstuetzt":true,"eingerichtet":false,"hinweis":"","konfig":)" +
                                      konfig_vorgabe + R"(,"verlauf":)" + verlauf_leer +
                                      R"(,"naechster":null,"fortschritt":null,"geraetVorschlag":"test-pc"}})");
  // Naming the device after the colon makes the difference: it is the partition that lsblk shows
  // holding "/", which lies outside LVM, so "unterstuetzt" turns false and the hint says why.
  EXPECT_EQ(status("2:/dev/kvtest2", nullptr),
            R"({"ok":{"system":"linux","unterstuetzt":false,"eingerichtet":false,"hinweis":"Keine Momentaufnahme möglich: „/“ liegt nicht auf LVM","konfig":)" +
                konfig_vorgabe + R"(,"verlauf":)" + verlauf_leer +
                R"(,"naechster":null,"fortschritt":null,"geraetVorschlag":"test-pc"}})");
  // Only the hint is looked up in the raw text, which is why its quotes appear escaped.
  EXPECT_NE(status("2:/dev/kvtest2", nullptr, true).find(R"("hinweis":"No snapshot possible: \"/\" is not on LVM")"),
            std::string::npos);
  // Set up once, the helper gone since: the hint to set it up again, and the next run.
  const auto a = nlohmann::ordered_json::parse(
      status("2", R"({"systemsicherung":{"aktiv":true,"haeufigkeit":"taeglich","geraet":"pc"},"systemsicherung-verlauf":{"letzteOk":5,"letzterVersuch":"x"}})"));
  // Active and with a device name in the settings, yet not counted as set up.
  EXPECT_EQ(a["ok"]["eingerichtet"], false);
  EXPECT_EQ(a["ok"]["hinweis"],
            "Die Cloud-Sicherung muss einmal neu eingerichtet werden (Sicherheits-Update: den Schlüssel kennt jetzt nur noch "
            "das geschützte Hilfsprogramm) – bitte „Einrichten“.");
  // The stored history had a usable "letzteOk" of 5 beside a "letzterVersuch" of the wrong type.
  // One bad field empties the whole history. The ordered JSON type keeps the field order, so
  // dump() can be compared with the text above.
  EXPECT_EQ(a["ok"]["verlauf"].dump(), verlauf_leer);
  // Taken after the answer, so the next run may lie slightly before this moment; the lower bound
  // allows five seconds for that. The upper bound is a day plus an hour, since a local day can
  // last 25 hours when the clocks change.
  const auto jetzt = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(a["ok"]["naechster"].is_number_integer()) << a;
  EXPECT_GT(a["ok"]["naechster"].get<std::int64_t>(), jetzt - 5);
  EXPECT_LE(a["ok"]["naechster"].get<std::int64_t>(), jetzt + 86400 + 3600);
}

}  // namespace

namespace {

// The last outcome once the running action has ended (at most ten seconds).
Json letztes_abwarten(kvtest::Shell& sh) {
  // 200 rounds with pauses of 50 ms; the time of the calls themselves comes on top.
  for (int i = 0; i < 200; ++i) {
    Json s = sh.rufen("backup_status")["ok"];
    // Both conditions are needed: before an action has ever run, "aktion" is null too, and only
    // "letztes" tells that one has ended.
    if (s["aktion"].is_null() && !s["letztes"].is_null()) return s["letztes"];
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Null after the time limit, so the caller's checks fail and the test does not hang.
  return nullptr;
}

TEST(ComputerBackup, ABackupOnDemandRecordsItsFailureInTheHistoryAndTheProtocol) {
  {
    Angemeldet ohne(false);
    EXPECT_EQ(ohne.sh.rufen("systemsicherung_jetzt"), VERBOTEN);
  }
  Angemeldet u(true);
  // The command answers as soon as the backup has begun. That it fails is learned afterwards, from
  // the status, the history and the protocol, which the rest of the test compares.
  EXPECT_EQ(u.sh.rufen("systemsicherung_jetzt"), kvtest::OK_NULL);
  const Json l = letztes_abwarten(u.sh);
  EXPECT_EQ(l["aktion"], "cloud");
  EXPECT_EQ(l["ok"], false);
  EXPECT_EQ(l["text"], "Die Cloud-Sicherung ist noch nicht eingerichtet.");
  const Json v = u.sh.rufen("systemsicherung_status")["ok"]["verlauf"];
  // The time of the attempt is not predictable, so only its type is checked. "letzteOk" stays
  // null, because a failed run counts as an attempt but not as a success.
  EXPECT_TRUE(v["letzterVersuch"].is_number_integer()) << v;
  EXPECT_EQ(v["letzteOk"], nullptr);
  EXPECT_EQ(v["letzterFehler"], "Die Cloud-Sicherung ist noch nicht eingerichtet.");
  std::vector<std::pair<std::string, std::string>> protokoll;
  // The protocol entry reaches the service on its own and may come after the status already shows
  // the end, so it is waited for separately.
  for (int i = 0; i < 200 && protokoll.empty(); ++i) {
    protokoll = u.dienst.backup_protokoll();
    if (protokoll.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(protokoll.size(), 1u);
  Json eintrag = Json::parse(protokoll[0].second);
  EXPECT_EQ(eintrag["aktion"], "fehler");
  EXPECT_EQ(eintrag["werkzeug"], "cloud");
  // The protocol puts the tool's name before the text; the history above holds the same text
  // without it.
  EXPECT_EQ(eintrag["text"], "cloud: Die Cloud-Sicherung ist noch nicht eingerichtet.");
  // The first part depends on the machine that runs the test, so only the system in brackets is
  // compared.
  EXPECT_TRUE(eintrag["geraet"].get<std::string>().ends_with(" (linux)")) << eintrag;
}

TEST(ComputerBackup, ABackupForADeviceWhoseHelperIsGoneAsksForANewSetUp) {
  // Set up by hand and not through Angemeldet, because the settings file and the additional
  // variable must be in place before the shell starts.
  kvtest::Umfeld u;
  kvfake::Nutzer n;
  n.passwort = "pw";
  n.backup_recht = true;
  u.dienst.nutzer_anlegen("anna", n);
  const auto daten = u.ordner.pfad() / "daten";
  std::filesystem::create_directories(daten);
  // A stored device name means that a backup was set up once. The test creates no helper under
  // "wurzel", so the run has to end with the request to set it up again.
  std::ofstream(daten / "settings.json") << R"({"systemsicherung":{"geraet":"pc","aktiv":false}})";
  auto umgebung = u.umgebung;
  umgebung.emplace_back("KORVANE_SYSTEMWURZEL", (u.ordner.pfad() / "wurzel").string());
  kvtest::Shell sh(daten, umgebung);
  ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), kvtest::OK_NULL);
  EXPECT_EQ(sh.rufen("systemsicherung_jetzt"), kvtest::OK_NULL);
  EXPECT_EQ(letztes_abwarten(sh)["text"],
            "Die Cloud-Sicherung muss einmal neu eingerichtet werden – bitte „Einrichten“.");
}

}  // namespace

namespace {

// The headless shell with a scripted PowerShell that answers each job from
// its script, run through a stand-in elevation program.
struct Punkte : kvtest::Umfeld {
  // The scripts and variables come first and the shell last, since a process receives its
  // environment when it starts. This is also why sh is a pointer filled in the body.
  explicit Punkte(bool recht) {
    const auto o = ordner.pfad();
    std::filesystem::create_directories(o / "bin");
    schreiben(o / "bin" / "powershell",
              kvtest::punkte_powershell(o,
                                        R"([{"id":3,"zeit":"2024-01-01T10:00:00","beschreibung":"alt"},)"
                                        R"({"id":4,"zeit":"2024-02-01T10:00:00","beschreibung":"neu"}])",
                                        R"({"ok":false,"fehler":"Dienst deaktiviert"})"));
    // Runs the command it is given as it stands, as if the user had agreed to the prompt.
    pkexec_setzen("exec \"$@\"");
    umgebung.emplace_back("KORVANE_POWERSHELL", (o / "bin" / "powershell").string());
    umgebung.emplace_back("KORVANE_PKEXEC", (o / "bin" / "pkexec").string());
    kvfake::Nutzer n;
    n.passwort = "pw";
    n.backup_recht = recht;
    dienst.nutzer_anlegen("anna", n);
    sh = std::make_unique<kvtest::Shell>(o / "daten", umgebung);
    EXPECT_EQ(sh->rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), kvtest::OK_NULL);
  }
  // Truncating lets a test swap a script while the shell is running; the next start of the program
  // then executes the new text.
  static void schreiben(const std::filesystem::path& p, const std::string& rumpf) {
    std::ofstream(p, std::ios::trunc) << "#!/bin/sh\n" << rumpf;
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  void pkexec_setzen(const std::string& rumpf) { schreiben(ordner.pfad() / "bin" / "pkexec", rumpf + "\n"); }
  // The protocol entries in the order in which the service received them. The device is removed
  // because it depends on the machine running the test.
  Json eintraege() const {
    Json j = Json::array();
    for (const auto& [wer, text] : dienst.backup_protokoll()) {
      Json e = Json::parse(text);
      e.erase("geraet");
      j.push_back(e);
    }
    return j;
  }
  std::unique_ptr<kvtest::Shell> sh;
};

TEST(ComputerBackup, RestorePointsThroughTheElevatedJobsWithTheirProtocolEntries) {
  Punkte u(true);
  // The script lists point 3 before point 4; the answer has the newer one first, turns the numeric
  // ids into strings and adds the kind to each.
  const Json liste = u.sh->rufen("backup_liste");
  EXPECT_EQ(liste, Json({{"ok",
                          {{{"id", "4"}, {"zeit", "2024-02-01T10:00:00"}, {"beschreibung", "neu"}, {"art", "wiederherstellungspunkt"}},
                           {{"id", "3"}, {"zeit", "2024-01-01T10:00:00"}, {"beschreibung", "alt"}, {"art", "wiederherstellungspunkt"}}}}}));
  // The line break is dropped without a replacement and the program's name is put in front, so
  // "vor\nUpdate" arrives as "Korvane: vorUpdate".
  EXPECT_EQ(u.sh->rufen("backup_erstellen", {{"beschreibung", "vor\nUpdate"}}), kvtest::OK_NULL);
  // erstellt.json holds what the scripted PowerShell received. If it is missing, "null" is parsed
  // and the comparison fails without an exception.
  EXPECT_EQ(Json::parse(kv::datei::lesen(u.ordner.pfad() / "erstellt.json").value_or("null")),
            Json({{"beschreibung", "Korvane: vorUpdate"}}));
  // Kept so that the refused confirmation below can be shown to leave the last outcome as it was.
  const Json letztes_vorher = u.sh->rufen("backup_status")["ok"]["letztes"];
  EXPECT_EQ(letztes_vorher["aktion"], "erstellen");
  // A word other than the capital one claims nothing and sends nothing.
  EXPECT_EQ(u.sh->rufen("backup_wiederherstellen", {{"id", "4"}, {"bestaetigung", "wiederherstellen"}}),
            fehler("other", "Bitte zur Bestätigung WIEDERHERSTELLEN eintippen."));
  EXPECT_EQ(u.sh->rufen("backup_status")["ok"]["letztes"], letztes_vorher);
  // The confirmation word is trimmed before it is compared, but the id is not: " 7" is refused
  // because of its blank.
  EXPECT_EQ(u.sh->rufen("backup_wiederherstellen", {{"id", " 7"}, {"bestaetigung", " WIEDERHERSTELLEN "}}),
            fehler("other", "Ungültiger Wiederherstellungspunkt."));
  EXPECT_FALSE(std::filesystem::exists(u.ordner.pfad() / "zurueck.json"));
  // "+7" is read as the number 7, and this is what the job gets, while the protocol below keeps
  // the id as typed.
  EXPECT_EQ(u.sh->rufen("backup_wiederherstellen", {{"id", "+7"}, {"bestaetigung", "WIEDERHERSTELLEN"}}), kvtest::OK_NULL);
  EXPECT_EQ(Json::parse(kv::datei::lesen(u.ordner.pfad() / "zurueck.json").value_or("null")), Json({{"id", 7}}));
  // The shell's own advice; the scripted error "Dienst deaktiviert" does not appear in it.
  const std::string aus = "Der Computerschutz (Systemwiederherstellung) ist ausgeschaltet – mit „Einrichten“ einschalten.";
  EXPECT_EQ(u.sh->rufen("backup_einrichten"), fehler("other", aus));
  // A restore is recorded before its id is checked, so " 7" has both an announcement and a
  // failure. The two blanks in "zurückspielen  7" come from the id's own. The mistyped
  // confirmation and the listing leave no entry.
  Json erwartet = Json::parse(R"([
    {"aktion":"erstellt","text":"Korvane: vorUpdate","werkzeug":"windows-wiederherstellung"},
    {"aktion":"wiederherstellen","text":" 7","werkzeug":"windows-wiederherstellung"},
    {"aktion":"fehler","text":"zurückspielen  7: Ungültiger Wiederherstellungspunkt.","werkzeug":"windows-wiederherstellung"},
    {"aktion":"wiederherstellen","text":"+7","werkzeug":"windows-wiederherstellung"}])");
  erwartet.push_back({{"aktion", "fehler"}, {"text", "einrichten: " + aus}, {"werkzeug", "windows-wiederherstellung"}});
  EXPECT_EQ(u.eintraege(), erwartet);

  // A declined prompt.
  u.pkexec_setzen("exit 126");
  // The real pkexec also ends with 126 when its dialog is dismissed. The shell picks up the
  // replaced script without a restart, as the program is started anew for the job.
  EXPECT_EQ(u.sh->rufen("backup_liste"), fehler("other", "Keine Administratorrechte – die Abfrage wurde abgelehnt."));
}

TEST(ComputerBackup, ARestoreWithoutTheProtocolEntryDoesNotHappen) {
  Punkte u(false);
  EXPECT_EQ(u.sh->rufen("backup_liste"), VERBOTEN);
  // The restore asks no right of its own, but the service refuses its entry.
  EXPECT_EQ(u.sh->rufen("backup_wiederherstellen", {{"id", "7"}, {"bestaetigung", "WIEDERHERSTELLEN"}}), VERBOTEN);
  EXPECT_FALSE(std::filesystem::exists(u.ordner.pfad() / "zurueck.json"));
  EXPECT_EQ(u.sh->rufen("backup_status"), Json({{"ok", {{"aktion", nullptr}, {"seit", nullptr}, {"letztes", nullptr}}}}));
}

}  // namespace
