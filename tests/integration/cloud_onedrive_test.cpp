// The OneDrive drive choice against a Graph stand-in (https with the test CA)
// and the OAuth setup dialogue: a real Dropbox connection through a local
// OAuth provider stand-in, and a scripted rclone for what no provider does.
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "cloud/cloud_zustand.hpp"
#include "cloud/onedrive.hpp"
#include "cloud/rclone.hpp"
#include "rclone_peers.hpp"
#include "util/datei.hpp"

namespace {

using Json = nlohmann::json;
using A = kv::testing::HeadlessAnwendung;

// Microsoft Graph's two drive routes with answers set by the test.
class GraphStandIn {
 public:
  explicit GraphStandIn(const kvfake::Zertifikate& z) : server_(z.zertifikat.c_str(), z.schluessel.c_str()) {
    for (const char* route : {"/v1.0/me/drive", "/v1.0/me/drives"})
      server_.Get(route, [this, route](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m_);
        // Keeps the route, the value of $select and the Authorization header in one string, so a
        // test can compare the fields asked for and the token at once. This runs on a server
        // thread, hence the lock.
        anfragen.push_back(std::string(route) + "?" + req.get_param_value("$select") + " " + req.get_header_value("Authorization"));
        const auto& [status, body] = antworten[route];
        res.status = status;
        res.set_content(body.dump(), "application/json");
      });
    port_ = server_.bind_to_any_port("127.0.0.1");
    faden_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 200 && !kvtest::port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::setenv("KORVANE_GRAPH_BASIS", ("https://127.0.0.1:" + std::to_string(port_) + "/v1.0").c_str(), 1);
  }
  // stop() makes the listening thread return; it has to be joined before the server and the maps
  // it uses are destroyed.
  ~GraphStandIn() {
    server_.stop();
    faden_.join();
  }
  // Replaces the answer for a route given without "/v1.0". Tests may call it between two requests;
  // the next request gets the new answer.
  void antwort(const std::string& route, int status, Json body) {
    std::lock_guard lock(m_);
    antworten["/v1.0" + route] = {status, std::move(body)};
  }
  std::size_t zahl() {
    std::lock_guard lock(m_);
    return anfragen.size();
  }
  // Public for reading in tests, which do so without the lock and therefore only after the call
  // that caused the requests has returned.
  std::vector<std::string> anfragen;

 private:
  // Guards anfragen and antworten, which the server threads and the test share.
  std::mutex m_;
  std::map<std::string, std::pair<int, Json>> antworten;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread faden_;
};

class OneDrive : public ::testing::Test {
 protected:
  OneDrive() : graph(c.u.dienst.zertifikate()) {
    // rclone's own requests to Microsoft would leave the machine: a dead proxy stops them here.
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("RCLONE_LOW_LEVEL_RETRIES", "1", 1);
    // Built only after the variables above are set, so that the application and the rclone
    // processes it starts find them.
    a = std::make_unique<A>(c.u.ordner.pfad() / "daten");
    const auto datei = *kv::cloud::rclone_config_path(a->app);
    // Two remotes written by hand: kv-od has a token that expires in 2099, so no refresh is due,
    // and no drive_id, so no drive is chosen yet. kv-nc is of another type and serves the refusal.
    std::ofstream(datei) << "[kv-od]\ntype = onedrive\ntoken = {\"access_token\":\"tok-1\",\"token_type\":\"Bearer\","
                            "\"refresh_token\":\"r\",\"expiry\":\"2099-01-01T00:00:00Z\"}\n\n"
                            "[kv-nc]\ntype = webdav\nurl = https://127.0.0.1:1/\n";
    EXPECT_TRUE(kv::cloud::rclone_config_encrypted(a->app));
    // The own drive "me" appears in both answers, which lets the tests see that it is listed once.
    // The drive s1 has an empty driveType on purpose.
    graph.antwort("/me/drive", 200, Json::parse(R"({"id":"me","name":"OneDrive","driveType":"business","owner":{"user":{"displayName":"Anna"}}})"));
    graph.antwort("/me/drives", 200, Json::parse(R"({"value":[{"id":"s1","name":"Team","driveType":"","owner":{"group":{"displayName":"Team"}}},)"
                                                 R"({"id":"me","name":"OneDrive","driveType":"business"}]})"));
  }
  // Returns the list on success and the error object with code and message on failure, so both can
  // be compared the same way.
  Json laufwerke(const std::string& name = "od") { return A::wert(a->rufen("cloud_onedrive_laufwerke", {{"name", name}})); }
  // Reads the choice back from rclone's own configuration as "id/type", for example "me/business";
  // a remote without a drive gives "/".
  std::string drive_id() {
    auto dump = Json::parse(*kv::cloud::rclone_run(a->app, {"config", "dump"}));
    return dump["kv-od"].value("drive_id", "") + "/" + dump["kv-od"].value("drive_type", "");
  }

