/*
 * Runs the set-up as root inside a temporary system root and checks what it leaves on disk:
 * copies, modes, ACLs, unit, polkit rule, configuration and marker. The fixture writes a job file
 * and hands its path and SHA-256 digest to einrichten_mit; the tests then read the results through
 * the same folder functions the program uses. One test goes on to send a job through the channel
 * to a shell script installed as the helper, and another runs refused jobs over an existing
 * installation. The text tests at the end work without the fixture.
 */
#include "systemsicherung_win/einrichten.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/shell_helfer.hpp"
#include "platform/prozess.hpp"
#include "systemsicherung/fortschritt.hpp"
#include "systemsicherung_win/datensaetze.hpp"
#include "systemsicherung_win/kanal.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "testing/hilfen.hpp"
#include "testing/systemplatte.hpp"
#include "util/ascii.hpp"
#include "util/datei.hpp"

namespace kv::systemsicherung_win {
namespace {

namespace fs = std::filesystem;

// 23 letters and digits, so within the allowed 20 to 200. The refused cases below derive their bad
// passwords from it, for example its first 19 characters or the whole with a hyphen added.
const std::string PASSWORT = "abcdefghij0123456789XYZ";

// A file that can't be read becomes "<fehlt>", so a failed comparison shows the reason in its
// output.
std::string lesen(const fs::path& p) { return datei::lesen(p).value_or("<fehlt>"); }

void schreiben(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// With -n the entries carry numeric ids, so the tests can search for 65534 whatever the account is
// called; -p keeps the leading slash of the path.
std::string acl(const fs::path& p) {
  auto r = platform::prozess_ausfuehren("getfacl", {"-n", "-p", p.string()});
  return r ? r->ausgabe : std::string();
}

// Lets the kernel judge the whole path as that user: cat succeeds only if every folder above can
// be entered and the file itself can be read. This is why the set-up of the fixture opens the
// temporary root to 0755.
bool kann_lesen_als(const std::string& nutzer, const fs::path& p) {
  auto r = platform::prozess_ausfuehren("runuser", {"-u", nutzer, "--", "cat", p.string()});
  return r && r->exit_code == 0;
}

// A temporary system root, a protected folder with a small program to
// install, and the job folder of the invoking user (root here).
class Einrichten : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is. The paths
    // are then still empty.
    if (::getuid() != 0) GTEST_SKIP() << "the set-up runs as root";
    ::chmod(wurzel_.pfad().c_str(), 0755);
    wurzel_env_.emplace("KORVANE_SYSTEMWURZEL", wurzel_.pfad().string());
    // The folder lies beside the test binary because the set-up wants every folder above the
    // program to be root's and writable by nobody else, which a world-writable temporary folder is
    // not. The build folder has to meet that rule too. mkdtemp replaces the XXXXXX in place, so
    // the pattern must be a modifiable string.
    std::string muster = (fs::canonical("/proc/self/exe").parent_path() / "kv-einrichten-XXXXXX").string();
    geschuetzt_ = ::mkdtemp(muster.data());
    ::chmod(geschuetzt_.c_str(), 0755);
    programm_ = geschuetzt_ / "korvane";
    schreiben(programm_, "#!/bin/sh\necho helfer\n");
    ::chmod(programm_.c_str(), 0755);
    // restic must be installed for these tests. canonical follows links, so the path given to the
    // set-up is the file itself.
    restic_ = fs::canonical(*platform::programm_suchen("restic"));
    jobs_ = wurzel_.pfad() / "jobs";
    fs::create_directories(jobs_);
    ::chmod(jobs_.c_str(), 0700);
  }
  void TearDown() override {
    std::error_code ec;
    // Empty when SetUp skipped before making the folder. The error code keeps a failed removal
    // from throwing out of the teardown.
    if (!geschuetzt_.empty()) fs::remove_all(geschuetzt_, ec);
  }

  // Writes the job and answers its path and digest.
  std::pair<std::string, std::string> job(const Geheim& g, const char* name = "einrichten.json") {
    const fs::path p = jobs_ / name;
    const std::string text = geheim_json(g);
    schreiben(p, text);
    ::chmod(p.c_str(), 0600);
    // The digest covers exactly the text written above. A test that changes the file afterwards
    // gets a mismatch unless it computes the digest anew.
    return {p.string(), sha256_hex(text)};
  }

  // The plain case: job and digest belong together and the program is the fixture's own.
  int einrichten(const Geheim& g) {
    auto [p, sha] = job(g);
    return einrichten_mit(programm_, restic_, p, sha);
  }

