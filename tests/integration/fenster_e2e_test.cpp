// End-to-end tests of the real window program: a private X display with a
// window manager, the program driven through WebKitWebDriver, its page calling
// commands, receiving events and being photographed.
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/einzelinstanz.hpp"
#include "platform/prozess.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
namespace platform = kv::platform;

std::string fehlt_hinweis(const std::string& programm, const std::string& paket) {
  return programm + " is missing: install it with scripts/install-deps.sh (Debian package " + paket + ")";
}

// A started child process, ended (TERM, then KILL) with the object.
class Kind {
 public:
  Kind(std::vector<std::string> args, std::vector<std::string> umgebung = {}, int ausgabe_fd = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& u : umgebung) {
      auto name = u.substr(0, u.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
      env.push_back(u);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    int null = ::open("/dev/null", O_RDWR);
    posix_spawn_file_actions_adddup2(&aktionen, null, 0);
    posix_spawn_file_actions_adddup2(&aktionen, null, 1);
    if (ausgabe_fd >= 0) posix_spawn_file_actions_adddup2(&aktionen, ausgabe_fd, ausgabe_fd);
    if (posix_spawnp(&pid_, argv[0], &aktionen, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&aktionen);
    ::close(null);
  }
  ~Kind() {
    if (pid_ <= 0 || fertig_) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && !fertig(); ++i) std::this_thread::sleep_for(20ms);
    if (!fertig_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool fertig() {
    if (fertig_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      fertig_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return fertig_;
  }
  std::optional<int> warten(std::chrono::milliseconds max) {
    for (auto ende = std::chrono::steady_clock::now() + max; std::chrono::steady_clock::now() < ende;) {
      if (fertig()) return code_;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool fertig_ = false;
  int code_ = -1;
};

// Xvfb (display number from -displayfd), openbox and a notification server.
class Anzeige {
 public:
  Anzeige() {
    int rohr[2];
    EXPECT_EQ(::pipe(rohr), 0);
    xvfb_ = std::make_unique<Kind>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(rohr[1]), "-screen",
                                                            "0", "1280x800x24", "-nolisten", "tcp"},
                                   std::vector<std::string>{}, rohr[1]);
    ::close(rohr[1]);
    std::string nummer;
    char c;
    while (::read(rohr[0], &c, 1) == 1 && c != '\n') nummer.push_back(c);
    ::close(rohr[0]);
    display_ = ":" + nummer;
    ::setenv("DISPLAY", display_.c_str(), 1);
    // A session bus of its own, so that tests running side by side do not
    // share the notification server.
    int bus_rohr[2];
    EXPECT_EQ(::pipe(bus_rohr), 0);
    bus_ = std::make_unique<Kind>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                           "--print-address=" + std::to_string(bus_rohr[1])},
                                  std::vector<std::string>{}, bus_rohr[1]);
    ::close(bus_rohr[1]);
    std::string adresse;
    while (::read(bus_rohr[0], &c, 1) == 1 && c != '\n') adresse.push_back(c);
    ::close(bus_rohr[0]);
    if (!adresse.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", adresse.c_str(), 1);
    wm_ = std::make_unique<Kind>(std::vector<std::string>{"openbox"});
    if (fs::exists("/usr/lib/notification-daemon/notification-daemon"))
      benachrichtiger_ = std::make_unique<Kind>(std::vector<std::string>{"/usr/lib/notification-daemon/notification-daemon"});
    std::this_thread::sleep_for(300ms);
  }
  bool bereit() const { return display_.size() > 1; }

 private:
  std::string display_;
  std::unique_ptr<Kind> xvfb_, bus_, wm_, benachrichtiger_;
};

// True while an instance of the program holds the data folder.
bool instanz_laeuft(const fs::path& datenordner) {
  const std::string name = platform::instanz_name(datenordner);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool da =
      ::connect(s, reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
  ::close(s);
  return da;
}

int freier_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(s);
  return ntohs(a.sin_port);
}

// A WebDriver session against the program.
class Treiber {
 public:
  Treiber(const fs::path& daten, std::vector<std::string> args = {"--automation"}) : port_(freier_port()) {
    treiber_ = std::make_unique<Kind>(
        std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(port_)},
        std::vector<std::string>{"HOME=" + daten.string(), "XDG_DATA_HOME=" + (daten / "data").string(),
                                 "XDG_CONFIG_HOME=" + (daten / "config").string(), "KORVANE_ZEITMESSUNG="});
    for (int i = 0; i < 200; ++i) {
      if (anfrage("GET", "/status", nullptr)) break;
      std::this_thread::sleep_for(25ms);
    }
    json faehig = {{"capabilities",
                   {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", KV_PROGRAM_BIN}, {"args", args}}}}}}}};
    auto r = anfrage("POST", "/session", &faehig);
    if (r && (*r)["value"].contains("sessionId")) sitzung_ = (*r)["value"]["sessionId"].get<std::string>();
    fehler_ = r ? r->dump() : "no answer from WebKitWebDriver";
  }
  ~Treiber() {
    if (!sitzung_.empty()) anfrage("DELETE", "/session/" + sitzung_, nullptr);
  }
  bool offen() const { return !sitzung_.empty(); }
  const std::string& fehler() const { return fehler_; }

  // Runs an async script in the page; `fertig` is its last argument.
  json skript(const std::string& text, json args = json::array()) {
    json k = {{"script", text}, {"args", args}};
    auto r = anfrage("POST", "/session/" + sitzung_ + "/execute/async", &k);
    return r ? (*r)["value"] : json("no answer");
  }
  std::string bildschirmfoto() {
    auto r = anfrage("GET", "/session/" + sitzung_ + "/screenshot", nullptr);
    return r && (*r)["value"].is_string() ? (*r)["value"].get<std::string>() : "";
  }

 private:
  std::optional<json> anfrage(const std::string& methode, const std::string& pfad, const json* koerper) {
    CURL* c = curl_easy_init();
    std::string antwort, text = koerper ? koerper->dump() : "";
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + pfad;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_slist* kopf = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, kopf);
    if (koerper) curl_easy_setopt(c, CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t g, size_t n, void* z) {
      static_cast<std::string*>(z)->append(p, g * n);
      return g * n;
    });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &antwort);
    CURLcode r = curl_easy_perform(c);
    curl_slist_free_all(kopf);
    curl_easy_cleanup(c);
    if (r != CURLE_OK) return std::nullopt;
    auto j = json::parse(antwort, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
  }

  int port_;
  std::unique_ptr<Kind> treiber_;
  std::string sitzung_, fehler_;
};

// Waits in the page until the bridge module has loaded, then runs `koerper`
// (an async function body with `b` the bridge) and hands back {ok} or {err}.
std::string seite(const std::string& koerper) {
  return "const fertig = arguments[arguments.length - 1];"
         "(async () => {"
         "  for (let i = 0; i < 400 && !window.__kvBruecke; i++) await new Promise(r => setTimeout(r, 25));"
         "  const b = window.__kvBruecke;"
         "  try { fertig({ok: await (async () => {" +
         koerper +
         "})()}); } catch (e) { fertig({err: e instanceof Error ? String(e) : e}); }"
         "})();";
}

// The result of a page script, or the whole answer when it failed.
json wert(const json& j) {
  if (std::getenv("KV_E2E_ZEIGEN")) std::cerr << j.dump() << "\n";
  return j.is_object() && j.contains("ok") ? j["ok"] : json{{"fehler", j}}; }

class Fenster : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::programm_suchen("Xvfb")) GTEST_FAIL() << fehlt_hinweis("Xvfb", "xvfb");
    if (!platform::programm_suchen("openbox")) GTEST_FAIL() << fehlt_hinweis("openbox", "openbox");
    if (!platform::programm_suchen("WebKitWebDriver")) GTEST_FAIL() << fehlt_hinweis("WebKitWebDriver", "webkit2gtk-driver");
    anzeige_ = std::make_unique<Anzeige>();
    ASSERT_TRUE(anzeige_->bereit());
  }
  kv::testing::TempOrdner daten_;
  std::unique_ptr<Anzeige> anzeige_;
};

