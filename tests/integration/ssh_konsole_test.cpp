// The SSH console's commands as the page calls them, on the application the
// real setup hook builds, signed in at the fake service behind nginx: a
// container through the gateway bridge to sshd, a server from the vault,
// sign-out with open sessions, and bad calls beside an open session.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "api/geraet.hpp"
#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "dienst_hilfen.hpp"
#include "fake_gateway.hpp"
#include "ssh_kanal_aufnahme.hpp"
#include "sshd_peer.hpp"
#include "testing/hilfen.hpp"
#include "tresor/dienste_ssh.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kvtest::konsole {
namespace {

namespace fs = std::filesystem;
namespace kdbx = kv::tresor::kdbx;
using Json = nlohmann::json;
using A = kv::testing::HeadlessAnwendung;

// The whole answer of a failed command; tests compare code and message together.
Json fehler(const std::string& nachricht) { return Json{{"code", "other"}, {"message", nachricht}}; }
// The text goes into the JSON unescaped, and tests compare the messages as strings. It must
// therefore hold no quote or backslash, and the order of the keys counts.
std::string status(const std::string& text) { return R"({"art":"status","text":")" + text + R"("})"; }
std::string ende(const std::string& grund) { return R"({"art":"ende","grund":")" + grund + R"("})"; }
const std::string VERBUNDEN = R"({"art":"verbunden"})";
const std::string ANMELDEN = status("Anmelden …");
const std::string NICHT_OFFEN = "Die Verbindung ist nicht mehr offen.";

// Type and base64 of a public key file.
std::string schluessel_felder(const fs::path& pub) {
  std::ifstream in(pub);
  std::string typ, b64;
  in >> typ >> b64;
  // Drops the key's comment, because the known_hosts lines expected below hold just the name, the
  // type and the base64.
  return typ + " " + b64;
}

// The fingerprint as ssh-keygen prints it.
std::string fingerabdruck(const fs::path& pub) {
  Kind k({"ssh-keygen", "-l", "-E", "sha256", "-f", pub.string()}, Umgebung{}, true);
  const std::string z = k.zeile_lesen();  // "256 SHA256:… test (ED25519)"
  EXPECT_EQ(k.warten(), 0);
  // After "256 " come 50 characters: "SHA256:" (7) and the 43 unpadded base64 characters of a
  // 32-byte digest.
  return z.substr(z.find(' ') + 1, 50);
}

// The application with the real setup hook, "anna" signed in with the SSH
// right; the service's origin is nginx, which also carries the gateway
// path to the bridge in front of sshd. Page channels 1 to 4 of the main
// window record their messages.
struct Konsole {
  // The order of the members matters: sshd needs the folder from u, the bridge needs sshd's port,
  // and nginx needs the bridge's location. Destruction runs backwards, so the application goes
  // first, while the recorders and the servers it talks to still exist.
  Umfeld u;
  // Password sign-in is switched on for the vault entry that has a password and no key.
  Sshd sshd{u.ordner.pfad() / "sshd", {.zusatz = "PasswordAuthentication yes\n"}};
  kvfake::GatewayBruecke bruecke{u.dienst.zertifikate(), sshd.port(), "", "box1"};
  Nginx nginx{u.ordner.pfad() / "nginx", u.dienst.zertifikate(), u.dienst.basis(), bruecke.nginx_ort()};
  // Filled before the observer is set and not changed afterwards, so the observer can look up a
  // channel without a lock; each recorder guards its own messages.
  std::map<std::uint64_t, std::shared_ptr<KanalAufnahme>> kanaele;
  std::unique_ptr<A> a;