  testing::TempOrdner wurzel_;
  // Declared after wurzel_ and so destroyed before it: the variable never outlives the folder it
  // names. It is optional because SetUp fills it only once the root check has passed.
  std::optional<testing::Umgebung> wurzel_env_;
  fs::path geschuetzt_, programm_, restic_, jobs_;
};

TEST_F(Einrichten, InstallsCopiesRightsUnitRuleAndMarkerAndSetsUpAgainOverAnIntactInstallation) {
  // The uid 65534 stands for the account nobody, as the runuser calls and the polkit check below
  // expect.
  ASSERT_EQ(einrichten({"buero-pc", PASSWORT, "65534"}), 0);
  const fs::path install = helfer_installationsordner();
  const fs::path daten = helfer_datenordner();

  EXPECT_EQ(lesen(install / "korvane-sicherung"), lesen(programm_));
  EXPECT_EQ(lesen(install / "korvane-restic"), lesen(restic_));
  // The folders daten, ausgabe and auftrag are not in this table: once a folder has ACL entries
  // for named users, the group bits of st_mode show the ACL mask. Their rights are checked through
  // getfacl further down.
  for (const auto& [pfad, modus] : std::vector<std::pair<fs::path, mode_t>>{{install, 0755},
                                                                             {install / "korvane-sicherung", 0755},
                                                                             {install / "korvane-restic", 0755},
                                                                             {daten / "konfig.json", 0600},
                                                                             {daten / "cache", 0700}}) {
    struct stat st {};
    ASSERT_EQ(::stat(pfad.c_str(), &st), 0) << pfad;
    // The mask 07777 drops the file type but keeps setuid, setgid and sticky, so an unexpected
    // special bit fails the comparison as well.
    EXPECT_EQ(st.st_mode & 07777, modus) << pfad;
    EXPECT_EQ(st.st_uid, 0u) << pfad;
  }
  EXPECT_EQ(lesen(daten / "konfig.json"), geheim_json({"buero-pc", PASSWORT, "65534"}));
  EXPECT_EQ(lesen(helfer_ausgabeordner() / "eingerichtet.json"), R"({"geraet":"buero-pc","version":"1"})");
  EXPECT_FALSE(fs::exists(helfer_ausgabeordner() / "einrichten-fehler.txt"));

  const std::string daten_acl = acl(daten);
  // Execute alone lets the user pass through daten to the folders below without listing it.
  // Without a default entry, new files such as konfig.json inherit nothing for this user.
  EXPECT_NE(daten_acl.find("user:65534:--x"), std::string::npos) << daten_acl;
  EXPECT_EQ(daten_acl.find("default:"), std::string::npos) << daten_acl;
  const std::string aus_acl = acl(helfer_ausgabeordner());
  // The line break in front ties the match to the access entry. Without it the default entry,
  // which contains the same words, would satisfy the search too.
  EXPECT_NE(aus_acl.find("\nuser:65534:r-x"), std::string::npos) << aus_acl;
  EXPECT_NE(aus_acl.find("default:user:65534:r-x"), std::string::npos) << aus_acl;
  const std::string auf_acl = acl(helfer_auftragsordner());
  // The channel runs as this user and creates, renames and deletes its job files here, so it needs
  // write access; for the output folder above, reading is enough.
  EXPECT_NE(auf_acl.find("\nuser:65534:rwx"), std::string::npos) << auf_acl;
  EXPECT_NE(auf_acl.find("default:user:65534:rwx"), std::string::npos) << auf_acl;
  EXPECT_EQ(acl(daten / "cache").find("65534"), std::string::npos);
  // What the rights mean for the set-up user: the marker yes, the password no.
  EXPECT_TRUE(kann_lesen_als("nobody", helfer_ausgabeordner() / "eingerichtet.json"));
  EXPECT_FALSE(kann_lesen_als("nobody", daten / "konfig.json"));

  const std::string dienst = lesen(dienst_pfad());
  EXPECT_NE(dienst.find("Type=oneshot\n"), std::string::npos) << dienst;
  EXPECT_NE(dienst.find("ExecStart=\"" + (install / "korvane-sicherung").string() + "\" --kv-systemsicherung\n"),
            std::string::npos)
      << dienst;
  const std::string regel = lesen(polkit_regel_pfad());
  // The job carries a uid, but the rule compares account names, so the set-up has to look the name
  // up.
  EXPECT_NE(regel.find("subject.user == \"nobody\""), std::string::npos) << regel;
  EXPECT_NE(regel.find("\"korvane-systemsicherung.service\""), std::string::npos) << regel;
  EXPECT_NE(regel.find("\"start\""), std::string::npos) << regel;

  // A second set-up for another device and user replaces configuration,
  // rights, rule and marker and clears a failure text left from before.
  schreiben(helfer_ausgabeordner() / "einrichten-fehler.txt", "alt");
  auto [p, sha] = job({"zweiter", PASSWORT + "9", "0"});
  // The digest goes in as capitals here, so the comparison must not depend on the case of the hex
  // digits.
  ASSERT_EQ(einrichten_mit(programm_, restic_, p, ascii::gross(sha)), 0);
  EXPECT_EQ(lesen(helfer_ausgabeordner() / "eingerichtet.json"), R"({"geraet":"zweiter","version":"1"})");
  EXPECT_EQ(lesen(daten / "konfig.json"), geheim_json({"zweiter", PASSWORT + "9", "0"}));
  EXPECT_FALSE(fs::exists(helfer_ausgabeordner() / "einrichten-fehler.txt"));
  // Neither an access nor a default entry of the first user may survive, or that user could still
  // place jobs.
  EXPECT_EQ(acl(helfer_auftragsordner()).find("65534"), std::string::npos);
  EXPECT_NE(lesen(polkit_regel_pfad()).find("subject.user == \"root\""), std::string::npos);
}

// The installed program is a stand-in helper that answers a job the way the
// helper does; the stand-in systemctl runs the unit's ExecStart line.
TEST_F(Einrichten, TheChannelStartsTheInstalledUnitAndFollowsItsJobToTheEnd) {
  // The script finds the id with a pattern anchored at the start of the text, so it relies on "id"
  // being the first key and on the compact form without blanks. Each status is written to
  // status.tmp and then moved, so a reader never meets half a record. The two seconds of sleep are
  // longer than the channel's one second between reads, which gives the running status time to be
  // seen before the final one replaces it.
  schreiben(programm_, R"SH(#!/bin/sh
[ "$1" = --kv-systemsicherung ] || exit 2
D="$(dirname "$0")/daten"
id=$(sed -n 's/^{"id":"\([0-9a-f-]*\)".*/\1/p' "$D/auftrag/auftrag.json")
[ -n "$id" ] || exit 2
s() { printf '%s' "$1" > "$D/ausgabe/status.tmp" && mv "$D/ausgabe/status.tmp" "$D/ausgabe/status.json"; }
s '{"id":"'$id'","zustand":"laeuft","schritt":"Alte Stände werden aufgeräumt …","fertig":50,"gesamt":200,"zeit":'$(date +%s)'}'
sleep 2
s '{"id":"'$id'","zustand":"fertig","fertig":200,"gesamt":200,"zeit":'$(date +%s)',"neu":7}'
)SH");
  ASSERT_EQ(einrichten({"buero-pc", PASSWORT, "65534"}), 0);
  ASSERT_TRUE(kanal::eingerichtet_lesen("buero-pc"));
  const fs::path bin = testing::systemctl_stellvertreter(wurzel_.pfad() / "bin").parent_path();
  const char* alt = std::getenv("PATH");
  testing::Umgebung pfad("PATH", bin.string() + ":" + (alt ? alt : "/usr/bin:/bin"));
  // The progress is shared by the whole process. It is cleared here so that nothing from another
  // test is recorded, and again at the end so that nothing is left behind.
  systemsicherung::fortschritt_setzen(std::nullopt);

  std::vector<systemsicherung::Fortschritt> gesehen;
  auto uhr = kanal::system_uhr();
  // Copied before the member is replaced; the new function calls this copy and not itself.
  const auto schlafen = uhr.schlafen;
  // The channel sleeps before each read, so every call records what the previous read published.
  // The first call finds the progress just cleared and records nothing, which makes the first
  // entry the running status.
  uhr.schlafen = [&](std::stop_token stop, std::chrono::milliseconds d) {
    if (auto f = systemsicherung::fortschritt_lesen()) gesehen.push_back(*f);
    return schlafen(stop, d);
  };
  auto r = kanal::helfer_auftrag_ausfuehren("sichern", "rest:http://127.0.0.1:1/buero-pc/", {7, 4, 12}, std::nullopt, {}, uhr);
  ASSERT_TRUE(r.has_value()) << api_fehler_text(r.error());
  EXPECT_EQ(r->zustand, "fertig");
  EXPECT_EQ(r->neu, std::optional<std::uint64_t>(7));
  ASSERT_FALSE(gesehen.empty());
  // 50 of 200 bytes give 25.0 percent.
  EXPECT_EQ(gesehen.front(), (systemsicherung::Fortschritt{"Alte Stände werden aufgeräumt …", 25.0, 50, 200}));
  // The final status names no step, so the earlier step text stays while the numbers move on to
  // 200 of 200, which is 100.0 percent.
  EXPECT_EQ(systemsicherung::fortschritt_lesen(), (systemsicherung::Fortschritt{"Alte Stände werden aufgeräumt …", 100.0, 200, 200}));
  EXPECT_FALSE(fs::exists(helfer_auftragsordner() / "auftrag.json"));
  systemsicherung::fortschritt_setzen(std::nullopt);
}

// One refused set-up: geheim is written as a valid job file first, then aendern spoils one thing,
// and text is what the failure file must hold.
struct Abgelehnt {
  const char* name;
  // Changes the job path and digest (or the program) after the job was written.
  std::function<void(std::string& pfad, std::string& sha, fs::path& programm, const fs::path& wurzel)> aendern;
  Geheim geheim;
  std::string text;  // the failure text, or its beginning when it ends in ": "
};

TEST_F(Einrichten, RefusedJobsExitWithTwoAndTheTextAndLeaveTheEarlierInstallation) {
  // The earlier installation gives the refused jobs something to damage, and it provides the
  // output folder in which the failure text is expected.
  ASSERT_EQ(einrichten({"frueher", PASSWORT, "65534"}), 0);
  const std::string konfig_vorher = lesen(helfer_datenordner() / "konfig.json");
  const std::string programm_vorher = lesen(helfer_installationsordner() / "korvane-sicherung");
  const Geheim gut{"neu", PASSWORT, "0"};
  const auto nichts = [](std::string&, std::string&, fs::path&, const fs::path&) {};
  const std::vector<Abgelehnt> faelle = {
      {"changed after its digest",
       [](std::string& p, std::string&, fs::path&, const fs::path&) { std::ofstream(p, std::ios::app) << " "; }, gut,
       "Auftrag wurde verändert – abgebrochen."},
      {"digest of 63 digits", [](std::string&, std::string& s, fs::path&, const fs::path&) { s.pop_back(); }, gut,
       "Auftrag wurde verändert – abgebrochen."},
      {"no digest", [](std::string&, std::string& s, fs::path&, const fs::path&) { s.clear(); }, gut,
       "Auftrag wurde verändert – abgebrochen."},
      {"no job path", [](std::string& p, std::string&, fs::path&, const fs::path&) { p.clear(); }, gut,
       "Auftrag nicht lesbar."},
      {"the job is a link",
       [](std::string& p, std::string&, fs::path&, const fs::path& w) {
         // The content stays the same and the digest still matches, so the link itself is the only
         // reason to refuse.
         fs::rename(p, w / "echt.json");
         fs::create_symlink(w / "echt.json", p);
       },
       gut, "Auftrag abgelehnt: "},
      {"another user's job file", [](std::string& p, std::string&, fs::path&, const fs::path&) { ::chown(p.c_str(), 65534, 65534); },
       gut, "Auftrag abgelehnt: "},
      {"a uid of no account", nichts, {"neu", PASSWORT, "3999999999"}, "Auftrag ungültig."},
      {"a uid of eleven digits", nichts, {"neu", PASSWORT, "10000000000"}, "Auftrag ungültig."},
      {"a user name for the uid", nichts, {"neu", PASSWORT, "root"}, "Auftrag ungültig."},
      {"a password of 19", nichts, {"neu", PASSWORT.substr(0, 19), "0"}, "Auftrag ungültig."},
      {"a password of 201", nichts, {"neu", std::string(201, 'a'), "0"}, "Auftrag ungültig."},
      {"a password with a hyphen", nichts, {"neu", PASSWORT + "-", "0"}, "Auftrag ungültig."},
      {"a device name with a capital", nichts, {"Neu", PASSWORT, "0"}, "Auftrag ungültig."},
      {"a job that is no record",
       [](std::string& p, std::string& s, fs::path&, const fs::path&) {
         // The digest is renewed together with the text. Otherwise the job would already fail as
         // changed and never reach the check of its fields.
         schreiben(p, R"({"geraet":"neu"})");
         s = sha256_hex(std::string(R"({"geraet":"neu"})"));
       },
       gut, "Auftrag ungültig."},
      {"the program in a folder others may write",
       [](std::string&, std::string&, fs::path& prog, const fs::path& w) {
         fs::create_directories(w / "offen");
         ::chmod((w / "offen").c_str(), 0777);
         fs::copy_file(prog, w / "offen/korvane");
         // Only this round's path is redirected; the fixture's program stays where it is.
         prog = w / "offen/korvane";
       },
       gut, "Programm liegt nicht in einem geschützten Ordner: " + (wurzel_.pfad() / "offen/korvane").string()},
      {"the program writable by its group",
       [](std::string&, std::string&, fs::path& prog, const fs::path&) { ::chmod(prog.c_str(), 0775); }, gut,
       "Programm liegt nicht in einem geschützten Ordner: " + programm_.string()},
  };
  // The fixture's program goes back to 0755 at the start of each round, because the last case
  // changes the mode of that shared file.
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ::chmod(programm_.c_str(), 0755);
    auto [p, sha] = job(f.geheim);
    fs::path prog = programm_;
    f.aendern(p, sha, prog, wurzel_.pfad());
    EXPECT_EQ(einrichten_mit(prog, restic_, p, sha), 2);
    const std::string text = lesen(helfer_ausgabeordner() / "einrichten-fehler.txt");
    // Texts ending in ": " continue with a reason that is not fixed here, so the test asks for the
    // beginning and for something after it.
    if (f.text.ends_with(": "))
      EXPECT_TRUE(text.starts_with(f.text) && text.size() > f.text.size()) << text;
    else
      EXPECT_EQ(text, f.text);
    // Marker, configuration and program must still be the earlier ones, so a refusal has to come
    // before anything is replaced.
    EXPECT_EQ(lesen(helfer_ausgabeordner() / "eingerichtet.json"), R"({"geraet":"frueher","version":"1"})");
    EXPECT_EQ(lesen(helfer_datenordner() / "konfig.json"), konfig_vorher);
    EXPECT_EQ(lesen(helfer_installationsordner() / "korvane-sicherung"), programm_vorher);
    std::error_code ec;
    fs::remove(wurzel_.pfad() / "echt.json", ec);
    fs::remove_all(wurzel_.pfad() / "offen", ec);
    // Removed by its fixed name because a case may have cleared p. A link left here would make the
    // next job write through to its target, and a file given to another user would keep that
    // owner.
    fs::remove(jobs_ / "einrichten.json", ec);
  }
}