TEST_F(Fenster, PageCallsCommandsReceivesEventsAndKeepsItsLocalStorage) {
  {
    Treiber t(daten_.pfad());
    ASSERT_TRUE(t.offen()) << t.fehler();

    // A command through the bridge, answered by the back end.
    auto einstellungen = t.skript(seite("return await b.invoke('get_settings');"));
    ASSERT_TRUE(einstellungen.is_object() && einstellungen.contains("ok")) << einstellungen.dump();
    EXPECT_EQ(wert(einstellungen)["parallel"], 2);

    // An event the page emits travels through the back end to every window.
    auto ereignis = t.skript(seite(
        "return await new Promise(async (fertig) => {"
        "  await b.listen('e2e-ping', (e) => fertig(e.payload));"
        "  await b.emit('e2e-ping', {zahl: 7});"
        "});"));
    EXPECT_EQ(wert(ereignis), json({{"zahl", 7}})) << ereignis.dump();

    // Framework texts and command error objects arrive as the page expects.
    auto fehler = t.skript(seite(
        "const r = [];"
        "for (const f of [() => b.invoke('gibt_es_nicht'), () => b.invoke('sprache_setzen'),"
        "                 () => b.invoke('link_oeffnen', {url: 'ftp://x'}),"
        "                 () => b.invoke('bild_zwischenablage', new Uint8Array([1, 2, 3])),"
        "                 () => b.invoke('gibt_es_nicht', new Uint8Array([1])),"
        "                 () => window.webkit.messageHandlers.kv.postMessage('kaputt'),"
        "                 () => window.webkit.messageHandlers.kv.postMessage(JSON.stringify({args: {}})),"
        "                 () => fetch('/__kv/ergebnis/erfunden').then((a) => a.status)])"
        "  r.push(await f().then((w) => w === undefined ? 'ok' : w, (e) => e));"
        "return r;"));
    ASSERT_TRUE(fehler.contains("ok")) << fehler.dump();
    EXPECT_EQ(wert(fehler)[0], "Command gibt_es_nicht not allowed by ACL");
    EXPECT_EQ(wert(fehler)[1],
              "invalid args `sprache` for command `sprache_setzen`: command sprache_setzen missing required key sprache");
    EXPECT_EQ(wert(fehler)[2]["code"], "other");
    EXPECT_EQ(wert(fehler)[3]["code"], "other");  // raw body reached the dispatcher
    EXPECT_EQ(wert(fehler)[4], "Command gibt_es_nicht not allowed by ACL");
    // Malformed bridge messages get the framework's refusal; unknown results are not there.
    EXPECT_EQ(wert(fehler)[5], R"({"ok":false,"wert":"invalid bridge message"})");
    EXPECT_EQ(wert(fehler)[6], R"({"ok":false,"wert":"invalid bridge message"})");
    EXPECT_EQ(wert(fehler)[7], 404);

    // The main window as configured: 380 x 460, not resizable, shown by the setup.
    auto fenster = t.skript(seite(
        "return [await b.fenster.innerSize(), await b.fenster.isVisible(), await b.invoke('window|is_resizable')];"));
    EXPECT_EQ(wert(fenster)[0], json({{"width", 380}, {"height", 460}})) << fenster.dump();
    EXPECT_EQ(wert(fenster)[1], true);
    EXPECT_EQ(wert(fenster)[2], false);

    // The security policy refuses inline scripts.
    auto inline_skript = t.skript(seite(
        "const s = document.createElement('script'); s.textContent = 'window.__kvInline = 1';"
        "document.body.appendChild(s); return window.__kvInline === 1;"));
    EXPECT_EQ(wert(inline_skript), false);

    auto lokal = t.skript(seite("localStorage.setItem('kv-e2e', 'bleibt'); return true;"));
    EXPECT_EQ(wert(lokal), true);

    // A photograph of the window.
    const std::string foto = t.bildschirmfoto();
    ASSERT_GT(foto.size(), 100u);
    EXPECT_TRUE(foto.starts_with("iVBORw0KGgo")) << "not a PNG";
    std::ofstream(fs::path(KV_BINARY_DIR) / "fenster_e2e.png.b64") << foto;
  }
  // Local storage lives in the data folder and is there at the next start.
  for (int i = 0; i < 250 && instanz_laeuft(daten_.pfad() / "data" / "ch.korvane.download"); ++i)
    std::this_thread::sleep_for(20ms);
  Treiber t(daten_.pfad());
  ASSERT_TRUE(t.offen()) << t.fehler();
  auto wieder = t.skript(seite("return localStorage.getItem('kv-e2e');"));
  EXPECT_EQ(wert(wieder), "bleibt") << wieder.dump();
}