  Konsole() {
    // The user must exist at the service before the login further down.
    u.dienst.nutzer_anlegen("anna", {.passwort = "pw", .ssh_recht = R"({"erlaubt":true})"});
    // The service address is read once per process; each test runs in its own process.
    for (const auto& [name, wert] : u.umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
    ::setenv("KORVANE_DIENST_BASIS", ("https://127.0.0.1:" + std::to_string(nginx.port())).c_str(), 1);
    // Channel numbers start at 1. A message for another number finds no recorder and is dropped.
    for (std::uint64_t n = 1; n <= 4; ++n) kanaele[n] = std::make_shared<KanalAufnahme>();
    a = std::make_unique<A>(u.ordner.pfad() / "daten");
    // Captures this, so a Konsole must stay where it was built for as long as the application
    // runs.
    a->app.kanal_beobachter([this](const kv::framework::HeadlessApp::Kanalnachricht& n) {
      if (auto it = kanaele.find(n.nummer); it != kanaele.end() && n.fenster == "main") it->second->senden(n.text);
    });
    // The expected texts are German unless a test switches the language itself.
    kv::sprache_einstellen("de");
    auto r = a->rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}});
    EXPECT_TRUE(r.ok) << A::wert(r);
    // The bridge is told which token to expect, and that token exists only after the login.
    bruecke.erwarten(token(), "box1");
  }
  // A test may end in English, as the one for the gateway's refusals does, so the language is put
  // back here.
  ~Konsole() { kv::sprache_einstellen("de"); }

  // Empty when nobody is signed in.
  std::string token() const {
    const auto& d = a->state->sitzung->daten;
    return d ? d->token.text() : "";
  }
  // A number outside 1 to 4 throws from at().
  KanalAufnahme& kanal(std::uint64_t n) { return *kanaele.at(n); }
  std::filesystem::path known_hosts() const { return u.ordner.pfad() / "daten" / "ssh" / "known_hosts"; }

  Json rufen(const std::string& befehl, Json args) { return A::wert(a->rufen(befehl, std::move(args))); }

  // A connect on channel n; each host-key question on the way gets `annehmen`.
  Json verbinden(Json args, std::uint64_t n, bool annehmen = true) {
    // Works on its own copy of args: the channel is always set, while 80 columns and 24 rows are
    // filled in only where the caller gave none.
    args["kanal"] = {{"channel", n}};
    if (!args.contains("cols")) args["cols"] = 80;
    if (!args.contains("rows")) args["rows"] = 24;
    const std::string id = args.value("id", "");
    // Runs the connect as a future, because a host-key question must be answered from this thread
    // while the connect is still under way.
    auto antwort = a->app.aufrufen("main", "ssh_verbinden", args);
    // Counts the questions by the start of the message, since the fingerprint after it differs
    // from key to key. Each match adds 1 to z.
    auto fragen = [&] {
      std::size_t z = 0;
      for (const auto& t : kanal(n).texte()) z += t.starts_with(R"({"art":"hostschluessel")");
      return z;
    };
    std::size_t beantwortet = fragen();
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Looks every 20 ms whether the connect has finished, and between two looks deals with
    // questions.
    while (antwort.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > bis) {
        // After 60 seconds the failure is noted and the session is disconnected. The get() behind
        // the loop has no time limit, so the connect has to be brought to an end first.
        ADD_FAILURE() << "the connect does not answer";
        rufen("ssh_trennen", {{"id", id}});
        break;
      }
      // Gives one answer per question. The command must return null, which means that the question
      // was still waiting.
      if (fragen() > beantwortet) {
        ++beantwortet;
        EXPECT_EQ(rufen("ssh_antwort_hostschluessel", {{"id", id}, {"annehmen", annehmen}}), Json(nullptr));
      }
    }
    return A::wert(antwort.get());
  }
  // The root's sign-in by key file at sshd, straight or as the container.
  Json verbinden_mit_schluessel(const std::string& id, const std::string& host, std::uint64_t n,
                                Json mehr = Json::object(), bool annehmen = true) {
    Json args = {{"id", id}, {"host", host}, {"benutzer", "root"}, {"schluesselDatei", sshd.client_schluessel().string()}};
    // The caller's fields come last and replace the defaults, so a test can change the port or
    // even the user.
    for (auto& [k, v] : mehr.items()) args[k] = v;
    return verbinden(std::move(args), n, annehmen);
  }
  // Straight to sshd, without the gateway; the port must be given because sshd does not listen on
  // the standard one.
  Json direkt(const std::string& id, std::uint64_t n) {
    return verbinden_mit_schluessel(id, "127.0.0.1", n, {{"port", sshd.port()}});
  }

  // Types a command into the session and waits for its output.
  ::testing::AssertionResult antwortet(const std::string& id, std::uint64_t n, const std::string& marke) {
    // The terminal echoes the typed line with "$((6*7))" in it; only a shell that ran the command
    // prints "-42". For marke "eins" the wait is for "eins-42". The search covers everything
    // recorded so far on the channel, so a marker must not be used twice there, or the older
    // output would satisfy it.
    const Json r = rufen("ssh_eingabe", {{"id", id}, {"daten", "echo " + marke + "-$((6*7))\n"}});
    if (r != Json(nullptr)) return ::testing::AssertionFailure() << "input: " << r;
    if (!kanal(n).warten_auf_ausgabe(marke + "-42")) return ::testing::AssertionFailure() << "no echo of " << marke;
    return ::testing::AssertionSuccess();
  }
  bool registriert(const std::string& id) {
    // Sessions come and go on other threads, so the map is read under its own mutex.
    std::lock_guard lock(a->state->ssh->sitzungen_mutex);
    return a->state->ssh->sitzungen.contains(id);
  }
};