TEST_F(Einrichten, AFirstInstallationRefusedEarlyLeavesOnlyTheExitCode) {
  auto [p, sha] = job({"neu", PASSWORT, "0"});
  // One digit too many makes 65. The refusal comes before the install folder exists, so there is
  // no place for a failure text.
  EXPECT_EQ(einrichten_mit(programm_, restic_, p, sha + "0"), 2);
  EXPECT_FALSE(fs::exists(helfer_installationsordner()));
}

TEST(EinrichtenText, TheUnitQuotesAnyInstallPath) {
  // Inside the quotes, a double quote and a backslash each get a backslash in front, and a percent
  // sign is doubled because systemd would expand it as a specifier. The apostrophe and the blank
  // need nothing.
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"/opt/korvane-systemsicherung/korvane-sicherung", "\"/opt/korvane-systemsicherung/korvane-sicherung\""},
      {"/tmp/it's a \"test\"/100%/a\\b", "\"/tmp/it's a \\\"test\\\"/100%%/a\\\\b\""},
  };
  for (const auto& [pfad, erwartet] : faelle)
    EXPECT_NE(dienst_text(pfad).find("\nExecStart=" + erwartet + " --kv-systemsicherung\n"), std::string::npos) << pfad;
  // The account name lands in a JavaScript string of the rule, where an unescaped quote would end
  // the string early.
  EXPECT_NE(polkit_regel_text("a\"b\\c").find("subject.user == \"a\\\"b\\\\c\""), std::string::npos);
}

TEST(EinrichtenText, UidAndPasswordRules) {
  EXPECT_TRUE(sid_pruefen("0"));
  EXPECT_TRUE(sid_pruefen("65534"));
  // The eleven digits break the length rule. 4294967295 is the 32-bit form of -1, which is no
  // valid uid, and 3999999999 has an allowed length but must name no account on the test machine.
  for (const char* s : {"", "-1", "+0", " 0", "0x1", "12345678901", "4294967295", "3999999999"})
    EXPECT_FALSE(sid_pruefen(s)) << s;
  EXPECT_TRUE(passwort_pruefen(std::string(20, 'a')));
  EXPECT_TRUE(passwort_pruefen(std::string(200, '7')));
  // The last two have 20 and 21 bytes, a permitted length, so they are refused for their
  // characters: a hyphen, and the two UTF-8 bytes of "ä".
  for (const std::string& p : {std::string(19, 'a'), std::string(201, 'a'), std::string(19, 'a') + "-",
                               std::string(19, 'a') + "\xc3\xa4"})
    EXPECT_FALSE(passwort_pruefen(p)) << p;
}

}  // namespace
}  // namespace kv::systemsicherung_win
