// End-to-end runs of remote help between the real window program (WebKitGTK,
// whose peer connections are the back end's) and the help section of the
// built page in Debian's Chromium with a headless shell of its own, both
// signed in to the fake service, in a network namespace with loopback only:
// a request accepted, the program's screen played in Chromium, the chat both
// ways, remote control landing on the X display, control withdrawn with
// nothing held, the emergency shortcut; then the roles swapped over a local
// TURN server only, and the first failed connection ending the session.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"

#include <poll.h>

#include <openssl/hmac.h>

#include <regex>
#include <sstream>

namespace {

using namespace kve2e;

constexpr const char* NETZRAUM = "KV_HILFE_NETZRAUM";
const std::string BALKEN = "Korvane Hilfe – Bildschirm wird geteilt";

// Page helpers of both sides (the same page in WebKitGTK and in Chromium).
const std::string HILFEN = EINGABE_HILFEN +
    "const text = () => document.body.innerText;"
    "const k = (t, wo = document) => [...wo.querySelectorAll('button')].find((x) => x.textContent.trim() === t);"
    "const zustand = () => q('.hilfe-zustand')?.textContent ?? '';"
    "const video = () => q('.hilfe-bild video');"
    "const tippen = (el, v) => {"
    "  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;"
    "  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v);"
    "  el.dispatchEvent(new Event('input', {bubbles: true}));"
    "};"
    // The picture's mean colour in a square of 9 pixels around (x, y) of the video's own frame.
    "const farbe = (x, y) => {"
    "  const v = video(); const c = document.createElement('canvas'); c.width = v.videoWidth; c.height = v.videoHeight;"
    "  const g = c.getContext('2d'); g.drawImage(v, 0, 0);"
    "  const d = g.getImageData(x - 4, y - 4, 9, 9).data; const s = [0, 0, 0];"
    "  for (let i = 0; i < d.length; i += 4) for (let j = 0; j < 3; j++) s[j] += d[i + j];"
    "  return s.map((w) => Math.round(w / (d.length / 4)));"
    "};"
    "const nah = (a, b, um = 30) => a.every((w, i) => Math.abs(w - b[i]) <= um);"
    "const hilfeOeffnen = () => [...document.querySelectorAll('nav.kopf button')].find((x) => x.textContent.includes('🤝')).click();";

// A child with its standard input and output on pipes, read line by line
// within a time limit; killed with this program.
class Zeilenkind {
 public:
  Zeilenkind(std::vector<std::string> args, const kvtest::Umgebung& umgebung) {
    args.insert(args.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& [k, v] : umgebung) {
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(k + "="); });
      env.push_back(k + "=" + v);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int ein[2], aus[2];
    if (::pipe2(ein, O_CLOEXEC) != 0 || ::pipe2(aus, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, ein[0], 0);
    posix_spawn_file_actions_adddup2(&fa, aus[1], 1);
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(ein[0]);
    ::close(aus[1]);
    schreiben_ = ein[1];
    lesen_ = aus[0];
  }
  ~Zeilenkind() {
    if (schreiben_ >= 0) ::close(schreiben_);
    for (int i = 0; i < 250 && pid_ > 0; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      else std::this_thread::sleep_for(20ms);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (lesen_ >= 0) ::close(lesen_);
  }
  bool zeile(const std::string& z) {
    const std::string s = z + "\n";
    return ::write(schreiben_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  }
  // The next line, or nothing when none came within `grenze` or the output ended.
  std::optional<std::string> zeile_lesen(std::chrono::milliseconds grenze) {
    const auto ende = std::chrono::steady_clock::now() + grenze;
    for (;;) {
      if (auto nl = puffer_.find('\n'); nl != std::string::npos) {
        std::string z = puffer_.substr(0, nl);
        puffer_.erase(0, nl + 1);
        return z;
      }
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - std::chrono::steady_clock::now()).count();
      if (rest <= 0) return std::nullopt;
      pollfd p{lesen_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(rest)) <= 0) continue;
      char b[65536];
      const ssize_t n = ::read(lesen_, b, sizeof b);
      if (n <= 0) return std::nullopt;
      puffer_.append(b, static_cast<std::size_t>(n));
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int schreiben_ = -1, lesen_ = -1;
  std::string puffer_;
};

// The built page in Chromium with its own back end (hilfe_gegenseite.mjs).
class Gegenseite {
 public:
  Gegenseite(const fs::path& daten, const kvtest::Umgebung& umgebung)
      : kind_({"node", std::string(KV_SOURCE_DIR) + "/tests/integration/hilfe_gegenseite.mjs", std::string(KV_SOURCE_DIR) + "/ui",
               std::string(KV_BINARY_DIR) + "/ui/dist", KV_HEADLESS_BIN, daten.string(), std::string(KV_BINARY_DIR) + "/screenshots"},
              umgebung) {
    auto z = kind_.zeile_lesen(60s);
    bereit_ = z && z->find("\"bereit\"") != std::string::npos;
  }
  bool bereit() const { return bereit_; }
  // One request; its answer {ok} or {err}.
  json rufen(json anfrage) {
    anfrage["nr"] = ++nr_;
    if (!kind_.zeile(anfrage.dump())) return json{{"err", "the other side is gone"}};
    for (;;) {
      auto z = kind_.zeile_lesen(100s);
      if (!z) return json{{"err", "no answer from the other side"}};
      auto j = json::parse(*z, nullptr, false);
      if (j.is_object() && j.value("nr", -1) == nr_) {
        if (std::getenv("KV_E2E_ZEIGEN")) std::cerr << "chromium: " << j.dump() << "\n";
        return j;
      }
    }
  }
  // Runs the body of an async function in the page (with HILFEN); true when it returned true.
  bool schritt(const std::string& koerper) {
    auto r = rufen({{"js", HILFEN + koerper + "\nreturn true;"}});
    if (r.value("ok", json()) == true) return true;
    ADD_FAILURE() << "chromium: " << r.dump();
    return false;
  }
  json wert(const std::string& koerper) {
    auto r = rufen({{"js", HILFEN + koerper}});
    return r.contains("ok") ? r["ok"] : json{{"fehler", r}};
  }

 private:
  Zeilenkind kind_;
  bool bereit_ = false;
  int nr_ = 0;
};

// Waits until `bedingung` holds, at most `grenze`.
bool warten(const std::function<bool()>& bedingung, std::chrono::seconds grenze = 30s) {
  for (auto ende = std::chrono::steady_clock::now() + grenze; std::chrono::steady_clock::now() < ende;) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return bedingung();
}

std::string ausgabe(const std::string& programm, const std::vector<std::string>& args) {
  platform::ProzessOptionen o;
  o.frist = 20s;
  auto r = platform::prozess_ausfuehren(programm, args, o);
  return r ? r->ausgabe : "";
}

// The pointer on the display: {x, y, window}.
std::optional<std::array<long, 3>> zeiger() {
  std::smatch m;
  const std::string s = xdotool({"getmouselocation"});
  static const std::regex muster(R"(x:(\d+) y:(\d+) screen:\d+ window:(\d+))");
  if (!std::regex_search(s, m, muster)) return std::nullopt;
  return std::array<long, 3>{std::stol(m[1]), std::stol(m[2]), std::stol(m[3])};
}

// Whether anything of XTest's devices is still pressed.
std::string gedrueckt() {
  std::string aus;
  for (const char* geraet : {"Virtual core XTEST pointer", "Virtual core XTEST keyboard"}) {
    std::istringstream in(ausgabe("xinput", {"query-state", geraet}));
    for (std::string z; std::getline(in, z);)
      if (z.find("=down") != std::string::npos) aus += std::string(geraet) + ": " + z + "\n";
  }
  return aus;
}

// The threads of the program's processes (below this test) whose name holds `teil`.
std::vector<std::string> programm_faeden(const std::string& teil) {
  std::vector<std::string> gefunden;
  for (pid_t p : nachfahren(::getpid())) {
    std::error_code ec;
    if (fs::read_symlink(fs::path("/proc") / std::to_string(p) / "exe", ec) != fs::path(KV_PROGRAM_BIN)) continue;
    for (const auto& t : fs::directory_iterator(fs::path("/proc") / std::to_string(p) / "task", ec)) {
      std::ifstream in(t.path() / "comm");
      std::string name;
      std::getline(in, name);
      if (name.find(teil) != std::string::npos) gefunden.push_back(name);
    }
  }
  return gefunden;
}

class HilfeFenster : public Fenster {
 protected:
  void SetUp() override {
    if (!std::getenv(NETZRAUM)) return;  // the body runs the test again in a namespace
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    const std::pair<const char*, const char*> noetig[] = {{"xdotool", "xdotool"}, {"xinput", "xinput"}, {"xterm", "xterm"},
                                                          {"node", "nodejs"},     {"turnserver", "coturn"}};
    for (const auto& [programm, paket] : noetig)
      if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
    if (!fs::exists("/usr/bin/chromium")) GTEST_FAIL() << fehlt_hinweis("chromium", "chromium");
    if (!fs::exists(fs::path(KV_SOURCE_DIR) / "ui/node_modules/playwright-core")) GTEST_FAIL() << "run npm ci in ui/";
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    for (const char* name : {"anna", "bert"}) {
      dienst_->nutzer_anlegen(name, {"pw", false, ""});
      dienst_->hilfe().konto(name);
    }
    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);
    gegen_sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "gegen-sitzung", true);
    auto umgebung = kvtest::fenster_umgebung(*dienst_, *sitzung_);
    umgebung.push_back("KORVANE_ICE_LOOPBACK=1");
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"}, umgebung);
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    ASSERT_TRUE(t_->skript_zeitlimit(150s));
    auto gegen = gegen_sitzung_->umgebung();
    gegen.emplace_back("KORVANE_DIENST_BASIS", dienst_->basis());
    gegen.emplace_back("KORVANE_DIENST_CA", dienst_->zertifikate().ca.string());
    c_ = std::make_unique<Gegenseite>(daten_.pfad() / "gegenseite", gegen);
    ASSERT_TRUE(c_->bereit()) << "the Chromium side did not start";
  }