// Connections of this process to the loopback port that it has not closed:
// established, or closed by the other side only. Sockets of other processes
// (another test's, to a port that once had this number) are not counted.
int offene_verbindungen(int port) {
  // The tables under /proc/self/net list the sockets of the whole network namespace; the inode is
  // what ties a row to this process.
  std::set<std::string> eigene;  // inodes of this process's sockets
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    const std::string ziel = fs::read_symlink(e.path(), ec).string();
    // Cuts the number out of "socket:[12345]": 8 characters in front, 9 in all to take off, so 14
    // - 9 = 5 digits remain. A descriptor whose link cannot be read is skipped.
    if (!ec && ziel.starts_with("socket:[") && ziel.ends_with("]")) eigene.insert(ziel.substr(8, ziel.size() - 9));
  }
  int n = 0;
  for (const char* tabelle : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(tabelle);
    std::string zeile;
    // The first line holds the column titles.
    std::getline(in, zeile);
    while (std::getline(in, zeile)) {
      std::istringstream felder(zeile);
      std::string nr, lokal, fern, zustand, warteschlangen, zeitgeber, wiederholt, uid, frist, inode;
      felder >> nr >> lokal >> fern >> zustand >> warteschlangen >> zeitgeber >> wiederholt >> uid >> frist >> inode;
      // The remote address is hexadecimal, as in "0100007F:1F90"; the part after the colon gives
      // port 8080. The IPv6 table has a longer address but the same layout.
      const int fern_port = std::stoi(fern.substr(fern.find(':') + 1), nullptr, 16);
      // State 01 is established and 08 is CLOSE_WAIT, where the other side has closed and this
      // process has not. Later states such as TIME_WAIT belong to the kernel and do not count as
      // left open.
      if (fern_port == port && (zustand == "01" || zustand == "08") && eigene.contains(inode)) ++n;
    }
  }
  return n;
}

// The upgrade's headers as the bridge sees them behind nginx (the key as its length).
std::vector<std::pair<std::string, std::string>> upgrade_kopf(const Konsole& k) {
  auto aufrufe = k.bruecke.aufrufe();
  if (aufrufe.empty()) return {};
  // A copy of the newest call's headers, so the bridge's record stays as it was. The key is random
  // for each connect and could not be compared otherwise.
  auto kopf = aufrufe.back().kopf;
  for (auto& [name, wert] : kopf)
    if (name == "Sec-WebSocket-Key") wert = std::to_string(wert.size());
  return kopf;
}

