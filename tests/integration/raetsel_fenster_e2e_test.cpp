// End-to-end run of the captcha window in the real program: a hoster page and
// a stand-in of the provider's script are served over HTTPS on a loopback
// address by a test CA; the program (with its WebDriver) runs in a private
// mount namespace whose hosts file and system CA bundle lead the hoster's and
// the provider's names there, so nothing else on the machine sees them. The
// stand-in renders a widget and, once the test has photographed the window,
// hands back a token: the fake service must get it, the page the event, and
// the window must be gone.
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <random>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"

namespace {

using namespace kve2e;

constexpr const char* HOSTER = "dateien.hoster-probe.test";
constexpr const char* PROVIDER = "js.hcaptcha.com";
constexpr const char* TOKEN = "probe-token-42";

// The provider stand-in: a widget in the element it is given, which waits
// until the test releases it and then reports a token; started through the
// onload function its own address names, as the real script does.
const char* const PROVIDER_SKRIPT = R"JS(
window.hcaptcha = {
  render: function (id, o) {
    var el = document.getElementById(id);
    el.innerHTML = '<div id="probe-widget" style="width:300px;height:78px;border:1px solid #d0d0d0;' +
      'border-radius:4px;background:#fafafa;display:flex;align-items:center;justify-content:center">' +
      '&#9744; Ich bin ein Mensch (Probe)</div>';
    (function warten() {
      fetch('https://js.hcaptcha.com/freigabe', {cache: 'no-store'}).then(function (r) { return r.text(); })
        .then(function (t) { if (t === 'ja') o.callback(o.sitekey === 'probe-key-123' ? 'probe-token-42' : 'falsch');
                             else setTimeout(warten, 100); },
              function () { setTimeout(warten, 100); });
    })();
  }
};
window[new URL(document.currentScript.src).searchParams.get('onload')]();
)JS";

// The hoster and the provider on 127.a.b.c:443 (an address nothing else uses).
class ProbeServer {
 public:
  explicit ProbeServer(const kvfake::Zertifikate& z) : server_(z.zertifikat.c_str(), z.schluessel.c_str()) {
    std::mt19937 zufall(std::random_device{}());
    adresse_ = "127.73." + std::to_string(zufall() % 250 + 1) + "." + std::to_string(zufall() % 250 + 1);
    server_.Get("/d/1", [this](const httplib::Request& req, httplib::Response& res) {
      merken(req);
      res.set_content("<!doctype html><html><head><title>Hoster</title></head><body><h1>Hoster-Seite</h1>"
                      "<script>document.title = 'nicht gestoppt';</script></body></html>",
                      "text/html; charset=utf-8");
    });
    server_.Get("/1/api.js", [this](const httplib::Request& req, httplib::Response& res) {
      merken(req);
      res.set_content(PROVIDER_SKRIPT, "text/javascript");
    });
    server_.Get("/freigabe", [this](const httplib::Request& req, httplib::Response& res) {
      merken(req);
      res.set_header("Access-Control-Allow-Origin", "*");
      res.set_content(frei_ ? "ja" : "nein", "text/plain");
    });
    bereit_ = server_.bind_to_port(adresse_.c_str(), 443);
    if (bereit_) thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ProbeServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  bool bereit() const { return bereit_; }
  const std::string& adresse() const { return adresse_; }
  void freigeben() { frei_ = true; }
  // Requests so far: host and path with query.
  std::vector<std::string> anfragen() const {
    std::lock_guard lock(mutex_);
    return anfragen_;
  }
  bool angefragt(const std::string& anfang) const {
    for (const auto& a : anfragen())
      if (a.starts_with(anfang)) return true;
    return false;
  }

 private:
  void merken(const httplib::Request& req) {
    std::string ziel = req.get_header_value("Host") + req.path;
    if (!req.params.empty()) {
      ziel += "?";
      for (const auto& [k, v] : req.params) ziel += k + "=" + v + "&";
      ziel.pop_back();
    }
    std::lock_guard lock(mutex_);
    anfragen_.push_back(ziel);
  }

  httplib::SSLServer server_;
  std::string adresse_;
  bool bereit_ = false;
  std::atomic<bool> frei_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> anfragen_;
};

std::string xdotool_suchen(const std::string& titel) {
  auto r = platform::prozess_ausfuehren("xdotool", {"search", "--onlyvisible", "--name", titel});
  return r ? r->ausgabe.substr(0, r->ausgabe.find('\n')) : "";
}

template <class F>
bool warten_bis(F bedingung, std::chrono::seconds max = std::chrono::seconds(120)) {
  for (auto ende = std::chrono::steady_clock::now() + max; std::chrono::steady_clock::now() < ende;) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

class RaetselFenster : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    if (::geteuid() != 0) GTEST_FAIL() << "this test mounts a hosts file in a private namespace and must run as root";
    const std::pair<const char*, const char*> noetig[] = {
        {"unshare", "util-linux"}, {"mount", "mount"}, {"xdotool", "xdotool"}, {"import", "imagemagick"}, {"identify", "imagemagick"}};
    for (const auto& [programm, paket] : noetig)
      if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
  }
};

