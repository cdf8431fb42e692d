#pragma once
// Helpers of the end-to-end tests of the real window program: child
// processes, a private X display with a window manager and session bus, a
// WebDriver session against the program, scripts run in its page.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/einzelinstanz.hpp"
#include "platform/prozess.hpp"
#include "testing/hilfen.hpp"

extern char** environ;

namespace kve2e {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
namespace platform = kv::platform;

inline std::string fehlt_hinweis(const std::string& programm, const std::string& paket) {
  return programm + " is missing: install it with scripts/install-deps.sh (Debian package " + paket + ")";
}

// A started child process, ended (TERM, then KILL) with the object; started
// in `ordner` when one is given.
class Kind {
 public:
  Kind(std::vector<std::string> args, std::vector<std::string> umgebung = {}, int ausgabe_fd = -1,
       const fs::path& ordner = {}) {
    // The child is killed when this test program ends, however it ends: a
    // crashed test must leave no display or driver behind holding the test
    // runner's output pipe.
    args.insert(args.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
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
    if (!ordner.empty()) posix_spawn_file_actions_addchdir_np(&aktionen, ordner.c_str());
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
    // -noreset: Xvfb otherwise resets when its last client leaves, and a
    // client connecting meanwhile (openbox after the first probe) is refused.
    xvfb_ = std::make_unique<Kind>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(rohr[1]), "-noreset",
                                                            "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                   std::vector<std::string>{}, rohr[1]);
    ::close(rohr[1]);
    std::string nummer;
    char c;
    while (::read(rohr[0], &c, 1) == 1 && c != '\n') nummer.push_back(c);
    ::close(rohr[0]);
    display_ = ":" + nummer;
    ::setenv("DISPLAY", display_.c_str(), 1);
    // A session bus of its own, so that tests running side by side do not
    // share the notification server. It starts no services on demand: a
    // keyring started for the program's first lookup would find another
    // test's keyring and stall the lookup, or outlive the test. Tests that
    // need the Secret Service bring a session with a keyring of their own.
    const fs::path konfig = laufzeit_.pfad() / "bus.conf";
    kv::testing::bus_konfiguration_schreiben(konfig);
    int bus_rohr[2];
    EXPECT_EQ(::pipe(bus_rohr), 0);
    bus_ = std::make_unique<Kind>(std::vector<std::string>{"dbus-daemon", "--config-file=" + konfig.string(), "--nofork",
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
    // openbox takes the screen over a moment after it starts (longer on a
    // loaded machine), and a window mapped while it is starting can stay
    // unmanaged: wait until it names itself on the root window.
    platform::ProzessOptionen o;
    o.frist = std::chrono::seconds(20);
    for (auto ende = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < ende;) {
      auto r = platform::prozess_ausfuehren("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, o);
      if (r && r->exit_code == 0 && r->ausgabe.find("window id") != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
  }
  bool bereit() const { return display_.size() > 1; }

 private:
  kv::testing::TempOrdner laufzeit_;  // the bus's configuration
  std::string display_;
  std::unique_ptr<Kind> xvfb_, bus_, wm_, benachrichtiger_;
};

// The processes the process started, appended to `kinder`.
inline void kinder_anhaengen(pid_t eltern, std::vector<pid_t>& kinder) {
  std::error_code ec;
  for (const auto& a : fs::directory_iterator(fs::path("/proc") / std::to_string(eltern) / "task", ec)) {
    std::ifstream in(a.path() / "children");
    for (pid_t p; in >> p;) kinder.push_back(p);
  }
}

// The process and every process below it.
inline std::vector<pid_t> nachfahren(pid_t wurzel) {
  std::vector<pid_t> alle{wurzel};
  for (std::size_t i = 0; i < alle.size(); ++i) kinder_anhaengen(alle[i], alle);
  return alle;
}

// True while an instance of the program holds the data folder.
inline bool instanz_laeuft(const fs::path& datenordner) {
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

using kv::testing::freier_port;

// A WebDriver session against the program.
class Treiber {
 public:
  // `umgebung` ("NAME=value") is added to the driver's environment, which the
  // program inherits. `vorsatz` runs the driver through a wrapper that must
  // exec it in the same process (e.g. unshare).
  Treiber(const fs::path& daten, std::vector<std::string> args = {"--automation"},
          std::vector<std::string> umgebung = {}, std::vector<std::string> vorsatz = {})
      : port_(freier_port()) {
    std::vector<std::string> env{"HOME=" + daten.string(), "XDG_DATA_HOME=" + (daten / "data").string(),
                                 "XDG_CONFIG_HOME=" + (daten / "config").string(), "KORVANE_ZEITMESSUNG="};
    env.insert(env.end(), umgebung.begin(), umgebung.end());
    vorsatz.insert(vorsatz.end(), {"WebKitWebDriver", "--port=" + std::to_string(port_)});
    treiber_ = std::make_unique<Kind>(std::move(vorsatz), std::move(env));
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
    const std::vector<pid_t> programm = treiber_kinder();
    if (!sitzung_.empty()) anfrage("DELETE", "/session/" + sitzung_, nullptr);
    // The driver kills the program it started some moments after its answer;
    // stopped before that, it would leave the program running on.
    for (int i = 0; i < 250 && std::ranges::any_of(programm, laeuft); ++i) std::this_thread::sleep_for(20ms);
    for (pid_t p : programm)
      if (laeuft(p)) ::kill(p, SIGKILL);
    // A program still dying holds its instance socket: the next start on the
    // same data folder would hand over to it and get no answer.
    for (int i = 0; i < 250 && std::ranges::any_of(programm, laeuft); ++i) std::this_thread::sleep_for(20ms);
  }
  bool offen() const { return !sitzung_.empty(); }
  const std::string& fehler() const { return fehler_; }

  // Runs an async script in the page; `fertig` is its last argument.
  json skript(const std::string& text, json args = json::array()) {
    json k = {{"script", text}, {"args", args}};
    auto r = anfrage("POST", "/session/" + sitzung_ + "/execute/async", &k);
    return r ? (*r)["value"] : json("no answer");
  }
  // Lets page scripts run up to `s` (WebDriver's default is 30 seconds).
  bool skript_zeitlimit(std::chrono::seconds s) {
    json k = {{"script", std::chrono::duration_cast<std::chrono::milliseconds>(s).count()}};
    auto r = anfrage("POST", "/session/" + sitzung_ + "/timeouts", &k);
    if (r) anfrage_sekunden_ = static_cast<long>(s.count()) + 30;
    return r && !(*r)["value"].contains("error");
  }
  // The handles of the program's windows, the main window's among them.
  std::vector<std::string> fenster_griffe() {
    auto r = anfrage("GET", "/session/" + sitzung_ + "/window/handles", nullptr);
    std::vector<std::string> griffe;
    if (r && (*r)["value"].is_array())
      for (const auto& g : (*r)["value"]) griffe.push_back(g.get<std::string>());
    return griffe;
  }
  std::string fenster_griff() {
    auto r = anfrage("GET", "/session/" + sitzung_ + "/window", nullptr);
    return r && (*r)["value"].is_string() ? (*r)["value"].get<std::string>() : "";
  }
  // Scripts, photographs and the other commands go to that window from now on.
  bool fenster_wechseln(const std::string& griff) {
    json k = {{"handle", griff}};
    auto r = anfrage("POST", "/session/" + sitzung_ + "/window", &k);
    return r && !(*r)["value"].is_object();
  }
  // Chooses `pfad` for the page's file input `css` as WebDriver does: under
  // automation the engine answers a page's file chooser only this way.
  bool datei_waehlen(const std::string& css, const std::string& pfad) {
    json suche = {{"using", "css selector"}, {"value", css}};
    auto e = anfrage("POST", "/session/" + sitzung_ + "/element", &suche);
    if (!e || !(*e)["value"].is_object() || (*e)["value"].contains("error")) return false;
    const auto& wert = (*e)["value"];
    if (wert.empty()) return false;
    const std::string element = wert.begin()->get<std::string>();
    json text = {{"text", pfad}};
    auto r = anfrage("POST", "/session/" + sitzung_ + "/element/" + element + "/value", &text);
    return r && !((*r)["value"].is_object() && (*r)["value"].contains("error"));
  }
  std::string bildschirmfoto() {
    auto r = anfrage("GET", "/session/" + sitzung_ + "/screenshot", nullptr);
    return r && (*r)["value"].is_string() ? (*r)["value"].get<std::string>() : "";
  }

 private:
  // The processes the driver started (the program).
  std::vector<pid_t> treiber_kinder() const {
    std::vector<pid_t> kinder;
    kinder_anhaengen(treiber_->pid(), kinder);
    return kinder;
  }
  // True while the process runs (not ended, not a zombie).
  static bool laeuft(pid_t p) {
    std::ifstream in("/proc/" + std::to_string(p) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto klammer = stat.rfind(')');
    return klammer != std::string::npos && klammer + 2 < stat.size() && stat[klammer + 2] != 'Z';
  }

  std::optional<json> anfrage(const std::string& methode, const std::string& pfad, const json* koerper) {
    CURL* c = curl_easy_init();
    std::string antwort, text = koerper ? koerper->dump() : "";
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + pfad;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, anfrage_sekunden_);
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
  long anfrage_sekunden_ = 60;
  std::unique_ptr<Kind> treiber_;
  std::string sitzung_, fehler_;
};

// Waits in the page until the bridge module has loaded, then runs `koerper`
// (an async function body with `b` the bridge) and hands back {ok} or {err}.
inline std::string seite(const std::string& koerper) {
  return "const fertig = arguments[arguments.length - 1];"
         "(async () => {"
         "  for (let i = 0; i < 400 && !window.__kvBruecke; i++) await new Promise(r => setTimeout(r, 25));"
         "  const b = window.__kvBruecke;"
         "  try { fertig({ok: await (async () => {" +
         koerper +
         "})()}); } catch (e) { fertig({err: e instanceof Error ? String(e) : e}); }"
         "})();";
}

// Page script of the integration window tests: the German UI, a new vault
// at `ort` with `master`, and window.__integ counting `integ-geaendert`
// events; answers true.
inline std::string integ_tresor_anlegen(const std::string& ort, const std::string& master) {
  return "await b.invoke('sprache_setzen', {sprache: 'de'});"
         "await b.invoke('tresor_ort', {pfad: " + json(ort).dump() + "});"
         "await b.invoke('tresor_create', {master: " + json(master).dump() + ", keyfile: null});"
         "window.__integ = 0;"
         "await b.listen('integ-geaendert', () => { window.__integ++; });"
         "return true;";
}

// Page helpers of every window test: `q` finds an element, `setzen` types a
// value into a React input.
inline const std::string EINGABE_HILFEN =
    "const q = (s) => document.querySelector(s);"
    "const setzen = (el, v) => {"
    "  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);"
    "  el.dispatchEvent(new Event('input', {bubbles: true}));"
    "};";

// Page script that waits until `bedingung` (a JS expression, which may await)
// is truthy, polling for up to `sekunden`, then goes on with `danach`. The
// error names the condition and the page's visible text.
inline std::string warten_auf(const std::string& bedingung, const std::string& danach = "", int sekunden = 120) {
  return "{ const ende = Date.now() + " + std::to_string(sekunden * 1000) + ";"
         "while (!(await (async () => " + bedingung + ")())) {"
         "  if (Date.now() > ende) throw new Error('waited in vain for: ' + " + json(bedingung).dump() + " + '\\n' +"
         "    document.body.innerText);"
         "  await new Promise(r => setTimeout(r, 50));"
         "} }" + danach;
}

// Page script (needs EINGABE_HILFEN): the sign-in page switched to German,
// then `benutzer` signed in with `passwort`.
inline std::string deutsch_anmelden(const std::string& benutzer, const std::string& passwort) {
  return warten_auf("q('form.anmeldung #benutzer') && [...document.querySelectorAll('.sprachen button')].length") +
         "[...document.querySelectorAll('.sprachen button')].find((k) => k.textContent.trim() === 'Deutsch').click();" +
         warten_auf("document.documentElement.lang === 'de'") + "setzen(q('#benutzer'), " + json(benutzer).dump() +
         "); setzen(q('#passwort'), " + json(passwort).dump() + ");" +
         warten_auf("!q('form.anmeldung button[type=\"submit\"]').disabled") +
         "q('form.anmeldung button[type=\"submit\"]').click();";
}

// Page script: opens the head tab, then its sub-tab, each found by a part of
// its label once it is there.
inline std::string reiter_oeffnen(const std::string& kopf, const std::string& unter) {
  auto finden = [](const std::string& wo, const std::string& teil) {
    return "[...document.querySelectorAll('" + wo + "')].find((k) => k.textContent.includes(" + json(teil).dump() + "))";
  };
  return warten_auf(finden("nav.kopf button", kopf)) + finden("nav.kopf button", kopf) + ".click();" +
         warten_auf(finden(".unterreiter button", unter)) + finden(".unterreiter button", unter) + ".click();";
}

// The result of a page script, or the whole answer when it failed.
inline json wert(const json& j) {
  if (std::getenv("KV_E2E_ZEIGEN")) std::cerr << j.dump() << "\n";
  return j.is_object() && j.contains("ok") ? j["ok"] : json{{"fehler", j}}; }


inline std::string base64_dekodieren(const std::string& text) {
  std::string aus(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(aus.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "";
  std::size_t laenge = static_cast<std::size_t>(n);
  if (text.ends_with("==")) laenge -= 2;
  else if (text.ends_with("=")) laenge -= 1;
  aus.resize(laenge);
  return aus;
}

// Writes the window's photograph, after two painted frames, as a PNG into the
// build tree's screenshot folder and checks that it is one.
inline void foto(Treiber& t, const std::string& name) {
  auto bild = t.skript(seite("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;"));
  ASSERT_EQ(wert(bild), true) << bild.dump();
  const std::string png = base64_dekodieren(t.bildschirmfoto());
  ASSERT_GT(png.size(), 24u) << name;
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
  auto gross = [&](std::size_t o) {
    std::uint32_t z = 0;
    for (std::size_t i = 0; i < 4; ++i) z = (z << 8) | static_cast<unsigned char>(png[o + i]);
    return z;
  };
  EXPECT_GT(gross(16), 100u) << name << ": width";
  EXPECT_GT(gross(20), 100u) << name << ": height";
  const fs::path ordner = fs::path(KV_BINARY_DIR) / "screenshots";
  fs::create_directories(ordner);
  std::ofstream(ordner / (name + ".png"), std::ios::binary) << png;
}

// xdotool's output, empty when it failed.
inline std::string xdotool(const std::vector<std::string>& args) {
  platform::ProzessOptionen o;
  // A display that stops answering fails the step, it does not hold the
  // test; a loaded machine still gets a minute for one run.
  o.frist = std::chrono::seconds(60);
  auto r = platform::prozess_ausfuehren("xdotool", args, o);
  if (!r || r->exit_code != 0) {
    std::string befehl;
    for (const auto& a : args) befehl += " " + a;
    std::cerr << "xdotool" << befehl << ": " << (r ? "exit " + std::to_string(r->exit_code) + " " + r->fehler_ausgabe : r.error())
              << "\n";
  }
  return r ? r->ausgabe : "";
}

// The first visible window whose title matches, waited for up to `grenze`.
// A dialog is mapped before all of its widgets can take keys, so a found
// window gets a second to settle.
inline std::string fenster_id(const std::string& titel, std::chrono::milliseconds grenze = 60s) {
  for (auto ende = std::chrono::steady_clock::now() + grenze; std::chrono::steady_clock::now() < ende;) {
    const std::string ids = xdotool({"search", "--onlyvisible", "--name", titel});
    if (!ids.empty()) {
      std::this_thread::sleep_for(1s);
      return ids.substr(0, ids.find('\n'));
    }
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

// Brings the window to the front and gives it the keyboard, then sends keys.
inline void tasten(const std::string& id, const std::vector<std::string>& folge) {
  std::vector<std::string> args{"windowactivate", "--sync", id};
  args.insert(args.end(), folge.begin(), folge.end());
  xdotool(args);
}

// Starts the display for each test; fails with an install hint when a needed
// program is missing.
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

}  // namespace kve2e