TEST(SshKonsole, AContainerConnectsThroughTheGatewayUnderItsOwnName) {
  Konsole k;
  // Must be set before the connect, because the X-KV-Geraet header expected below is built from
  // this token and the hardware id.
  kv::api::geraete_token_setzen(*k.a->state->sitzung, kv::Geheim("geraet-1"));
  const fs::path pub = k.sshd.host_schluessel().string() + ".pub";
  // The complete message, compared as a string; "geaendert" is false because no key is stored for
  // this name yet.
  const std::string frage = R"({"art":"hostschluessel","fingerabdruck":")" + fingerabdruck(pub) +
                            R"(","algorithmus":"ssh-ed25519","geaendert":false})";
  const std::string ueber_korvane = status("Verbinde mit dem Container über Korvane …");

  ASSERT_EQ(k.verbinden_mit_schluessel("sitzung-ct1", "ct:box1", 1), Json(nullptr));
  // The full order of a first connect: status, question, sign-in, connected. A message too many or
  // out of turn fails the comparison.
  EXPECT_EQ(k.kanal(1).aufbau(), (std::vector<std::string>{ueber_korvane, frage, ANMELDEN, VERBUNDEN}));
  // Stored under the container's name, although the connection itself goes to nginx on 127.0.0.1.
  EXPECT_EQ(datei_inhalt(k.known_hosts()), "ct:box1 " + schluessel_felder(pub) + "\n");
  EXPECT_TRUE(k.antwortet("sitzung-ct1", 1, "im-container"));
  const std::string host = "127.0.0.1:" + std::to_string(k.nginx.port());
  // The exact list in order, so an additional header fails as well. The key's length is 24 because
  // 16 random bytes make 24 base64 characters with padding.
  EXPECT_EQ(upgrade_kopf(k), (std::vector<std::pair<std::string, std::string>>{
                                 {"Host", host},
                                 {"Connection", "Upgrade"},
                                 {"Upgrade", "websocket"},
                                 {"Sec-WebSocket-Version", "13"},
                                 {"Sec-WebSocket-Key", "24"},
                                 {"Authorization", "Bearer " + k.token()},
                                 {"X-KV-Geraet", "geraet-1." + kv::api::hwid_berechnen()},
                                 {"X-KV-CT", "box1"}}));

  // Another port is another name: asked again and stored as "[ct:box1]:2222";
  // the first name is trusted now and asks nothing.
  ASSERT_EQ(k.verbinden_mit_schluessel("sitzung-ct2", " ct:box1 ", 2, {{"port", 2222}}), Json(nullptr));
  // The id was given with spaces around it; the same status and the name stored below show that
  // they were trimmed.
  EXPECT_EQ(k.kanal(2).aufbau(), (std::vector<std::string>{ueber_korvane, frage, ANMELDEN, VERBUNDEN}));
  EXPECT_EQ(datei_inhalt(k.known_hosts()),
            "ct:box1 " + schluessel_felder(pub) + "\n[ct:box1]:2222 " + schluessel_felder(pub) + "\n");
  ASSERT_EQ(k.verbinden_mit_schluessel("sitzung-ct3", "ct:box1", 3), Json(nullptr));
  // No question this time: the entry "ct:box1" from the first connect matches.
  EXPECT_EQ(k.kanal(3).aufbau(), (std::vector<std::string>{ueber_korvane, ANMELDEN, VERBUNDEN}));
  EXPECT_TRUE(k.antwortet("sitzung-ct2", 2, "zwei"));
  EXPECT_TRUE(k.antwortet("sitzung-ct3", 3, "drei"));
  // The first session must still answer after two more were opened to the same container.
  EXPECT_TRUE(k.antwortet("sitzung-ct1", 1, "noch-offen"));
  // One upgrade for each connect; no session shares the connection of another.
  EXPECT_EQ(k.bruecke.aufrufe().size(), 3u);
  for (const char* id : {"sitzung-ct1", "sitzung-ct2", "sitzung-ct3"}) EXPECT_EQ(k.rufen("ssh_trennen", {{"id", id}}), Json(nullptr));
}

TEST(SshKonsole, AContainerIdThatIsNoHostNameStillConnects) {
  Konsole k;
  // Replaces the expectation set for "box1" in the constructor, otherwise the bridge would not be
  // waiting for this id.
  k.bruecke.erwarten(k.token(), "box_2.x-y");
  // An underscore is not allowed in a host name, so this id would fail if it were treated as one.
  ASSERT_EQ(k.verbinden_mit_schluessel("sitzung-ct1", "ct:box_2.x-y", 1), Json(nullptr));
  EXPECT_EQ(k.kanal(1).aufbau().back(), VERBUNDEN);
  EXPECT_TRUE(datei_inhalt(k.known_hosts()).starts_with("ct:box_2.x-y ssh-ed25519 "));
  EXPECT_TRUE(k.antwortet("sitzung-ct1", 1, "unterstrich"));
  // back() is the container header, which comes last in the upgrade.
  EXPECT_EQ(upgrade_kopf(k).back(), (std::pair<std::string, std::string>("X-KV-CT", "box_2.x-y")));
}

TEST(SshKonsole, TheGatewaysRefusalIsTheConnectsAnswer) {
  // Each status is tried in both languages, which shows that the text is chosen at the time of the
  // call.
  Konsole k;
  struct Fall {
    int antwort;
    std::string sprache, text;
  } faelle[] = {
      {401, "de", "Nicht angemeldet – bitte im Programm neu anmelden."},
      {401, "en", "Not signed in – please sign in again in the program."},
      {403, "de", "Für den Container ist die 2-Faktor-Anmeldung nötig oder er ist nicht freigeschaltet."},
      {403, "en", "The container needs two-factor sign-in or is not enabled."},
  };
  std::uint64_t n = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::to_string(f.antwort) + " " + f.sprache);
    k.bruecke.antwort(f.antwort);
    kv::sprache_einstellen(f.sprache);
    // Every case has its own channel and id, from "sitzung-ct1" to "sitzung-ct4", so the messages
    // of one cannot be taken for those of another.
    ++n;
    EXPECT_EQ(k.verbinden_mit_schluessel("sitzung-ct" + std::to_string(n), "ct:box1", n), fehler(f.text));
    const std::string erst = f.sprache == "de" ? "Verbinde mit dem Container über Korvane …"
                                               : "Connecting to the container via Korvane …";
    // Just the first status: the refusal comes before any host-key question and is reported as the
    // command's answer, not as an "ende" message.
    EXPECT_EQ(k.kanal(n).texte(), std::vector<std::string>{status(erst)});
    EXPECT_FALSE(k.registriert("sitzung-ct" + std::to_string(n)));
  }
  // Four cases and four upgrades, so a refused connect is not tried again.
  EXPECT_EQ(k.bruecke.aufrufe().size(), 4u);
  EXPECT_FALSE(fs::exists(k.known_hosts()));
}