  kvtest::CloudUmfeld c;
  GraphStandIn graph;
  std::unique_ptr<A> a;
};

TEST_F(OneDrive, ListSetAndTheAutomaticChoiceOnlyWithoutADrive) {
  // The type of the remote is checked before any request: the count of Graph's requests stays at
  // 0.
  EXPECT_EQ(laufwerke("nc"), Json({{"code", "other"}, {"message", "Das ist keine OneDrive-Verbindung."}}));
  EXPECT_EQ(graph.zahl(), 0u);

  // The own drive comes first and only once, although Graph names it twice. Its owner stays blank
  // even though Graph reports Anna; the group's name is shown for s1.
  EXPECT_EQ(laufwerke(), Json::parse(R"([{"id":"me","name":"OneDrive","typ":"business","besitzer":"","eigenes":true,"aktiv":false},)"
                                     R"({"id":"s1","name":"Team","typ":"","besitzer":"Team","eigenes":false,"aktiv":false}])"));
  // Must hold before the two entries are indexed. The own drive is asked for first, then the list.
  ASSERT_EQ(graph.zahl(), 2u);
  EXPECT_EQ(graph.anfragen[0], "/v1.0/me/drive?id,name,driveType,owner Bearer tok-1");
  EXPECT_EQ(graph.anfragen[1], "/v1.0/me/drives?id,name,driveType,owner Bearer tok-1");

  // Without a drive the own one is chosen; with one, never again.
  EXPECT_TRUE(kv::cloud::onedrive_eigenes_laufwerk(a->app, *a->state->cloud, "kv-od"));
  EXPECT_EQ(drive_id(), "me/business");
  EXPECT_FALSE(kv::cloud::onedrive_eigenes_laufwerk(a->app, *a->state->cloud, "kv-od"));

  // The name is given as "OD" and still reaches the remote kv-od.
  EXPECT_EQ(A::wert(a->rufen("cloud_onedrive_laufwerk_setzen", {{"name", "OD"}, {"id", "s1"}})), nullptr);
  // Graph gave s1 an empty driveType, yet the stored type is still "business".
  EXPECT_EQ(drive_id(), "s1/business");
  EXPECT_EQ(laufwerke()[1]["aktiv"], true);
  // A fresh CloudState over the same session plays the restarted program: it remembers nothing of
  // the earlier choice, so the drive already in rclone's configuration has to keep s1 from being
  // replaced by "me".
  kv::cloud::CloudState neu_gestartet(a->app, a->state->sitzung);
  EXPECT_FALSE(kv::cloud::onedrive_eigenes_laufwerk(a->app, neu_gestartet, "kv-od"));
  EXPECT_EQ(drive_id(), "s1/business");

  // Counts the "update" arguments in the recorded rclone calls before and after the refused
  // choice; equal counts show that an unknown id changes no configuration.
  std::size_t updates = 0;
  for (const auto& aufruf : c.aufnahme.aufrufe()) updates += std::count(aufruf.begin(), aufruf.end(), "update");
  EXPECT_EQ(A::wert(a->rufen("cloud_onedrive_laufwerk_setzen", {{"name", "od"}, {"id", "fremd"}})),
            Json({{"code", "other"}, {"message", "Unbekanntes Laufwerk."}}));
  std::size_t danach = 0;
  for (const auto& aufruf : c.aufnahme.aufrufe()) danach += std::count(aufruf.begin(), aufruf.end(), "update");
  EXPECT_EQ(danach, updates);
}

