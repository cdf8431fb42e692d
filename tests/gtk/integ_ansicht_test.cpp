// Windows of outside pages on the GTK back end against the integration test
// site: the shared private context of a group, cookies, script answers, the
// main-frame rule, TLS refusal and the page loads. The test site's CA sits in
// the system bundle of a private mount namespace of this process (root), so
// the engine's processes started from here trust it and no other CA.
#include <gtk/gtk.h>
#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <future>
#include <mutex>

#include "fake_integ_seite.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "framework/gtk/gtk_app.hpp"
#include "integrationen/fenster.hpp"
#include "integrationen/sitzung.hpp"
#include "util/datei.hpp"

namespace {

using namespace kve2e;
using namespace kv::framework;

constexpr const char* BUENDEL = "/etc/ssl/certs/ca-certificates.crt";

// The system bundle with the CA added, seen by this process and its children only.
std::string ca_vertrauen(const fs::path& ordner, const fs::path& ca) {
  auto system = kv::datei::lesen(BUENDEL);
  auto unsere = kv::datei::lesen(ca);
  if (!system || !unsere) return "cannot read the CA bundle";
  const fs::path buendel = ordner / "buendel.crt";
  if (!kv::datei::atomar_schreiben(buendel, *system + "\n" + *unsere)) return "cannot write the CA bundle";
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("mount private: ") + std::strerror(errno);
  if (::mount(buendel.c_str(), BUENDEL, nullptr, MS_BIND, nullptr) != 0) return std::string("mount bind: ") + std::strerror(errno);
  return {};
}

class IntegAnsicht : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_FAIL() << "this test mounts a CA bundle in a private namespace and must run as root";
    if (!platform::programm_suchen("Xvfb")) GTEST_FAIL() << fehlt_hinweis("Xvfb", "xvfb");
    seite_ = std::make_unique<kvfake::IntegSeite>(
        daten_.pfad() / "seite", std::vector<std::string>{"nc.localhost", "a.nc.localhost", "git.localhost", "fremd.localhost"});
    const std::string fehler = ca_vertrauen(daten_.pfad(), seite_->zertifikate().ca);
    ASSERT_EQ(fehler, "");
    anzeige_ = std::make_unique<Anzeige>();
    ASSERT_TRUE(anzeige_->bereit());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    app_ = std::make_unique<GtkApp>(daten_.pfad() / "app", GtkApp::Optionen{});
  }

  // An outside window of the group; its loads are recorded.
  FensterKonfig fenster(const std::string& label, const std::string& gruppe) {
    FensterKonfig k;
    k.label = label;
    k.titel = label;
    k.url = "about:blank";
    k.lokal = false;
    k.privat_gruppe = gruppe;
    k.nur_hauptrahmen = true;
    k.laden = [this, label](Ladeereignis e, const std::string& url) {
      std::lock_guard lock(mutex_);
      geladen_.push_back(label + (e == Ladeereignis::Gestartet ? " start " : " fertig ") + url);
    };
    return k;
  }

  // Runs the steps beside the loop; the loop ends with them (or after 120 s).
  void ablauf(std::function<void()> schritte) {
    std::atomic<bool> fertig = false;
    std::thread t([&] {
      schritte();
      fertig = true;
      app_->beenden(0);
    });
    std::jthread wache([this, &fertig](std::stop_token stop) {
      for (int i = 0; i < 2400 && !stop.stop_requested() && !fertig; ++i) std::this_thread::sleep_for(50ms);
      if (!fertig) app_->beenden(1);
    });
    EXPECT_EQ(app_->laufen(), 0) << "the steps did not end in time";
    t.join();
  }

  bool geladen(const std::string& eintrag, std::chrono::milliseconds frist = 20s) {
    const auto ende = std::chrono::steady_clock::now() + frist;
    while (std::chrono::steady_clock::now() < ende) {
      {
        std::lock_guard lock(mutex_);
        if (std::find(geladen_.begin(), geladen_.end(), eintrag) != geladen_.end()) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // How many loads of the window have finished.
  std::size_t fertige(const std::string& label) {
    std::lock_guard lock(mutex_);
    return std::count_if(geladen_.begin(), geladen_.end(), [&](const std::string& e) { return e.starts_with(label + " fertig "); });
  }
  bool noch_eine(const std::string& label, std::size_t vorher) {
    for (int i = 0; i < 1000 && fertige(label) <= vorher; ++i) std::this_thread::sleep_for(20ms);
    return fertige(label) > vorher;
  }

  bool laden(const std::string& label, const std::string& url) {
    if (!app_->fenster_navigieren(label, url)) return false;
    return geladen(label + " fertig " + url);
  }

  std::optional<std::expected<std::string, std::string>> skript(const std::string& label, const std::string& text,
                                                                std::chrono::milliseconds frist = 10s) {
    auto p = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
    auto f = p->get_future();
    app_->seitenskript_antwort(label, text, [p](auto r) { p->set_value(std::move(r)); });
    if (f.wait_for(frist) != std::future_status::ready) return std::nullopt;
    return f.get();
  }

  std::expected<std::vector<WebCookie>, std::string> cookies(const std::string& label) {
    std::promise<std::expected<std::vector<WebCookie>, std::string>> p;
    app_->cookies_lesen(label, [&](auto r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  }

  bool bericht(const std::string& seite, std::chrono::milliseconds frist = 20s) {
    const auto ende = std::chrono::steady_clock::now() + frist;
    while (std::chrono::steady_clock::now() < ende) {
      for (const auto& b : seite_->berichte())
        if (json::parse(b, nullptr, false).value("seite", "") == seite) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  bool setzen(const std::string& label, const WebCookie& c) {
    std::promise<std::expected<void, std::string>> p;
    app_->cookie_setzen(label, c, [&](auto r) { p.set_value(r); });
    return p.get_future().get().has_value();
  }

  std::vector<kvfake::IntegSeite::Anfrage> anfragen(const std::string& pfad) {
    std::vector<kvfake::IntegSeite::Anfrage> out;
    for (auto& a : seite_->anfragen())
      if (a.pfad == pfad) out.push_back(a);
    return out;
  }

  kv::testing::TempOrdner daten_;
  std::unique_ptr<kvfake::IntegSeite> seite_;
  std::unique_ptr<Anzeige> anzeige_;
  std::unique_ptr<GtkApp> app_;
  std::mutex mutex_;
  std::vector<std::string> geladen_;
};

TEST_F(IntegAnsicht, AGroupSharesItsCookiesAndNoOtherWindowSeesThemOrOurBridge) {
  ASSERT_TRUE(app_->fenster_oeffnen(fenster("a", "integ")));
  ASSERT_TRUE(app_->fenster_oeffnen(fenster("b", "integ")));
  ASSERT_TRUE(app_->fenster_oeffnen(fenster("c", "andere")));
  const std::string nc = seite_->basis("nc.localhost");
  const std::int64_t verfall =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
  ablauf([&] {
    WebCookie c{"sid", "s1", "nc.localhost", "/", true, true, verfall, "strict"};
    WebCookie sitzung{"tab", "t1", "nc.localhost", "/", false, false, std::nullopt, "none"};
    for (const auto& k : {c, sitzung}) {
      std::promise<std::expected<void, std::string>> p;
      app_->cookie_setzen("a", k, [&](auto r) { p.set_value(r); });
      EXPECT_TRUE(p.get_future().get());
    }
    auto b = cookies("b");
    ASSERT_TRUE(b) << b.error();
    ASSERT_EQ(b->size(), 2u);
    const WebCookie& gelesen = (*b)[0].name == "sid" ? (*b)[0] : (*b)[1];
    const WebCookie& ohne = (*b)[0].name == "sid" ? (*b)[1] : (*b)[0];
    EXPECT_EQ(gelesen.value, "s1");
    EXPECT_EQ(gelesen.domain, "nc.localhost");
    EXPECT_EQ(gelesen.path, "/");
    EXPECT_TRUE(gelesen.secure);
    EXPECT_TRUE(gelesen.http_only);
    EXPECT_EQ(gelesen.expires, verfall);
    EXPECT_EQ(gelesen.same_site, "strict");
    EXPECT_EQ(ohne.expires, std::nullopt);
    EXPECT_FALSE(ohne.secure);
    EXPECT_EQ(ohne.same_site, "none");
    EXPECT_TRUE(cookies("c")->empty());

    // The engine sends them from the other window of the group, not from the other group.
    ASSERT_TRUE(laden("b", nc + "/b"));
    ASSERT_TRUE(laden("c", nc + "/c"));
    ASSERT_EQ(anfragen("/b").size(), 1u);
    EXPECT_NE(anfragen("/b")[0].cookie_kopf.find("sid=s1"), std::string::npos) << anfragen("/b")[0].cookie_kopf;
    ASSERT_EQ(anfragen("/c").size(), 1u);
    EXPECT_EQ(anfragen("/c")[0].cookie_kopf, "");

    // Neither the bridge's handler nor our scheme exists there.
    auto bruecke = skript("b", "typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kv)");
    ASSERT_TRUE(bruecke && *bruecke);
    EXPECT_EQ(**bruecke, R"("undefined")");
    const auto vorher = fertige("b");
    ASSERT_TRUE(app_->fenster_navigieren("b", "kv://localhost/index.html"));
    noch_eine("b", vorher);
    std::this_thread::sleep_for(200ms);
    auto ort = skript("b", "location.href");
    ASSERT_TRUE(ort && *ort);
    EXPECT_NE(**ort, R"("kv://localhost/index.html")");

    app_->cookie_loeschen("b", gelesen);
    app_->browsingdaten_loeschen("c");
    auto a = cookies("a");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->size(), 1u);
    EXPECT_EQ((*a)[0].name, "tab");
    app_->browsingdaten_loeschen("b");
    EXPECT_TRUE(cookies("a")->empty());
  });
}

TEST_F(IntegAnsicht, AScriptAnswersItsJsonAndABusyPageNoneWithoutHarmWhileTitleAddressAndLoadsFollowThePage) {
  ASSERT_TRUE(app_->fenster_oeffnen(fenster("a", "integ")));
  // A second window, so that destroying "a" below does not end the loop
  // (the last window gone asks the framework to exit).
  auto rest = fenster("rest", "andere");
  rest.laden = nullptr;
  ASSERT_TRUE(app_->fenster_oeffnen(rest));
  const std::string nc = seite_->basis("nc.localhost");
  ablauf([&] {
    ASSERT_TRUE(geladen("a fertig about:blank"));
    ASSERT_TRUE(laden("a", nc + "/login"));
    // The page's value as JSON text. Objects cross the process boundary as
    // maps, so their keys come sorted: a page that keeps an order answers a text.
    auto titel = skript("a", "JSON.stringify({titel: document.title, otp: document.getElementById('otp').autocomplete})");
    ASSERT_TRUE(titel && *titel);
    EXPECT_EQ(**titel, json(R"({"titel":"Anmelden","otp":"one-time-code"})").dump());
    auto liste = skript("a", "[1, 'ä\"', null, true]");
    ASSERT_TRUE(liste && *liste);
    EXPECT_EQ(**liste, R"([1,"ä\"",null,true])");
    auto fehler = skript("a", "throw new Error('nein')");
    ASSERT_TRUE(fehler);
    EXPECT_FALSE(*fehler);
    EXPECT_EQ(app_->fenster_adresse("a"), nc + "/login");
    ASSERT_TRUE(app_->fenster_titel_setzen("a", "Probe – " + nc));
    EXPECT_EQ(app_->fenster_operation("a", "title", json::object()), json("Probe – " + nc));

    // Busy: no answer within 3 s; the late one, or none, harms nothing.
    ASSERT_TRUE(laden("a", nc + "/stumm"));
    ASSERT_TRUE(bericht("stumm"));
    EXPECT_FALSE(skript("a", "document.title", 3s).has_value());
    auto c = cookies("a");
    EXPECT_TRUE(c) << "the cookie listing does not wait for the busy page";
    app_->fenster_zerstoeren("a");
    EXPECT_FALSE(app_->fenster_adresse("a"));
    std::lock_guard lock(mutex_);
    const std::vector<std::string> erwartet = {"a start about:blank", "a fertig about:blank",  "a start " + nc + "/login",
                                               "a fertig " + nc + "/login", "a start " + nc + "/stumm", "a fertig " + nc + "/stumm"};
    EXPECT_EQ(geladen_, erwartet);
  });
}

TEST_F(IntegAnsicht, TheMainFrameKeepsToTheRuleWhileAForeignFrameLoadsAndATlsErrorFailsTheLoad) {
  const std::string nc = seite_->basis("nc.localhost");
  const std::string fremd = seite_->basis("fremd.localhost");
  std::mutex m;
  std::vector<std::string> gefragt;
  auto k = fenster("a", "integ");
  k.navigation = [&, nc](const std::string& url) {
    std::lock_guard lock(m);
    gefragt.push_back(url);
    return url.starts_with("about:") || url.starts_with(nc + "/");
  };
  ASSERT_TRUE(app_->fenster_oeffnen(k));
  ASSERT_TRUE(app_->fenster_oeffnen(fenster("t", "tls")));
  kvfake::IntegSeite unbekannt(daten_.pfad() / "unbekannt");
  auto gefragt_nach = [&](const std::string& url) {
    std::lock_guard lock(m);
    return std::count(gefragt.begin(), gefragt.end(), url);
  };
  ablauf([&] {
    ASSERT_TRUE(laden("a", nc + "/links"));
    // The foreign frame loads (and reports) without the rule being asked.
    ASSERT_TRUE(bericht("rahmen"));
    EXPECT_EQ(gefragt_nach(fremd + "/rahmen"), 0);
    // A link the page clicks and a jump of its script: both refused, the page stays.
    ASSERT_TRUE(skript("a", "document.getElementById('fremd').click(); 1"));
    for (int i = 0; i < 200 && gefragt_nach(fremd + "/ziel") == 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gefragt_nach(fremd + "/ziel"), 1);
    EXPECT_TRUE(anfragen("/ziel").empty()) << "a refused click sends nothing";
    ASSERT_TRUE(skript("a", "location.href = '" + fremd + "/sprung'; 1"));
    for (int i = 0; i < 500 && gefragt_nach(fremd + "/sprung") == 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gefragt_nach(fremd + "/sprung"), 1);
    std::this_thread::sleep_for(300ms);
    auto ort = skript("a", "location.href");
    ASSERT_TRUE(ort && *ort);
    EXPECT_EQ(**ort, json(nc + "/links").dump());
    // TLS: a certificate of a CA nobody trusts fails the load, and no request arrives.
    ASSERT_TRUE(geladen("t fertig about:blank"));
    ASSERT_TRUE(app_->fenster_navigieren("t", unbekannt.basis("nc.localhost") + "/geheim"));
    EXPECT_TRUE(noch_eine("t", 1));
    EXPECT_TRUE(unbekannt.anfragen().empty());
    auto t_ort = skript("t", "location.href");
    ASSERT_TRUE(t_ort && *t_ort);
    EXPECT_NE(**t_ort, json(unbekannt.basis("nc.localhost") + "/geheim").dump());
  });
}

// The window session as the integrations capture and restore it: a cookie
// of the site's domain (Domain=nc.localhost) comes back as a domain cookie,
// once in the context that still holds it, and reaches a sub-domain in a
// fresh context; a host-only cookie stays with its host.
TEST_F(IntegAnsicht, ACapturedDomainCookieComesBackOnceAndReachesTheSubDomainsAgain) {
  namespace ig = kv::integrationen;
  ASSERT_TRUE(app_->fenster_oeffnen(fenster("a", "integ")));
  ASSERT_TRUE(app_->fenster_oeffnen(fenster("b", "integ")));
  ASSERT_TRUE(app_->fenster_oeffnen(fenster("c", "neu")));
  const std::string nc = seite_->basis("nc.localhost");
  const std::string unter = seite_->basis("a.nc.localhost");
  ig::Manifest m;
  m.id = "wolke";
  m.name = "Wolke";
  m.origins = {nc};
  m.auth = ig::SessionKonfig{.login_url = nc + "/login"};
  const auto erlaubt = ig::erlaubte_urspruenge(m.origins, std::nullopt);
  auto zaehlen = [](const std::vector<WebCookie>& cs, const std::string& name) {
    return std::count_if(cs.begin(), cs.end(), [&](const WebCookie& c) { return c.name == name; });
  };
  auto im_kopf = [](const std::string& kopf, const std::string& paar) {
    std::size_t n = 0;
    for (auto p = kopf.find(paar); p != std::string::npos; p = kopf.find(paar, p + 1))
      if ((p == 0 || kopf[p - 1] == ' ') && (p + paar.size() == kopf.size() || kopf[p + paar.size()] == ';')) ++n;
    return n;
  };
  ablauf([&] {
    ASSERT_TRUE(laden("a", nc + "/login"));
    ASSERT_TRUE(skript("a", "document.getElementById('anmelden').submit(); 1"));
    ASSERT_TRUE(geladen("a fertig " + nc + "/apps/dashboard/"));
    auto roh = cookies("a");
    ASSERT_TRUE(roh) << roh.error();
    ASSERT_EQ(zaehlen(*roh, "domain"), 1);
    auto gebaut = ig::sitzung_bilden(m, *roh, std::nullopt, std::nullopt, std::nullopt, 1'700'000'000);
    ASSERT_TRUE(gebaut);
    auto g = ig::session_geheimnis_lesen(gebaut->first);
    ASSERT_TRUE(g) << g.error();
    std::vector<WebCookie> zurueck;
    for (const auto& c : g->cookies) zurueck.push_back(ig::cookie_fuer_fenster(c, "nc.localhost", erlaubt));

    // The same run: the shared context still holds the cookies; the restore
    // replaces them instead of adding a second of each.
    for (const auto& c : zurueck) EXPECT_TRUE(setzen("b", c)) << c.name;
    auto b = cookies("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(zaehlen(*b, "domain"), 1);
    EXPECT_EQ(zaehlen(*b, "sid"), 1);
    ASSERT_TRUE(laden("b", nc + "/wieder"));
    ASSERT_EQ(anfragen("/wieder").size(), 1u);
    EXPECT_EQ(im_kopf(anfragen("/wieder")[0].cookie_kopf, "domain=o1"), 1u) << anfragen("/wieder")[0].cookie_kopf;
    EXPECT_EQ(im_kopf(anfragen("/wieder")[0].cookie_kopf, "sid=s1"), 1u) << anfragen("/wieder")[0].cookie_kopf;

    // A fresh context, as after a restart: the domain cookie reaches the
    // sub-domain, the host-only one does not.
    for (const auto& c : zurueck) EXPECT_TRUE(setzen("c", c)) << c.name;
    ASSERT_TRUE(laden("c", unter + "/unter"));
    ASSERT_EQ(anfragen("/unter").size(), 1u);
    const std::string kopf = anfragen("/unter")[0].cookie_kopf;
    EXPECT_EQ(anfragen("/unter")[0].host, "a.nc.localhost");
    EXPECT_EQ(im_kopf(kopf, "domain=o1"), 1u) << kopf;
    EXPECT_EQ(im_kopf(kopf, "sid=s1"), 0u) << kopf;
    ASSERT_TRUE(laden("c", nc + "/haupt"));
    ASSERT_EQ(anfragen("/haupt").size(), 1u);
    EXPECT_EQ(im_kopf(anfragen("/haupt")[0].cookie_kopf, "domain=o1"), 1u) << anfragen("/haupt")[0].cookie_kopf;
    EXPECT_EQ(im_kopf(anfragen("/haupt")[0].cookie_kopf, "sid=s1"), 1u) << anfragen("/haupt")[0].cookie_kopf;
  });
}

}  // namespace