TEST(SshKonsole, AServerFromTheVaultSignsInWithItsKeyOrPassword) {
  Konsole k;
  // The password must be the same as the one written to the second entry below.
  WegwerfNutzer nutzer("Wegwerf-Kennwort 1");
  const std::string url = "ssh://127.0.0.1:" + std::to_string(k.sshd.port());
  std::string mit_schluessel, mit_passwort;
  {
    // Builds an open vault in memory and puts it into the application's state, without a file or a
    // master password. The block ends the lock before the commands below use the vault.
    kv::tresor::TresorOffen z;
    z.db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    auto& gruppe = kdbx::create_group(z.db.root, std::string(kv::tresor::kSshGruppe), kdbx::test::at(1600000000));
    auto& e1 = kdbx::create_entry(gruppe, kdbx::test::at(1600000000));
    kdbx::set_field(e1, "Title", "sshd mit Schlüssel", false);
    kdbx::set_field(e1, "URL", url, false);
    kdbx::set_field(e1, "UserName", "root", false);
    // The key's text itself lies in the entry, so this connect needs no key file.
    kdbx::set_field(e1, "SSH-Privatschluessel", datei_inhalt(k.sshd.client_schluessel()), true);
    // The id is taken as text right away, and e1 is not touched again once the next entry is
    // created.
    mit_schluessel = kdbx::uuid_to_text(e1.uuid);
    auto& e2 = kdbx::create_entry(gruppe, kdbx::test::at(1600000000));
    kdbx::set_field(e2, "Title", "sshd mit Passwort", false);
    // The slash at the end must make no difference: both entries have to give the same address.
    kdbx::set_field(e2, "URL", url + "/", false);
    kdbx::set_field(e2, "UserName", nutzer.name(), false);
    kdbx::set_field(e2, "Password", "Wegwerf-Kennwort 1", true);
    mit_passwort = kdbx::uuid_to_text(e2.uuid);
    std::lock_guard lock(k.a->state->tresor->mutex);
    k.a->state->tresor->zustand = std::move(z);
  }
  // The vault's own server list reads both.
  auto liste = kv::tresor::ssh_eintraege_lesen(*k.a->state->tresor);
  ASSERT_TRUE(liste) << liste.error().text;
  ASSERT_EQ(liste->size(), 2u);

  const std::string ziel = "127.0.0.1:" + std::to_string(k.sshd.port());
  // The host "anders" must lose against the entry's URL; the status checked below names the
  // address from the vault.
  ASSERT_EQ(k.verbinden({{"id", "tresor-schluessel"}, {"tresor", mit_schluessel}, {"host", "anders"}}, 1), Json(nullptr));
  const auto texte = k.kanal(1).aufbau();
  // Stops here on a wrong count, since the four messages are read by index next.
  ASSERT_EQ(texte.size(), 4u) << ::testing::PrintToString(texte);
  EXPECT_EQ(texte[0], status("Verbinde mit " + ziel + " …"));
  EXPECT_TRUE(texte[1].starts_with(R"({"art":"hostschluessel")"));
  EXPECT_EQ(texte[2], ANMELDEN);
  EXPECT_EQ(texte[3], VERBUNDEN);
  EXPECT_TRUE(k.antwortet("tresor-schluessel", 1, "mit-schluessel"));
  EXPECT_EQ(k.rufen("ssh_eingabe", {{"id", "tresor-schluessel"}, {"daten", "whoami\n"}}), Json(nullptr));
  EXPECT_TRUE(k.kanal(1).warten_auf_ausgabe("root"));

  // The key is trusted now; the password entry signs in the throwaway user.
  ASSERT_EQ(k.verbinden({{"id", "tresor-passwort"}, {"tresor", "{" + mit_passwort + "}"}}, 2), Json(nullptr));
  EXPECT_EQ(k.kanal(2).aufbau(), (std::vector<std::string>{status("Verbinde mit " + ziel + " …"), ANMELDEN, VERBUNDEN}));
  EXPECT_EQ(k.rufen("ssh_eingabe", {{"id", "tresor-passwort"}, {"daten", "id -un\n"}}), Json(nullptr));
  // The line end is part of the search because a prompt may also show the user name; the terminal
  // turns the newline into "\r\n".
  EXPECT_TRUE(k.kanal(2).warten_auf_ausgabe(nutzer.name() + "\r\n"));
  for (const char* id : {"tresor-schluessel", "tresor-passwort"}) EXPECT_EQ(k.rufen("ssh_trennen", {{"id", id}}), Json(nullptr));
  // A session ended on request sends two "ende" messages. Waiting for both comes before the count
  // of connections, which would otherwise run against the closing.
  for (std::uint64_t n : {1u, 2u}) EXPECT_TRUE(k.kanal(n).warten_auf_ende(2));
  EXPECT_EQ(offene_verbindungen(k.sshd.port()), 0);
}