TEST_F(Fenster, DesktopNotificationReachesTheNotificationServer) {
  Treiber t(daten_.pfad());
  ASSERT_TRUE(t.offen()) << t.fehler();
  auto r = t.skript(seite("return await b.invoke('benachrichtigung_zeigen', {titel: 'Test', text: 'Hallo'});"));
  EXPECT_TRUE(r.contains("ok")) << r.dump();
}

// xdotool: ids of visible windows with this title.
std::string sichtbare_fenster(const std::string& titel) {
  auto r = platform::prozess_ausfuehren("xdotool", {"search", "--onlyvisible", "--name", titel});
  return r ? r->ausgabe : "";
}

TEST_F(Fenster, StartIntoTheTrayAndASecondStartBringsTheWindowUp) {
  if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
  const fs::path daten = daten_.pfad() / "data" / "ch.korvane.download";
  fs::create_directories(daten);
  ASSERT_TRUE(kv::datei::atomar_schreiben(daten / "settings.json", R"({"sync":{"enabled":true}})"));
  const std::vector<std::string> umgebung = {"HOME=" + daten_.pfad().string(),
                                             "XDG_DATA_HOME=" + (daten_.pfad() / "data").string()};
  Kind erste({KV_PROGRAM_BIN, "--minimized"}, umgebung);
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(erste.fertig());
  EXPECT_EQ(sichtbare_fenster("Korvane Download"), "");

  Kind zweite({KV_PROGRAM_BIN}, umgebung);
  EXPECT_EQ(zweite.warten(20s), 0);
  std::string sichtbar;
  for (int i = 0; i < 100 && sichtbar.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    sichtbar = sichtbare_fenster("Korvane Download");
  }
  EXPECT_NE(sichtbar, "");

  // Closing it with folder sync on only hides it; the program stays.
  auto id = sichtbar.substr(0, sichtbar.find('\n'));
  platform::prozess_ausfuehren("xdotool", {"windowactivate", "--sync", id, "key", "--clearmodifiers", "alt+F4"});
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(erste.fertig());
}

TEST(FensterOhneAnzeige, EndsWith101WhenTheApplicationCannotBeBuilt) {
  kv::testing::TempOrdner daten;
  platform::ProzessOptionen o;
  o.umgebung = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", daten.pfad().string()},
                {"XDG_DATA_HOME", (daten.pfad() / "data").string()}};
  auto r = platform::prozess_ausfuehren(KV_PROGRAM_BIN, {}, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 101) << r->fehler_ausgabe;
  EXPECT_NE(r->fehler_ausgabe.find("could not be built"), std::string::npos) << r->fehler_ausgabe;
}

}  // namespace