TEST_F(RaetselFenster, TheProvidersTokenReachesTheServiceAndThePageAndTheWindowCloses) {
  const fs::path probe = daten_.pfad() / "probe";
  const auto zert = kvfake::test_ca_erzeugen(probe, "Korvane Raetsel Probe CA", {HOSTER, PROVIDER});
  ProbeServer server(zert);
  ASSERT_TRUE(server.bereit()) << "cannot listen on " << server.adresse() << ":443";
  std::ofstream(probe / "hosts") << "127.0.0.1 localhost\n" << server.adresse() << " " << HOSTER << " " << PROVIDER << "\n";
  fs::copy_file(zert.ca, probe / "ca-bundle.crt");

  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("mia", {"pw", false, "", "moderator=1"});
  dienst.mod().captcha_anlegen("hcaptcha", HOSTER, "a.mkv", 3600, "123");
  const std::string details_pfad = "/api/v2/user/mod/hoster/captcha/123";
  dienst.stoerung(details_pfad, {.koerper = json({{"art", "hcaptcha"},
                                                  {"siteKey", "probe-key-123"},
                                                  {"seite", std::string("https://") + HOSTER + "/d/1"}})
                                                .dump(),
                                 .anzahl = -1});
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  const std::vector<std::string> namensraum = {
      "unshare", "-m", "--propagation", "private", "sh", "-c",
      "mount --bind \"$1\" /etc/hosts && mount --bind \"$2\" /etc/ssl/certs/ca-certificates.crt && shift 2 && exec \"$@\"",
      "sh", (probe / "hosts").string(), (probe / "ca-bundle.crt").string()};
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung), namensraum);
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(300s));

  auto offen = t.skript(seite(
      "await b.invoke('sprache_setzen', {sprache: 'de'});"
      "await b.invoke('login', {username: 'mia', password: 'pw', remember: false});"
      "window.__raetsel = [];"
      "await b.listen('jd-raetsel', (e) => window.__raetsel.push(e.payload));"
      "return await b.invoke('jd_raetsel_oeffnen', {id: '123'});"));
  ASSERT_EQ(wert(offen), nullptr) << offen.dump();

  const std::string titel = std::string("Rätsel lösen – ") + HOSTER;
  std::string fenster;
  ASSERT_TRUE(warten_bis([&] { return !(fenster = xdotool_suchen(titel)).empty(); })) << "no captcha window";
  // The hoster page was asked for, stopped, and the stand-in drew its widget
  // (it polls for the release from then on).
  ASSERT_TRUE(warten_bis([&] { return server.angefragt(std::string(PROVIDER) + "/freigabe"); }))
      << ::testing::PrintToString(server.anfragen());
  EXPECT_TRUE(server.angefragt(std::string(HOSTER) + "/d/1"));
  EXPECT_TRUE(server.angefragt(std::string(PROVIDER) + "/1/api.js?hl=de&onload=kvLos&render=explicit"))
      << ::testing::PrintToString(server.anfragen());
  auto geometrie = platform::prozess_ausfuehren("xdotool", {"getwindowgeometry", "--shell", fenster});
  ASSERT_TRUE(geometrie);
  EXPECT_NE(geometrie->ausgabe.find("WIDTH=520\nHEIGHT=700"), std::string::npos) << geometrie->ausgabe;
  // The photograph of the window, once the widget is painted (many colours,
  // not one blank area).
  const fs::path fotos = fs::path(KV_BINARY_DIR) / "screenshots";
  fs::create_directories(fotos);
  const fs::path foto = fotos / "raetsel_fenster.png";
  EXPECT_TRUE(warten_bis([&] {
    auto f = platform::prozess_ausfuehren("import", {"-window", fenster, foto.string()});
    auto farben = platform::prozess_ausfuehren("identify", {"-format", "%k", foto.string()});
    return f && f->exit_code == 0 && farben && std::atoi(farben->ausgabe.c_str()) > 20;
  }, std::chrono::seconds(60))) << "the window shows no painted widget";
  EXPECT_EQ(dienst.anzahl(details_pfad + "/loesen"), 0u);

  server.freigeben();
  ASSERT_TRUE(warten_bis([&] { return dienst.anzahl(details_pfad + "/loesen") > 0; })) << "no answer sent";
  auto ereignis = t.skript(seite(warten_auf("window.__raetsel.length > 0") + "return window.__raetsel;"));
  EXPECT_EQ(wert(ereignis), json::array({{{"id", "123"}, {"ok", true}, {"meldung", "Gelöst – der Download geht weiter."}}}))
      << ereignis.dump();
  EXPECT_TRUE(warten_bis([&] { return xdotool_suchen(titel).empty(); })) << "the captcha window stayed open";
  for (const auto& m : dienst.mitschnitt()) {
    if (m.pfad != details_pfad + "/loesen") continue;
    EXPECT_EQ(json::parse(m.koerper), json({{"antwort", TOKEN}}));
  }
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(dienst.anzahl(details_pfad + "/loesen"), 1u);
}

}  // namespace