TEST_F(OneDrive, RefusalsOfGraph) {
  // A refused list of drives is tolerated as long as the own drive can be read: the result shrinks
  // to that one entry.
  graph.antwort("/me/drives", 403, Json::parse(R"({"error":{"message":"Forbidden"}})"));
  auto nur_eigenes = laufwerke();
  ASSERT_EQ(nur_eigenes.size(), 1u) << nur_eigenes;
  EXPECT_EQ(nur_eigenes[0]["eigenes"], true);

  // Once the own drive is refused too, the whole call fails. The message carries the status and
  // text of the own drive's answer, not the "x" of the list.
  graph.antwort("/me/drive", 401, Json::parse(R"({"error":{"message":"Access token has expired"}})"));
  graph.antwort("/me/drives", 401, Json::parse(R"({"error":{"message":"x"}})"));
  EXPECT_EQ(laufwerke(), Json({{"code", "other"}, {"message", "Laufwerke nicht abrufbar: Microsoft antwortet 401 Access token has expired"}}));
}

// A scripted rclone for the setup dialogue: "config create" and "config
// update" print the next record of the script folder (1.json, 2.json, ...)
// or wait when it is "warten"; everything else is the real rclone.
class OauthSkript : public ::testing::Test {
 protected:
  // Puts the script in front of the recording rclone, which it calls for everything but create and
  // update. Those two are therefore logged in "fragen", while a delete shows up in the recorder.
  OauthSkript() : buch(c.u.ordner.pfad() / "buch") {
    std::filesystem::create_directories(buch);
    const auto skript = c.u.ordner.pfad() / "bin" / "oauth-rclone";
    // The file "n" counts the calls across processes, so the first call prints 1.json and the
    // second 2.json. A number without a file of its own falls back to immer.json. With exec the
    // sleep takes the place of the shell, so ending that process ends the wait.
    std::ofstream(skript) << "#!/bin/sh\n"
                             "case \"$*\" in\n"
                             "  *' config create '*|*' config update '*)\n"
                             "    n=$(cat '" << buch.string() << "/n' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" << buch.string() << "/n'\n"
                             "    printf '%s\\n' \"$*\" >> '" << buch.string() << "/fragen'\n"
                             "    f='" << buch.string() << "'/$n.json\n"
                             "    [ -f \"$f\" ] || f='" << buch.string() << "/immer.json'\n"
                             "    if [ \"$(cat \"$f\")\" = warten ]; then exec sleep 60; fi\n"
                             "    cat \"$f\"; exit 0 ;;\n"
                             "esac\n"
                             "exec '" << c.aufnahme.programm().string() << "' \"$@\"\n";
    ::chmod(skript.c_str(), 0755);
    ::setenv("KORVANE_RCLONE", skript.c_str(), 1);
    a = std::make_unique<A>(c.u.ordner.pfad() / "daten");
  }
  void satz(const std::string& name, const std::string& inhalt) { std::ofstream(buch / name) << inhalt; }
  // One line per create or update call, with its arguments joined by blanks; empty if there was
  // none.
  std::vector<std::string> fragen() const {
    std::ifstream in(buch / "fragen");
    std::vector<std::string> out;
    for (std::string z; std::getline(in, z);) out.push_back(z);
    return out;
  }
  // True once any recorded rclone call had "delete" among its arguments, whichever remote it
  // named.
  bool geloescht() const {
    for (const auto& aufruf : c.aufnahme.aufrufe())
      if (std::find(aufruf.begin(), aufruf.end(), "delete") != aufruf.end()) return true;
    return false;
  }
  // Adds the remote under the name "Box", which rclone knows as kv-box; null means success.
  Json hinzufuegen(const std::string& art = "dropbox") { return A::wert(a->rufen("cloud_add_oauth", {{"name", "Box"}, {"kind", art}})); }

  kvtest::CloudUmfeld c;
  std::filesystem::path buch;
  std::unique_ptr<A> a;
};