TEST(SshKonsole, SigningOutEndsEveryOpenSession) {
  Konsole k;
  // One direct session and one through the gateway, because signing out has to end both kinds.
  ASSERT_EQ(k.direkt("abmelden-eins", 1), Json(nullptr));
  ASSERT_EQ(k.verbinden_mit_schluessel("abmelden-zwei", "ct:box1", 2), Json(nullptr));
  EXPECT_TRUE(k.antwortet("abmelden-eins", 1, "eins"));
  EXPECT_TRUE(k.antwortet("abmelden-zwei", 2, "zwei"));

  EXPECT_EQ(k.rufen("logout", {{"forget", false}}), Json(nullptr));
  for (std::uint64_t n : {1u, 2u}) {
    SCOPED_TRACE(n);
    // Also protects the access to enden[0] below.
    ASSERT_TRUE(k.kanal(n).warten_auf_ende(2));
    const auto enden = k.kanal(n).ende();
    EXPECT_EQ(enden[0], ende("Verbindung getrennt."));
    EXPECT_EQ(enden.size(), 2u);
  }
  EXPECT_TRUE(k.a->state->ssh->sitzungen.empty());
  // The stored connection data must go with the sessions, so that nothing of them outlasts the
  // sign-out.
  EXPECT_TRUE(k.a->state->ssh->verbindungsdaten.empty());
  // An ended session gets the same text as an id that never existed.
  EXPECT_EQ(k.rufen("ssh_eingabe", {{"id", "abmelden-eins"}, {"daten", "x"}}), fehler(NICHT_OFFEN));
  EXPECT_EQ(offene_verbindungen(k.sshd.port()), 0);
}

TEST(SshKonsole, AnEndedOrFailedSessionClosesItsConnection) {
  Konsole k;
  const int port = k.sshd.port();
  // Another process's connection to the same port, held throughout, is none of the program's.
  Kind fremd({"bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/$0 && echo verbunden && read", std::to_string(port)}, Umgebung{}, true);
  ASSERT_EQ(fremd.zeile_lesen(), "verbunden");
  // A refused host key fails the connect.
  EXPECT_EQ(k.verbinden_mit_schluessel("zu-abgelehnt", "127.0.0.1", 1, {{"port", port}}, false),
            fehler("Server-Schlüssel nicht bestätigt – Verbindung abgebrochen."));
  EXPECT_EQ(offene_verbindungen(port), 0);
  // A failed sign-in.
  EXPECT_EQ(k.verbinden({{"id", "zu-ohne-recht"}, {"host", "127.0.0.1"}, {"port", port}, {"benutzer", "niemand"}}, 1),
            fehler("Anmeldung am Server abgelehnt – Benutzer, Passwort oder Schlüssel falsch."));
  EXPECT_EQ(offene_verbindungen(port), 0);
  // Ended on request, and by the server.
  ASSERT_EQ(k.direkt("zu-getrennt", 2), Json(nullptr));
  ASSERT_EQ(k.direkt("zu-vom-server", 3), Json(nullptr));
  // Shows that the count does see open connections, so the zeros around it mean something. The
  // bash connection to the same port would make it 3 if it were counted.
  EXPECT_EQ(offene_verbindungen(port), 2);
  EXPECT_EQ(k.rufen("ssh_trennen", {{"id", "zu-getrennt"}}), Json(nullptr));
  // The shell's exit status 3 must turn up in the message checked below.
  EXPECT_EQ(k.rufen("ssh_eingabe", {{"id", "zu-vom-server"}, {"daten", "exit 3\n"}}), Json(nullptr));
  EXPECT_TRUE(k.kanal(2).warten_auf_ende(2));
  // An end that comes from the server gives one "ende" message, not the two of a requested one.
  EXPECT_TRUE(k.kanal(3).warten_auf_ende(1));
  EXPECT_EQ(k.kanal(3).ende(), std::vector<std::string>{ende("Sitzung beendet (Status 3).")});
  EXPECT_EQ(offene_verbindungen(port), 0);
}