  // Outside the namespace: runs this test again inside one with loopback only.
  bool im_netzraum() {
    if (std::getenv(NETZRAUM)) return true;
    if (::geteuid() != 0) {
      ADD_FAILURE() << "this test makes a network namespace and must run as root";
      return false;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    platform::ProzessOptionen o;
    o.umgebung = {{NETZRAUM, "1"}};
    auto r = platform::prozess_ausfuehren(
        "timeout", {"--kill-after=10", "900", "unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$@\"", "sh",
                    fs::read_symlink("/proc/self/exe").string(),
                    std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
        o);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (r) {
      EXPECT_EQ(r->exit_code, 0) << r->ausgabe << r->fehler_ausgabe;
      EXPECT_NE(r->ausgabe.find("[  PASSED  ] 1 test"), std::string::npos) << r->ausgabe;
    }
    return false;
  }

  bool p_schritt(const std::string& koerper) {
    auto r = wert(t_->skript(seite(HILFEN + koerper + "\nreturn true;")));
    if (r == true) return true;
    ADD_FAILURE() << "program: " << r.dump();
    return false;
  }
  json p_wert(const std::string& koerper) { return wert(t_->skript(seite(HILFEN + koerper))); }

  // Both signed in, each in its help section.
  bool anmelden() {
    return p_schritt(deutsch_anmelden("anna", "pw") + warten_auf("[...document.querySelectorAll('nav.kopf button')].some((x) => x.textContent.includes('🤝'))") +
                     "hilfeOeffnen();" + warten_auf("k('Ich bin erreichbar')")) &&
           c_->schritt(deutsch_anmelden("bert", "pw") + warten_auf("[...document.querySelectorAll('nav.kopf button')].some((x) => x.textContent.includes('🤝'))") +
                       "hilfeOeffnen();" + warten_auf("k('Ich bin erreichbar')"));
  }

  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_, gegen_sitzung_;
  std::unique_ptr<Treiber> t_;
  std::unique_ptr<Gegenseite> c_;
};

// Chat both ways between the program (p) and Chromium (c).
void chat_beide_richtungen(Gegenseite& c, const std::function<bool(const std::string&)>& p_schritt) {
  EXPECT_TRUE(c.schritt("tippen(q('.hilfe-chat input'), 'Hallo aus Chromium');"
                        "q('.hilfe-chat input').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));"));
  EXPECT_TRUE(p_schritt(warten_auf("q('.hilfe-chat ul').textContent.includes('bert: Hallo aus Chromium')", "", 30) +
                        "tippen(q('.hilfe-chat input'), 'Hallo aus dem Programm');"
                        "q('.hilfe-chat input').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));" +
                        warten_auf("q('.hilfe-chat ul').textContent.includes('Ich: Hallo aus dem Programm')", "", 10)));
  EXPECT_TRUE(c.schritt(warten_auf("q('.hilfe-chat ul').textContent.includes('anna: Hallo aus dem Programm')", "", 30)));
}

TEST_F(HilfeFenster, TheProgramSharesItsScreenWithChromiumWhichTakesControlUntilTheEmergencyOff) {
  if (!im_netzraum()) return;
  ASSERT_TRUE(anmelden());
  // anna is available; bert asks to see her screen; she accepts.
  ASSERT_TRUE(p_schritt("k('Ich bin erreichbar').click();" + warten_auf("text().includes('✓ Du bist erreichbar bis')")));
  ASSERT_TRUE(c_->schritt(warten_auf("[...document.querySelectorAll('.hilfe-leute li')].some((l) => l.textContent.includes('anna'))", "", 40) +
                          "k('Anfragen …', [...document.querySelectorAll('.hilfe-leute li')].find((l) => l.textContent.includes('anna'))).click();" +
                          warten_auf("k('Anfrage senden')") + "k('Anfrage senden').click();" + warten_auf("text().includes('Warte auf Antwort')")));
  ASSERT_TRUE(p_schritt(warten_auf("text().includes('🤝 Hilfe-Anfrage von bert')", "", 40) + "k('Annehmen').click();"));
  foto(*t_, "e2e-hilfe-teilen-verbinde");

  // Connected directly on both sides; the notice bar is up.
  ASSERT_TRUE(p_schritt(warten_auf("zustand() === 'Verbunden · direkt'", "", 60)));
  ASSERT_TRUE(c_->schritt(warten_auf("zustand() === 'Verbunden · direkt'", "", 60)));
  EXPECT_TRUE(warten([] { return !xdotool({"search", "--onlyvisible", "--name", BALKEN}).empty(); })) << "no notice bar";

  // The program's screen plays in Chromium at the display's size, frames growing.
  ASSERT_TRUE(c_->schritt(warten_auf("video() && video().videoWidth === 1280 && video().videoHeight === 800", "", 60) +
                          "const n = video().getVideoPlaybackQuality().totalVideoFrames;" +
                          warten_auf("video().getVideoPlaybackQuality().totalVideoFrames > n + 10", "", 30)));
  // A screenshot taken while the screen is shared finishes, and the picture goes on.
  EXPECT_EQ(p_wert("await b.invoke('bildschirmfoto_starten'); await b.invoke('bildschirmfoto_abbrechen'); return true;"), true);
  EXPECT_TRUE(c_->schritt("const n = video().getVideoPlaybackQuality().totalVideoFrames;" +
                          warten_auf("video().getVideoPlaybackQuality().totalVideoFrames > n + 10", "", 30)));

  chat_beide_richtungen(*c_, [&](const std::string& s) { return p_schritt(s); });

  // A test client on the display, in a colour of its own, that writes the line typed into it to a file.
  const fs::path getippt = daten_.pfad() / "getippt.txt";
  Kind xterm({"xterm", "-T", "kv-testclient", "-geometry", "40x10+800+480", "-bg", "rgb:14/c8/3c", "-fg", "rgb:14/c8/3c", "-e", "sh", "-c",
              "read zeile; printf '%s' \"$zeile\" > \"$0\"", getippt.string()});
  const std::string xterm_id = fenster_id("kv-testclient");
  ASSERT_FALSE(xterm_id.empty());
  xdotool({"windowraise", xterm_id});
  std::smatch m;
  const std::string geo = xdotool({"getwindowgeometry", xterm_id});
  ASSERT_TRUE(std::regex_search(geo, m, std::regex(R"(Position: (\d+),(\d+)[^]*Geometry: (\d+)x(\d+))"))) << geo;
  const long zx = std::stol(m[1]) + std::stol(m[3]) / 2, zy = std::stol(m[2]) + std::stol(m[4]) / 2;
  // The picture shows it, in its colour, where it is on the display.
  EXPECT_TRUE(c_->schritt(warten_auf("nah(farbe(" + std::to_string(zx) + ", " + std::to_string(zy) + "), [20, 200, 60])", "", 30)))
      << "the xterm is not in the picture at " << zx << "," << zy;
  c_->rufen({{"foto", "e2e-hilfe-zusehen-chromium"}});

  // bert asks for control, anna allows it: the notice says so.
  ASSERT_TRUE(c_->schritt(warten_auf("k('🖱 Steuerung anfragen')") + "k('🖱 Steuerung anfragen').click();"));
  ASSERT_TRUE(p_schritt(warten_auf("text().includes('🖱 bert möchte steuern') && k('Erlauben')", "", 30) + "k('Erlauben').click();" +
                        warten_auf("k('Steuerung entziehen')")));
  ASSERT_TRUE(c_->schritt(warten_auf("text().includes('🖱 Du steuerst')", "", 30)));
  foto(*t_, "e2e-hilfe-steuerung-programm");

  // A move into the letter-boxed picture lands on the pixel its fractions give.
  const json ziel = c_->wert(
      "const v = video(); const r = v.getBoundingClientRect();"
      "const s = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);"
      "const bx = r.left + (r.width - v.videoWidth * s) / 2, by = r.top + (r.height - v.videoHeight * s) / 2;"
      "window.__zuletzt = null;"
      "q('.hilfe-bild').addEventListener('pointermove', (e) => { window.__zuletzt = [e.clientX, e.clientY]; });"
      "window.__pixel = () => { const [x, y] = window.__zuletzt;"
      "  return [Math.round((x - bx) / (v.videoWidth * s) * (v.videoWidth - 1)), Math.round((y - by) / (v.videoHeight * s) * (v.videoHeight - 1))]; };"
      "return [bx + (" + std::to_string(zx) + " + 0.5) * s, by + (" + std::to_string(zy) + " + 0.5) * s];");
  ASSERT_TRUE(ziel.is_array()) << ziel.dump();
  ASSERT_TRUE(c_->rufen({{"maus", json::array({json::array({ziel[0].get<double>() - 30, ziel[1].get<double>() - 20}), ziel})}}).contains("ok"));
  const json pixel = c_->wert("return window.__pixel();");
  ASSERT_TRUE(pixel.is_array()) << pixel.dump();
  EXPECT_TRUE(warten([&] {
    auto z = zeiger();
    return z && (*z)[0] == pixel[0].get<long>() && (*z)[1] == pixel[1].get<long>();
  })) << "pointer at " << xdotool({"getmouselocation"}) << ", the picture says " << pixel.dump();
  EXPECT_LE(std::abs(pixel[0].get<long>() - zx), 1);
  EXPECT_LE(std::abs(pixel[1].get<long>() - zy), 1);
  // A click there lands on the test client, which takes the keys typed after it.
  ASSERT_TRUE(c_->rufen({{"maus", json::array({"down", "up"})}}).contains("ok"));
  EXPECT_TRUE(warten([&] { return xdotool({"getactivewindow"}) == xterm_id + "\n"; }))
      << xdotool({"getmouselocation"}) << " active " << xdotool({"getactivewindow"}) << " test client " << xterm_id;
  ASSERT_TRUE(c_->rufen({{"tasten", json::array({"k", "v", "Shift+A", "Enter"})}}).contains("ok"));
  EXPECT_TRUE(warten([&] {
    std::ifstream in(getippt);
    std::string s;
    std::getline(in, s);
    return s == "kvA";
  })) << "the test client got no keys";

  // Held while control is withdrawn: a button and a key; afterwards nothing is held and input is refused.
  ASSERT_TRUE(c_->rufen({{"js", "document.querySelector('.hilfe-bild').focus(); return true;"}}).contains("ok"));
  ASSERT_TRUE(c_->rufen({{"maus", json::array({"down"})}}).contains("ok"));
  ASSERT_TRUE(c_->rufen({{"halten", json::array({"Shift"})}}).contains("ok"));
  EXPECT_TRUE(warten([] { return gedrueckt().find("button[1]=down") != std::string::npos; })) << gedrueckt();
  EXPECT_TRUE(warten([] { return gedrueckt().find("key[50]=down") != std::string::npos; })) << gedrueckt();
  ASSERT_TRUE(p_schritt("k('Steuerung entziehen').click();" + warten_auf("!k('Steuerung entziehen')")));
  EXPECT_TRUE(warten([] { return gedrueckt().empty(); })) << gedrueckt();
  ASSERT_TRUE(c_->schritt(warten_auf("!text().includes('🖱 Du steuerst') && k('🖱 Steuerung anfragen')", "", 30)));
  const auto vorher = zeiger();
  ASSERT_TRUE(c_->rufen({{"maus", json::array({"up", json::array({ziel[0].get<double>() - 80, ziel[1].get<double>() - 60})})}}).contains("ok"));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(vorher);
  const auto nachher = zeiger();
  ASSERT_TRUE(nachher);
  EXPECT_EQ(std::pair((*nachher)[0], (*nachher)[1]), std::pair((*vorher)[0], (*vorher)[1])) << "input went on after control was withdrawn";
  EXPECT_EQ(p_wert("try { await b.invoke('hilfe_eingabe', {eingaben: [{t: 'm', x: 0.1, y: 0.1}]}); return 'angenommen'; }"
                   " catch (e) { return e.message || e; }"),
            "Steuerung ist nicht erlaubt.");

  // The emergency shortcut ends the session on both sides and frees the capture.
  EXPECT_FALSE(programm_faeden("ximagesrc").empty()) << "no capture thread while sharing";
  json beendet;
  for (int i = 0; i < 20; ++i) {
    xdotool({"key", "--clearmodifiers", "ctrl+shift+F12"});
    beendet = p_wert("await new Promise((r) => setTimeout(r, 300)); return text().includes('Sitzung beendet (Not-Aus).');");
    if (beendet == true) break;
  }
  EXPECT_EQ(beendet, true) << beendet.dump();
  EXPECT_TRUE(c_->schritt(warten_auf("text().includes('Sitzung beendet von anna (Not-Aus).') && !video()", "", 40)));
  EXPECT_TRUE(warten([] { return xdotool({"search", "--onlyvisible", "--name", BALKEN}).empty(); })) << "the notice bar stayed";
  EXPECT_TRUE(warten([] { return programm_faeden("ximagesrc").empty(); })) << "the capture outlived the session";
  foto(*t_, "e2e-hilfe-not-aus");
  c_->rufen({{"foto", "e2e-hilfe-not-aus-chromium"}});
}


// The service's relay user in its REST form, "<expiry>:<name>", and its HMAC as the credential.
json turn_server(const std::string& geheim, const std::string& name) {
  const std::string nutzer = std::to_string(std::time(nullptr) + 3600) + ":" + name;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha1(), geheim.data(), static_cast<int>(geheim.size()), reinterpret_cast<const unsigned char*>(nutzer.data()),
       nutzer.size(), mac, &n);
  std::string b64(4 * ((n + 2) / 3), '\0');
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), mac, static_cast<int>(n))));
  return json::array({{{"urls", json::array({"turn:127.0.0.1:3478?transport=udp"})}, {"username", nutzer}, {"credential", b64}}});
}

