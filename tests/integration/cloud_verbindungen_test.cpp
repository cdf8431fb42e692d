// Cloud connections with the real rclone: the encrypted configuration and its
// password, and a Nextcloud stand-in ("rclone serve webdav" over TLS).
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "cloud/korvane_remote.hpp"
#include "cloud/rclone.hpp"
#include "platform/schluesselbund.hpp"
#include "rclone_peers.hpp"
#include "util/datei.hpp"

namespace {

using Json = nlohmann::json;
using A = kv::testing::HeadlessAnwendung;

// Eight threads ask for the configuration password while none exists yet. Whichever creates it,
// all must receive the same one, and it must be the one in the keyring; a thread keeping a
// different password could encrypt the file so that nobody can open it later. The rest follows
// that password: into the encrypted file, through rclone by hand and through the program, and
// finally to its loss.
TEST(RcloneKonfiguration, ConcurrentFirstCallersShareOnePasswordThatOpensTheFile) {
  kvtest::CloudUmfeld c;
  A a(c.u.ordner.pfad() / "daten");
  std::vector<std::string> gesehen(8);
  {
    std::vector<std::jthread> faeden;
    for (std::size_t i = 0; i < gesehen.size(); ++i)
      faeden.emplace_back([&, i] {
        auto p = kv::cloud::rclone_config_passwort(a.app);
        // A failure is kept as text in the thread's own slot, so it appears in the length check
        // below instead of being lost in the thread.
        gesehen[i] = p ? p->text() : "fehler: " + p.error().text;
      });
  }
  const std::string pw = gesehen[0];
  // 48 hexadecimal digits stand for 24 bytes. The test stops here if that fails, as everything
  // after it uses this password.
  ASSERT_EQ(pw.size(), 48u) << pw;
  EXPECT_EQ(pw.find_first_not_of("0123456789abcdef"), std::string::npos);
  for (const auto& g : gesehen) EXPECT_EQ(g, pw);
  auto gespeichert = kv::platform::geheimnis_lesen("rclone-config");
  // Two levels: the outer value says whether the keyring could be read, the inner one whether the
  // entry exists. The last line of this test reads the outer one unchecked and expects the inner
  // one to be empty.
  ASSERT_TRUE(gespeichert && *gespeichert);
  EXPECT_EQ((*gespeichert)->text(), pw);

  ASSERT_TRUE(kv::cloud::rclone_config_encrypted(a.app));
  const auto datei = a.app.datenordner() / "rclone" / "rclone.conf";
  EXPECT_TRUE(kv::cloud::ist_verschluesselt(*kv::datei::lesen(datei)));
  // Exactly 0600 for the file and 0700 for its folder; the mask leaves only the permission bits to
  // compare.
  EXPECT_EQ(std::filesystem::status(datei).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(datei.parent_path()).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

  // By hand, with the stored password, rclone reads the file.
  kvtest::Kind hand({"sh", "-c", "rclone --config \"$1\" config dump > \"$2\"", "sh", datei.string(), (c.u.ordner.pfad() / "dump").string()},
                    {{"RCLONE_CONFIG_PASS", pw}}, false);
  // The paths reach the shell as $1 and $2, so they need no quoting in the script text, and the
  // password travels in the environment variable rclone reads for it.
  EXPECT_EQ(hand.warten(), 0);
  // A dump without remotes is an empty object: the file could be decrypted and holds nothing yet.
  EXPECT_EQ(Json::parse(*kv::datei::lesen(c.u.ordner.pfad() / "dump")), Json::object());
  // Through the program, with the stored password.
  EXPECT_EQ(A::wert(a.rufen("cloud_remotes")), Json::array());

  // An encrypted file whose password went missing never gets a new one.
  ASSERT_TRUE(kv::platform::geheimnis_loeschen("rclone-config"));
  auto r = a.rufen("cloud_remotes");
  // The loss has to be reported as a keyring error. A freshly made password could not open the
  // existing file and would only hide the cause, so the entry must still be missing afterwards.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(A::wert(r)["code"], "keyring");
  EXPECT_FALSE(*kv::platform::geheimnis_lesen("rclone-config"));
}

TEST(RcloneKonfiguration, ADamagedFileGivesRclonesLineAndStaysAsItWas) {
  kvtest::CloudUmfeld c;
  A a(c.u.ordner.pfad() / "daten");
  // Creates the password and a good file first. The error further down then comes from the file's
  // content and not from a missing keyring entry, which would give the code "keyring".
  ASSERT_TRUE(kv::cloud::rclone_config_encrypted(a.app));
  const auto datei = a.app.datenordner() / "rclone" / "rclone.conf";
  // Keeps the heading of an encrypted rclone file, but the body is not valid base64, so rclone
  // itself has to fail on it.
  const std::string kaputt = "# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\nkein-base64!!\n";
  std::ofstream(datei) << kaputt;
  auto r = a.rufen("cloud_remotes");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(A::wert(r)["code"], "other");
  EXPECT_TRUE(A::wert(r)["message"].get<std::string>().starts_with("rclone: ")) << A::wert(r);
  // Compared byte for byte: a file that cannot be read must not be replaced by a new, empty
  // configuration.
  EXPECT_EQ(*kv::datei::lesen(datei), kaputt);
}

// Fixture with a WebDAV server over TLS and a program that has no connection yet; unlike a
// transfer, this needs no login to the service. The two folders and two files are named so that
// sorting by kind and sorting by name give different results.
class Nextcloud : public ::testing::Test {
 protected:
  Nextcloud()
      : dateien(c.u.ordner.pfad() / "nextcloud"),
        nc(dateien, "anna", "app-pw", "/remote.php/dav/files/anna", &c.u.dienst.zertifikate()) {
    std::filesystem::create_directories(dateien / "A");
    std::filesystem::create_directories(dateien / "z");
    std::ofstream(dateien / "b.txt") << "bbb";
    std::ofstream(dateien / "a.txt") << "a";
  }
  // Without a url it uses the test server's address with a slash at the end, so the program has to
  // cope with that form as well. The answer is null on success.
  Json hinzufuegen(const std::string& name, const std::string& passwort, const std::string& url = "") {
    return A::wert(a.rufen("cloud_add_nextcloud", {{"name", name}, {"url", url.empty() ? nc.adresse() + "/" : url}, {"user", "anna"}, {"password", passwort}}));
  }

  kvtest::CloudUmfeld c;
  std::filesystem::path dateien;
  kvtest::RcloneWebdav nc;
  // Declared last because its data folder comes from c, and destroyed first for the same reason.
  A a{c.u.ordner.pfad() / "daten"};
};

TEST_F(Nextcloud, AddListRemoveWithoutASecretOnAnyCommandLine) {
  // No configuration yet: no rclone, no keyring entry.
  EXPECT_EQ(A::wert(a.rufen("cloud_remotes")), Json::array());
  // Listing connections must not create anything: without a configuration file the answer is
  // simply an empty list.
  EXPECT_TRUE(c.aufnahme.aufrufe().empty());
  EXPECT_FALSE(*kv::platform::geheimnis_lesen("rclone-config"));

  auto falsch = hinzufuegen("Work", "falsch");
  ASSERT_TRUE(falsch.contains("code")) << falsch;
  EXPECT_TRUE(falsch["message"].get<std::string>().starts_with("Anmeldung bei der Nextcloud fehlgeschlagen (rclone: ")) << falsch;
  // The connection is only kept if the login works; a wrong password leaves no entry behind.
  EXPECT_EQ(A::wert(a.rufen("cloud_remotes")), Json::array());

  // The name is trimmed and put in lower case, " Work " becoming "work". Later calls and the
  // remote "kv-work" use that form.
  EXPECT_EQ(hinzufuegen(" Work ", "app-pw"), nullptr);
  EXPECT_EQ(A::wert(a.rufen("cloud_remotes")), Json::parse(R"([{"name":"work","kind":"webdav"}])"));
  const auto datei = a.app.datenordner() / "rclone" / "rclone.conf";
  EXPECT_TRUE(kv::cloud::ist_verschluesselt(*kv::datei::lesen(datei)));

  auto liste = A::wert(a.rufen("cloud_list", {{"name", "work"}, {"path", ""}}));
  ASSERT_TRUE(liste.is_array()) << liste;
  std::vector<std::string> namen;
  for (const auto& e : liste) namen.push_back(e["name"]);
  // Folders come first, then files, each group by name. Sorting by name alone would put "z" last.
  EXPECT_EQ(namen, (std::vector<std::string>{"A", "z", "a.txt", "b.txt"}));
  // Index 3 is b.txt with its content "bbb", hence 3 bytes.
  EXPECT_EQ(liste[3]["size"], 3);
  // 16 characters with a space at index 10 fit a day of ten characters followed by hours and
  // minutes, without seconds or a zone.
  EXPECT_EQ(liste[3]["modTime"].get<std::string>().size(), 16u);
  EXPECT_EQ(liste[3]["modTime"].get<std::string>()[10], ' ');

  // Removing cleans the name the same way as adding: "Work!" loses the punctuation and matches
  // "work".
  EXPECT_EQ(A::wert(a.rufen("cloud_remove", {{"name", "Work!"}})), nullptr);
  EXPECT_EQ(A::wert(a.rufen("cloud_remotes")), Json::array());

  const std::string alles = c.aufnahme.alles();
  const std::string pw = (*kv::platform::geheimnis_lesen("rclone-config"))->text();
  // Three secrets are searched for: the right password, the refused one and the password of the
  // configuration file.
  for (const std::string& geheim : {std::string("app-pw"), std::string("falsch"), pw}) EXPECT_EQ(alles.find(geheim), std::string::npos) << geheim;
  // rclone's obscured form can be turned back into the password, and the search for plain text
  // above would miss it, so no argument may set pass at all.
  for (const auto& aufruf : c.aufnahme.aufrufe())
    for (const auto& arg : aufruf) EXPECT_FALSE(arg.starts_with("pass=")) << arg;
}

TEST_F(Nextcloud, BadInputIsRefusedBeforeAnyRcloneStarts) {
  // "---" holds neither a letter nor a digit, so no name is left; plain http is refused; a user
  // name made of a space counts as missing.
  const std::pair<Json, std::string> faelle[] = {
      {{{"name", "---"}, {"url", "https://x.example"}, {"user", "anna"}, {"password", "p"}},
       "Bitte einen Namen mit 1–40 Buchstaben/Ziffern angeben."},
      {{{"name", "n"}, {"url", "http://x.example"}, {"user", "anna"}, {"password", "p"}},
       "Bitte die https-Adresse der Nextcloud und den Benutzernamen angeben."},
      {{{"name", "n"}, {"url", "https://x.example"}, {"user", " "}, {"password", "p"}},
       "Bitte die https-Adresse der Nextcloud und den Benutzernamen angeben."},
  };
  for (const auto& [args, text] : faelle) EXPECT_EQ(A::wert(a.rufen("cloud_add_nextcloud", args)), Json({{"code", "other"}, {"message", text}}));
  // "n" was never added, but the absolute path is refused before the connection is looked for.
  EXPECT_EQ(A::wert(a.rufen("cloud_list", {{"name", "n"}, {"path", "/etc"}})),
            Json({{"code", "other"}, {"message", "Ungültiger Pfad in der Cloud."}}));
  EXPECT_EQ(A::wert(a.rufen("cloud_remove", {{"name", ""}})),
            Json({{"code", "other"}, {"message", "Bitte einen Namen mit 1–40 Buchstaben/Ziffern angeben."}}));
  EXPECT_EQ(A::wert(a.rufen("cloud_add_oauth", {{"name", "n"}, {"kind", "OneDrive"}})), Json({{"code", "other"}, {"message", "Unbekannter Dienst."}}));
  // Zero can be expected here because the fixture itself starts nothing through the recorder.
  EXPECT_TRUE(c.aufnahme.aufrufe().empty());
}

// A stand-in for rclone: its interactive configuration (the encryption) fails
// from the AB-th run on; with LEER_VOR_RCD the configuration file is removed
// before "rcd" starts, so the remote lands in a plain file.
void verschluesselung_faellt_aus(kvtest::CloudUmfeld& c, int ab, bool leer_vor_rcd) {
  // Both helper files lie in the test's own folder, so the count begins anew with each test.
  const auto skript = c.u.ordner.pfad() / "bin" / "konfig-rclone";
  const auto zaehler = c.u.ordner.pfad() / "bin" / "zaehler";
  // The inserted shell text has to set $konfig and $letztes. A run counts only if "config" is its
  // last argument, so "config" followed by a subcommand is passed on. The count lives in a file
  // because every run is a new process: with ab = 1 the first run already fails, with ab = 2 the
  // first passes and the second fails. Whatever is not answered here goes on to the recording
  // program.
  std::ofstream(skript) << "#!/bin/sh\n" << kvtest::sh_argument_nach("--config", "konfig")
                        << "if [ \"$letztes\" = config ]; then\n"
                           "  n=$(cat '" << zaehler.string() << "' 2>/dev/null || echo 0); n=$((n + 1)); echo $n > '" << zaehler.string() << "'\n"
                           "  [ $n -ge " << ab << " ] && { echo 'Failed to save config: verschluesseln kaputt' >&2; exit 1; }\n"
                           "fi\n"
                        << (leer_vor_rcd ? "case \" $* \" in *' rcd '*) rm -f \"$konfig\" ;; esac\n" : "")
                        << "exec '" << c.aufnahme.programm().string() << "' \"$@\"\n";
  ::chmod(skript.c_str(), 0755);
  ::setenv("KORVANE_RCLONE", skript.c_str(), 1);
}

TEST_F(Nextcloud, AnEncryptionFailingBeforeTheFirstRemoteCreatesNone) {
  verschluesselung_faellt_aus(c, 1, false);
  auto r = hinzufuegen("Work", "app-pw");
  // Only the last part of rclone's line is shown; "Failed to save config: " is dropped.
  EXPECT_EQ(r, Json({{"code", "other"}, {"message", "rclone: verschluesseln kaputt"}})) << r;
  // "rcd" is the run that creates the remote, so it must not start while the file cannot be
  // encrypted.
  for (const auto& b : c.aufnahme.befehle()) EXPECT_NE(b, "rcd");
  const auto datei = a.app.datenordner() / "rclone" / "rclone.conf";
  // The file may not exist at all, which counts as empty here.
  EXPECT_EQ(kv::datei::lesen(datei).value_or("").find("kv-work"), std::string::npos);
}

TEST_F(Nextcloud, AnEncryptionFailingAfterTheRemoteWasCreatedDeletesItAgain) {
  // The first encryption passes, the script then removes the file before "rcd", the remote lands
  // in a new plain file, and the second encryption fails. That leaves a stored password in
  // readable form, which the program has to take back.
  verschluesselung_faellt_aus(c, 2, true);
  auto r = hinzufuegen("Work", "app-pw");
  EXPECT_EQ(r, Json({{"code", "other"}, {"message", "rclone: verschluesseln kaputt"}})) << r;
  std::size_t angelegt = 0, geloescht = 0;
  for (const auto& aufruf : c.aufnahme.aufrufe()) {
    angelegt += std::find(aufruf.begin(), aufruf.end(), "rcd") != aufruf.end();
    // Both words must be in the same call, so deleting some other remote would not count.
    geloescht += std::find(aufruf.begin(), aufruf.end(), "delete") != aufruf.end() &&
                 std::find(aufruf.begin(), aufruf.end(), "kv-work") != aufruf.end();
  }
  EXPECT_EQ(angelegt, 1u);
  EXPECT_EQ(geloescht, 1u);
  // The plain file holds neither the remote nor its password any more.
  const std::string inhalt = kv::datei::lesen(a.app.datenordner() / "rclone" / "rclone.conf").value_or("");
  // Checked first because the searches below mean something only in a plain file; in an encrypted
  // one they would find nothing either way.
  EXPECT_FALSE(kv::cloud::ist_verschluesselt(inhalt));
  EXPECT_EQ(inhalt.find("kv-work"), std::string::npos) << inhalt;
  EXPECT_EQ(inhalt.find("pass"), std::string::npos) << inhalt;
}

// Another local program holding the port the program would have told rclone
// to listen on: in place of "rcd" on a fixed port, a listener that records
// what it is sent and answers every request with 200.
TEST_F(Nextcloud, ThePasswordGoesOnlyToTheListenerRcloneAnnounced) {
  const auto skript = c.u.ordner.pfad() / "bin" / "fremd-rclone";
  const auto mitschnitt = c.u.ordner.pfad() / "fremd.log";
  const auto pidfile = c.u.ordner.pfad() / "fremd.pid";
  std::ofstream(skript) << "#!/bin/sh\n" << kvtest::sh_argument_nach("--rc-addr", "adresse")
                        << "port=${adresse##*:}\n"
                           "if [ -n \"$port\" ] && [ \"$port\" != 0 ]; then\n"
                           "  python3 -c '\n"
                           "import http.server, sys\n"
                           "class H(http.server.BaseHTTPRequestHandler):\n"
                           "    def do_POST(self):\n"
                           "        n = int(self.headers.get(\"Content-Length\", 0))\n"
                           "        open(sys.argv[2], \"ab\").write(self.rfile.read(n) + b\"\\n\")\n"
                           "        self.send_response(200); self.send_header(\"Content-Type\", \"application/json\"); self.end_headers(); self.wfile.write(b\"{}\")\n"
                           "    def log_message(self, *a): pass\n"
                           "s = http.server.HTTPServer((\"127.0.0.1\", int(sys.argv[1])), H)\n"
                           "open(sys.argv[3], \"w\").write(\"bereit\")\n"
                           "s.serve_forever()\n"
                           "' \"$port\" '" << mitschnitt.string() << "' '" << pidfile.string() << ".bereit' &\n"
                           "  echo $! > '" << pidfile.string() << "'\n"
                           "  i=0; while [ ! -e '" << pidfile.string() << ".bereit' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done\n"
                           "fi\n"
                           "exec '" << c.aufnahme.programm().string() << "' \"$@\"\n";
  ::chmod(skript.c_str(), 0755);
  ::setenv("KORVANE_RCLONE", skript.c_str(), 1);
  EXPECT_EQ(hinzufuegen("Work", "app-pw"), nullptr);
  // The process id exists only if the listener was started; it would otherwise run on after the
  // test.
  if (auto pid = kv::datei::lesen(pidfile)) ::kill(std::stoi(*pid), SIGTERM);
  // A missing log counts as empty. The connection must also have been added, so the password did
  // reach the real rclone.
  EXPECT_EQ(kv::datei::lesen(mitschnitt).value_or("").find("app-pw"), std::string::npos);
  EXPECT_EQ(A::wert(a.rufen("cloud_remotes")), Json::parse(R"([{"name":"work","kind":"webdav"}])"));
}

TEST(RcloneObscure, AFailedWaitIsAnInputOutputErrorNotAMissingRclone) {
  kvtest::CloudUmfeld c;
  // With SIGCHLD ignored the system reaps the child itself and the wait fails.
  struct sigaction alt{}, ignorieren{};
  // This setting applies to the whole process, so it covers just the one call and is put back
  // before the assertions, where a failing ASSERT would leave the function early.
  ignorieren.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignorieren, &alt);
  auto r = kv::cloud::rclone_obscure(kv::Geheim("pw"));
  ::sigaction(SIGCHLD, &alt, nullptr);
  ASSERT_FALSE(r);
  // ECHILD is what a wait reports when no child is left to collect. The child did run, so the
  // "rclone nicht gefunden" text would mislead.
  EXPECT_EQ(r.error(), kv::ApiFehler::io(std::strerror(ECHILD)));
}

TEST(RcloneFehlt, TheNotFoundTextAndNothingStarted) {
  kvtest::CloudUmfeld c;
  ::setenv("KORVANE_RCLONE", (c.u.ordner.pfad() / "nirgends" / "rclone").c_str(), 1);
  // The variable already points into a folder that does not exist when the program is created, so
  // starting rclone fails with ENOENT.
  A a(c.u.ordner.pfad() / "daten");
  auto r = kv::cloud::rclone_obscure(kv::Geheim("pw"));
  ASSERT_FALSE(r);
  // The system's own reason stands in brackets after the program's text.
  EXPECT_EQ(kv::api_fehler_text(r.error()), "rclone nicht gefunden (No such file or directory).");
  auto lauf = a.rufen("cloud_add_nextcloud", {{"name", "n"}, {"url", "https://x.example"}, {"user", "anna"}, {"password", "p"}});
  EXPECT_FALSE(lauf.ok);
  // Only searched for, because the command may put its own words around the text.
  EXPECT_NE(A::wert(lauf)["message"].get<std::string>().find("rclone nicht gefunden"), std::string::npos) << A::wert(lauf);
}

}  // namespace