TEST_F(OauthSkript, QuestionsAreAnsweredByTheRulesUntilTheRemoteIsComplete) {
  // The question config_is_local is answered with true although its default is false.
  satz("1.json", R"({"State":"s1","Option":{"Name":"config_is_local","Default":false}})");
  // Neither the first example nor the first one marked business wins: of d0, d1 and d2 the rule
  // picks d2, "OneDrive (business)".
  satz("2.json", R"x({"State":"s2","Option":{"Name":"config_driveid","Examples":[{"Value":"d0","Help":"Documents (documentLibrary)"},)x"
                 R"x({"Value":"d1","Help":"Site Assets (business)"},{"Value":"d2","Help":"OneDrive (business)"}]}})x");
  // With an empty default the first example is the answer, here "erstes".
  satz("3.json", R"({"State":"s3","Option":{"Name":"x","Default":"","Examples":[{"Value":"erstes"}]}})");
  // Output that is not JSON ends the dialogue as completed, not as an error.
  satz("4.json", "kein json");
  EXPECT_EQ(hinzufuegen(), nullptr);
  const auto f = fragen();
  // One create and three updates; each update carries the State of the record before it.
  ASSERT_EQ(f.size(), 4u);
  EXPECT_NE(f[0].find("config create kv-box dropbox --non-interactive"), std::string::npos) << f[0];
  EXPECT_NE(f[1].find("config update kv-box --continue --state s1 --result true --non-interactive"), std::string::npos) << f[1];
  EXPECT_NE(f[2].find("--state s2 --result d2 "), std::string::npos) << f[2];
  EXPECT_NE(f[3].find("--state s3 --result erstes "), std::string::npos) << f[3];
  EXPECT_FALSE(geloescht());
  EXPECT_TRUE(kv::cloud::ist_verschluesselt(*kv::datei::lesen(*kv::cloud::rclone_config_path(a->app))));
}

TEST_F(OauthSkript, TwelveQuestionsAtMostAndAnErrorEndsTheDialogue) {
  // No numbered record exists, so each call gets this one and the dialogue would never end by
  // itself.
  satz("immer.json", R"({"State":"weiter","Option":{"Name":"x","Default":"ja"}})");
  EXPECT_EQ(hinzufuegen("onedrive"),
            Json({{"code", "other"}, {"message", "Einrichtung hat zu viele Rückfragen – bitte erneut versuchen."}}));
  EXPECT_EQ(fragen().size(), 13u);  // the create and twelve updates: the twelfth record is answered, the thirteenth not read
  EXPECT_TRUE(geloescht());
}

TEST_F(OauthSkript, AnErrorRecordEndsTheDialogueAndDeletesTheRemote) {
  // The record has a State to continue from as well, but the Error takes precedence.
  satz("1.json", R"({"State":"s1","Error":"Zugriff verweigert"})");
  EXPECT_EQ(hinzufuegen(), Json({{"code", "other"}, {"message", "Anmeldung abgebrochen: Zugriff verweigert"}}));
  EXPECT_TRUE(geloescht());
}

TEST_F(OauthSkript, ACompletedRemoteWhoseFileCannotBeEncryptedIsDeletedAgain) {
  // rclone writes the completed remote into a plain file, and the encryption
  // after it fails: the remote and its token must not stay.
  const auto skript = c.u.ordner.pfad() / "bin" / "klartext-rclone";
  // On create this wrapper writes a plain remote with a token, then lets the other script print
  // the record. A later "config" call that finds the file filled and unencrypted fails as rclone
  // would. The application already exists at this point, so the test relies on KORVANE_RCLONE
  // being read again for the call.
  std::ofstream(skript) << "#!/bin/sh\n" << kvtest::sh_argument_nach("--config", "konfig")
                        << "case \" $* \" in *' config create '*) printf '[kv-box]\\ntype = dropbox\\ntoken = geheim\\n' > \"$konfig\" ;; esac\n"
                           "if [ \"$letztes\" = config ] && [ -s \"$konfig\" ] && ! grep -q '^# Encrypted' \"$konfig\"; then\n"
                           "  echo 'Failed to save config: verschluesseln kaputt' >&2; exit 1\n"
                           "fi\n"
                           "exec '" << (c.u.ordner.pfad() / "bin" / "oauth-rclone").string() << "' \"$@\"\n";
  ::chmod(skript.c_str(), 0755);
  ::setenv("KORVANE_RCLONE", skript.c_str(), 1);
  // An empty State means no further question, so the dialogue succeeds and the encryption step is
  // reached.
  satz("1.json", R"({"State":""})");
  // Only the cause reaches the user: rclone's "Failed to save config: " is cut off.
  EXPECT_EQ(hinzufuegen(), Json({{"code", "other"}, {"message", "rclone: verschluesseln kaputt"}}));
  EXPECT_TRUE(geloescht());
  // A missing file counts as empty, which is as good here: neither the token nor the remote's name
  // may remain.
  const std::string inhalt = kv::datei::lesen(*kv::cloud::rclone_config_path(a->app)).value_or("");
  EXPECT_EQ(inhalt.find("geheim"), std::string::npos) << inhalt;
  EXPECT_EQ(inhalt.find("kv-box"), std::string::npos) << inhalt;
}