TEST_F(HilfeFenster, RolesSwappedOverTheRelayOnlyThePictureShowsInTheProgramAndTheFirstFailureEndsTheSession) {
  if (!im_netzraum()) return;
  const std::string geheim = "kv-relay-geheim";
  const fs::path turn_log = daten_.pfad() / "turn.log";
  auto turn = std::make_unique<Kind>(std::vector<std::string>{
      "turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1", "--listening-port=3478", "--allow-loopback-peers",
      "--use-auth-secret", "--static-auth-secret=" + geheim, "--realm=korvane.test", "--no-tls", "--no-dtls", "--no-cli",
      "--log-file=" + turn_log.string(), "--simple-log", "-v"});
  ASSERT_TRUE(warten([&] {
    std::ifstream in(turn_log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find("UDP listener opened on") != std::string::npos || s.str().find("listener opened on") != std::string::npos;
  })) << "coturn did not start";
  dienst_->hilfe().ice_servers(turn_server(geheim, "bert"));
  ASSERT_TRUE(anmelden());
  // The program's connections, for the statistics a failure prints.
  ASSERT_TRUE(p_schritt("const E = window.RTCPeerConnection; window.__verbindungen = [];"
                        "window.RTCPeerConnection = function (k) { const pc = new E(k); window.__verbindungen.push(pc); return pc; };"
                        "window.RTCPeerConnection.prototype = E.prototype;"));

  // bert is available and held to relayed candidates; anna asks to see his screen; he accepts.
  ASSERT_TRUE(c_->schritt("window.__nurRelay = true; k('Ich bin erreichbar').click();" + warten_auf("text().includes('✓ Du bist erreichbar bis')")));
  ASSERT_TRUE(p_schritt(warten_auf("[...document.querySelectorAll('.hilfe-leute li')].some((l) => l.textContent.includes('bert'))", "", 40) +
                        "k('Anfragen …', [...document.querySelectorAll('.hilfe-leute li')].find((l) => l.textContent.includes('bert'))).click();" +
                        warten_auf("k('Anfrage senden')") + "k('Anfrage senden').click();"));
  ASSERT_TRUE(c_->schritt(warten_auf("text().includes('🤝 Hilfe-Anfrage von anna')", "", 40) + "k('Annehmen').click();"));

  // What each side had, to tell the relay's, the sender's, the decoder's and the video element's part apart.
  const std::string quadrat = "const quadrat = () => { const v = video(); const c = document.createElement('canvas'); c.width = v.videoWidth; c.height = v.videoHeight;"
                              "  const g = c.getContext('2d'); g.drawImage(v, 0, 0); const d = g.getImageData(0, 350, c.width, 1).data;"
                              "  for (let x = 0; x < c.width; x++) if (d[4 * x] > 240 && d[4 * x + 1] > 240) return x; return -1; };"
                              "const gezeigt = () => video().getVideoPlaybackQuality().totalVideoFrames;";
  const auto stand = [&] {
    const std::string rtc = "const pc = window.__verbindungen?.at(-1); const verbindung = pc && await (async () => {"
                            "  const s = await pc.getStats(); const aus = [];"
                            "  s.forEach((r) => { if (/rtp|korvane|candidate|transport/.test(r.type)) aus.push(r); });"
                            "  return {zustand: [pc.connectionState, pc.iceConnectionState, pc.signalingState], stats: aus}; })();";
    std::ifstream in(turn_log);
    std::stringstream log;
    log << in.rdbuf();
    const std::string turn_ende = log.str().substr(log.str().size() > 3000 ? log.str().size() - 3000 : 0);
    return "program: " +
           p_wert(quadrat + rtc + "const v = video(); const c = v?.srcObject?.getVideoTracks()[0]?.canvas; let lw = null;"
                  "if (c) { const h = document.createElement('canvas'); h.width = c.width; h.height = c.height;"
                  "  const g = h.getContext('2d'); g.drawImage(c, 0, 0); lw = [c.width, c.height, ...g.getImageData(40, 40, 1, 1).data]; }"
                  "return {video: v && [v.videoWidth, v.videoHeight, v.readyState, v.paused, v.currentTime, farbe(40, 40), gezeigt(), quadrat()],"
                  "  leinwand: lw, verbindung};")
               .dump() +
           "\nchromium: " +
           c_->wert(rtc + "const c = window.__aufnahme; const f = c && [...c.getContext('2d').getImageData(40, 40, 1, 1).data];"
                    "return {aufnahme: f, verbindung};")
               .dump() +
           "\ncoturn: " + turn_ende;
  };

  // Both connect through the relay.
  const std::string relay = "Verbunden · über unseren Server (TURN)";
  const bool verbunden = c_->schritt(warten_auf("zustand() === " + json(relay).dump(), "", 60)) &&
                         p_schritt(warten_auf("zustand() === " + json(relay).dump(), "", 60));
  if (!verbunden) ADD_FAILURE() << stand();
  ASSERT_TRUE(verbunden);
  EXPECT_EQ(c_->wert("const pc = window.__verbindungen.at(-1); const s = await pc.getStats(); let typ = null;"
                     "s.forEach((r) => { if (r.type === 'transport' && r.selectedCandidatePairId)"
                     "  typ = s.get(s.get(r.selectedCandidatePairId).localCandidateId).candidateType; });"
                     "return typ;"),
            "relay");

  // Chromium's capture plays in the program, in its colour, and follows it: its moving square moves there too, frame after frame.
  const bool gesehen = p_schritt(quadrat + warten_auf("video() && video().videoWidth === 1280 && video().videoHeight === 720", "", 60) +
                                 warten_auf("nah(farbe(40, 40), [200, 40, 160])", "", 30) +
                                 "const x = quadrat(), n = gezeigt();" + warten_auf("gezeigt() > n + 10 && quadrat() !== x", "", 30));
  if (!gesehen) ADD_FAILURE() << stand();
  ASSERT_TRUE(gesehen);
  foto(*t_, "e2e-hilfe-programm-sieht");
  chat_beide_richtungen(*c_, [&](const std::string& s) { return p_schritt(s); });

  // The relay goes away: the connection fails, and as the program's side cannot restart it, the first failure ends the session.
  turn.reset();
  ASSERT_TRUE(p_schritt(warten_auf("q('.hilfe .meldung')?.textContent === 'Verbindung fehlgeschlagen' && !video()", "", 120)));
  EXPECT_TRUE(c_->schritt(warten_auf("text().includes('Verbindung fehlgeschlagen') && !video()", "", 60)));
  foto(*t_, "e2e-hilfe-fehlgeschlagen");
  c_->rufen({{"foto", "e2e-hilfe-fehlgeschlagen-chromium"}});
}

}  // namespace