TEST(SshKonsole, BadCallsGetTheirTextsAndTheOpenSessionLivesOn) {
  Konsole k;
  const std::string id = "sitzung-offen";
  ASSERT_EQ(k.direkt(id, 1), Json(nullptr));
  const fs::path lokal = k.u.ordner.pfad() / "lokal";
  fs::create_directories(lokal / "ordner");
  // This file exists but is never registered as chosen, so uploading it must fail for that reason
  // alone.
  std::ofstream(lokal / "nie.txt") << "x";
  // Registered, so the upload gets past the check for chosen paths and fails only because the path
  // is a directory.
  k.a->app.oeffnungspfad_merken(lokal / "ordner");
  const fs::path server = k.u.ordner.pfad() / "server";
  fs::create_directories(server);
  const std::string s = server.string();
  const std::string ungueltiger_name = "Ungültiger Name.";
  const std::string nicht_gewaehlt = "Diese Datei wurde weder gewählt noch hineingezogen.";
  // A connect that would work but for the fields a case sets; those replace the defaults. It uses
  // channel 2, so a message sent by a bad connect shows up there and not among those of the open
  // session.
  auto mit_schluessel = [&](Json args) {
    Json a = {{"benutzer", "root"}, {"schluesselDatei", k.sshd.client_schluessel().string()}, {"port", k.sshd.port()},
              {"cols", 80}, {"rows", 24}, {"kanal", {{"channel", 2u}}}};
    for (auto& [key, wert] : args.items()) a[key] = wert;
    return a;
  };

  struct Fall {
    std::string befehl;
    Json args;
    Json antwort;  // a text: the framework's argument error begins with it
  };
  // Several values sit just past a limit: port 65536 does not fit into 16 bits, and the name of
  // 256 characters is one over the usual 255. The string "a\0b" needs its length 3, or it would
  // end at the zero byte and arrive as "a". Disconnecting an unknown session is no error and
  // returns null.
  const std::vector<Fall> faelle = {
      {"ssh_eingabe", {{"id", "kurz"}, {"daten", "x"}}, fehler(NICHT_OFFEN)},
      {"ssh_eingabe", {{"id", "sitzung_offen"}, {"daten", "x"}}, fehler(NICHT_OFFEN)},
      {"ssh_eingabe", {{"id", "sitzung-unbekannt"}, {"daten", "x"}}, fehler(NICHT_OFFEN)},
      {"ssh_eingabe", {{"id", 7}, {"daten", "x"}}, "invalid args `id` for command `ssh_eingabe`: "},
      {"ssh_groesse", {{"id", id}, {"cols", -1}, {"rows", 5}}, "invalid args `cols` for command `ssh_groesse`: "},
      {"ssh_groesse", {{"id", "sitzung-unbekannt"}, {"cols", 80}, {"rows", 5}}, fehler(NICHT_OFFEN)},
      {"ssh_verbinden", mit_schluessel({{"id", "kurz-77"}, {"host", "127.0.0.1"}}), fehler("Ungültige Sitzung.")},
      {"ssh_verbinden", mit_schluessel({{"id", std::string(65, 'a')}, {"host", "127.0.0.1"}}), fehler("Ungültige Sitzung.")},
      {"ssh_verbinden", mit_schluessel({{"id", "sitzung_neu"}, {"host", "127.0.0.1"}}), fehler("Ungültige Sitzung.")},
      {"ssh_verbinden", mit_schluessel({{"id", id}, {"host", "127.0.0.1"}, {"bleibend", "a.b"}}),
       fehler("Ungültiger Sitzungsname.")},
      {"ssh_verbinden", mit_schluessel({{"id", "sitzung-neu"}, {"host", "a b"}}), fehler("Bitte eine gültige Adresse angeben.")},
      {"ssh_verbinden", mit_schluessel({{"id", "sitzung-neu"}, {"host", "ct:a b"}}), fehler("Ungültige Container-Kennung.")},
      {"ssh_verbinden", mit_schluessel({{"id", "sitzung-neu"}, {"host", "127.0.0.1"}, {"benutzer", " "}}),
       fehler("Bitte einen Benutzernamen angeben.")},
      {"ssh_verbinden", mit_schluessel({{"id", "sitzung-neu"}, {"host", "127.0.0.1"}, {"port", 65536}}),
       "invalid args `port` for command `ssh_verbinden`: "},
      {"ssh_sftp_mkdir", {{"id", id}, {"ordner", s}, {"name", ""}}, fehler(ungueltiger_name)},
      {"ssh_sftp_mkdir", {{"id", id}, {"ordner", s}, {"name", ".."}}, fehler(ungueltiger_name)},
      {"ssh_sftp_mkdir", {{"id", id}, {"ordner", s}, {"name", std::string(256, 'n')}}, fehler(ungueltiger_name)},
      {"ssh_sftp_mkdir", {{"id", id}, {"ordner", s}, {"name", "a/b"}}, fehler(ungueltiger_name)},
      {"ssh_sftp_mkdir", {{"id", id}, {"ordner", s}, {"name", std::string("a\0b", 3)}}, fehler(ungueltiger_name)},
      {"ssh_sftp_mkdir", {{"id", "sitzung-unbekannt"}, {"ordner", s}, {"name", "gut"}}, fehler(NICHT_OFFEN)},
      {"ssh_sftp_umbenennen", {{"id", id}, {"pfad", s}, {"neu", "."}}, fehler(ungueltiger_name)},
      {"ssh_sftp_loeschen", {{"id", id}, {"pfad", "~"}, {"ordner", true}}, fehler("Dieser Ordner kann nicht gelöscht werden.")},
      {"ssh_sftp_hochladen", {{"id", id}, {"quelle", (lokal / "nie.txt").string()}, {"ordner", s}, {"ueberschreiben", false}},
       fehler(nicht_gewaehlt)},
      {"ssh_sftp_hochladen", {{"id", id}, {"quelle", (lokal / "ordner").string()}, {"ordner", s}, {"ueberschreiben", false}},
       Json{{"code", "io"}, {"message", "Dateifehler: Is a directory"}}},
      {"ssh_antwort_hostschluessel", {{"id", id}, {"annehmen", true}}, fehler("Die Rückfrage ist abgelaufen.")},
      {"ssh_trennen", {{"id", "sitzung-unbekannt"}}, Json(nullptr)},
  };
  int i = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.befehl + " " + f.args.dump());
    const Json r = k.rufen(f.befehl, f.args);
    // Argument errors arrive as plain text whose end depends on the parser, so only the beginning
    // is compared; all other answers must match in full.
    if (f.antwort.is_string())
      EXPECT_TRUE(r.is_string() && r.get<std::string>().starts_with(f.antwort.get<std::string>())) << r;
    else
      EXPECT_EQ(r, f.antwort);
    // Asked after every single case, so a failure points to the call that broke the session. The
    // counter makes each marker new, "lebt-1-42" and then "lebt-2-42", and older output cannot
    // match.
    EXPECT_TRUE(k.antwortet(id, 1, "lebt-" + std::to_string(++i)));
  }
  // None of the bad calls aimed at the open session's id may have ended it.
  EXPECT_TRUE(k.kanal(1).ende().empty());
  EXPECT_TRUE(k.kanal(2).texte().empty()) << "no bad connect sent anything";
  // The refused folder names must have left nothing behind on the server side.
  EXPECT_TRUE(fs::is_empty(server));
  EXPECT_TRUE(k.registriert(id));
  EXPECT_FALSE(k.registriert("sitzung-neu"));
  EXPECT_EQ(k.rufen("ssh_trennen", {{"id", id}}), Json(nullptr));
  ASSERT_TRUE(k.kanal(1).warten_auf_ende(2));
  // The first "ende" names the request as the reason, so the session lasted until this disconnect.
  EXPECT_EQ(k.kanal(1).ende()[0], ende("Verbindung getrennt."));
  EXPECT_EQ(offene_verbindungen(k.sshd.port()), 0);
}

}  // namespace
}  // namespace kvtest::konsole