TEST_F(OauthSkript, TheTimeLimitEndsAWaitingRclone) {
  ::setenv("KORVANE_OAUTH_FRIST", "2", 1);
  satz("1.json", R"({"State":"s1","Option":{"Name":"config_is_local","Default":true}})");
  // The first question is answered normally; the second call sleeps for 60 seconds and so outlasts
  // the shortened limit.
  satz("2.json", "warten");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(hinzufuegen(), Json({{"code", "other"}, {"message", "Anmeldung nicht innerhalb von 5 Minuten abgeschlossen."}}));
  // The bound of 30 seconds lies well below the 60 of the sleep, so it holds only if the waiting
  // rclone is ended and not waited for. The message names 5 minutes regardless of the shortened
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(geloescht());
}

}  // namespace

namespace {

// A local OAuth provider: /authorize sends the browser back with a code,
// /token trades it for a token.
class OauthAnbieter {
 public:
  // Plays both halves of the code flow and counts them. The handlers must be registered before the
  // thread starts to listen.
  OauthAnbieter() {
    server_.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
      ++besuche;
      // The state goes back unchanged, because an OAuth client compares it with the one it sent
      // and refuses a mismatch.
      res.set_redirect(req.get_param_value("redirect_uri") + "?code=c0de&state=" + req.get_param_value("state"));
    });
    server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      // Only the code handed out by /authorize buys a token; a request without it gets 400 and is
      // not counted.
      if (req.body.find("code=c0de") == std::string::npos) {
        res.status = 400;
        return;
      }
      ++tokens;
      res.set_content(R"({"access_token":"dbx-tok","token_type":"bearer","refresh_token":"r","expires_in":14400})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    faden_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 200 && !kvtest::port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~OauthAnbieter() {
    server_.stop();
    faden_.join();
  }
  std::string basis() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Atomic because the server's threads count while the test's thread reads.
  std::atomic<int> besuche{0}, tokens{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread faden_;
};

TEST(OauthDropbox, TheRealRcloneCompletesAConnectionThroughTheBrowserStandIn) {
  kvtest::CloudUmfeld c;
  OauthAnbieter anbieter;
  // The browser stand-in, first in PATH: follows rclone's redirects to the provider and back.
  const auto bin = c.u.ordner.pfad() / "browser";
  std::filesystem::create_directories(bin);
  // The "&" lets xdg-open return at once while curl -L walks the redirects in the background: from
  // rclone's local address to the provider and back with the code.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\ncurl -sL \"$1\" > /dev/null 2>&1 &\n";
  ::chmod((bin / "xdg-open").c_str(), 0755);
  ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
  ::setenv("RCLONE_DROPBOX_AUTH_URL", (anbieter.basis() + "/authorize").c_str(), 1);
  ::setenv("RCLONE_DROPBOX_TOKEN_URL", (anbieter.basis() + "/token").c_str(), 1);
  // Comes after PATH and the two provider addresses are set, as rclone inherits them from this
  // process.
  A a(c.u.ordner.pfad() / "daten");

  auto r = a.rufen("cloud_add_oauth", {{"name", "Meine Box"}, {"kind", "dropbox"}});
  ASSERT_TRUE(r.ok) << A::wert(r);
  // Exactly one visit and one exchange: the dialogue must not start the sign-in a second time.
  EXPECT_EQ(anbieter.besuche, 1);
  EXPECT_EQ(anbieter.tokens, 1);
  // "Meine Box" turns into meine-box; the prefix "kv-" exists only in rclone's configuration and
  // is not shown in the list.
  EXPECT_EQ(A::wert(a.rufen("cloud_remotes")), Json::parse(R"([{"name":"meine-box","kind":"dropbox"}])"));
  auto dump = Json::parse(*kv::cloud::rclone_run(a.app, {"config", "dump"}));
  // rclone stores the token as JSON text inside a string, hence the second parse.
  EXPECT_EQ(Json::parse(dump["kv-meine-box"]["token"].get<std::string>())["access_token"], "dbx-tok");
  EXPECT_TRUE(kv::cloud::ist_verschluesselt(*kv::datei::lesen(*kv::cloud::rclone_config_path(a.app))));
  // The token must not turn up in what the recorder kept of the rclone calls.
  EXPECT_EQ(c.aufnahme.alles().find("dbx-tok"), std::string::npos);
}

}  // namespace
