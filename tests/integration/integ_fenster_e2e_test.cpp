// End-to-end run of the web integrations in the real program: the test site
// serves several *.localhost names over HTTPS with a test CA; the program
// (with its WebDriver) runs in a private mount namespace whose system CA
// bundle holds that CA, so the integration windows trust the site and
// nothing else on the machine does. Every command goes through the main
// page's bridge; the site records what the windows send.
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "fake_integ_seite.hpp"
#include "fenster_e2e_hilfen.hpp"

namespace {

using namespace kve2e;

constexpr const char* MASTER = "Integ Master Passwort 1";
// Quotes of both kinds, backslashes, a line break and a non-ASCII letter.
const std::string PASSWORT = "a\"b'c\\d\\\\e\nzwei ö";

template <class F>
bool warten_bis(F bedingung, std::chrono::seconds max = std::chrono::seconds(60)) {
  for (auto ende = std::chrono::steady_clock::now() + max; std::chrono::steady_clock::now() < ende;) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string sichtbar(const std::string& titel) {
  const std::string ids = xdotool({"search", "--onlyvisible", "--name", titel});
  return ids.substr(0, ids.find('\n'));
}

// The names of a Cookie header's pairs.
std::multiset<std::string> cookie_namen(const std::string& kopf) {
  std::multiset<std::string> namen;
  std::istringstream in(kopf);
  for (std::string teil; std::getline(in, teil, ';');) {
    const auto a = teil.find_first_not_of(' ');
    if (a == std::string::npos) continue;
    namen.insert(teil.substr(a, teil.find('=') - a));
  }
  return namen;
}

// The photograph of the whole display, once the window `titel` shows more
// than a blank page.
void bildschirm(const std::string& name, const std::string& titel) {
  const fs::path ordner = fs::path(KV_BINARY_DIR) / "screenshots";
  fs::create_directories(ordner);
  const fs::path bild = ordner / (name + ".png");
  EXPECT_TRUE(warten_bis([&] {
    const std::string id = sichtbar(titel);
    auto f = platform::prozess_ausfuehren("import", {"-window", id, bild.string()});
    auto farben = platform::prozess_ausfuehren("identify", {"-format", "%k", bild.string()});
    return !id.empty() && f && f->exit_code == 0 && farben && std::atoi(farben->ausgabe.c_str()) > 8;
  }, std::chrono::seconds(30))) << name << ": the window shows no painted page";
  auto r = platform::prozess_ausfuehren("import", {"-window", "root", bild.string()});
  EXPECT_TRUE(r && r->exit_code == 0) << name;
}

// A click of the first mouse button at (x, y) inside the window.
void klicken(const std::string& id, int x, int y) {
  xdotool({"windowactivate", "--sync", id, "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
}

class IntegFenster : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    if (::geteuid() != 0) GTEST_FAIL() << "this test mounts a CA bundle in a private namespace and must run as root";
    const std::pair<const char*, const char*> noetig[] = {
        {"unshare", "util-linux"}, {"mount", "mount"}, {"xdotool", "xdotool"}, {"import", "imagemagick"}, {"identify", "imagemagick"}};
    for (const auto& [programm, paket] : noetig)
      if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
    seite_ = std::make_unique<kvfake::IntegSeite>(daten_.pfad() / "seite");
    const fs::path bin = daten_.pfad() / "bin";
    fs::create_directories(bin);
    geoeffnet_ = daten_.pfad() / "geoeffnet.txt";
    zeiten_ = daten_.pfad() / "zeiten.txt";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1 $(date +%s%N)\" >> " << zeiten_.string() << "\necho \"$1\" >> "
                                    << geoeffnet_.string() << "\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    namensraum_ = {
        "unshare", "-m", "--propagation", "private", "sh", "-c",
        "mount --bind \"$1\" /etc/ssl/certs/ca-certificates.crt && shift 1 && exec \"$@\"", "sh",
        seite_->zertifikate().ca.string()};
    pfad_ = "PATH=" + bin.string() + ":" + std::getenv("PATH");
    starten();
  }
  // Starts the program (again) on the same data folder.
  void starten() {
    t_.reset();
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"}, std::vector<std::string>{pfad_},
                                   namensraum_);
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    ASSERT_TRUE(t_->skript_zeitlimit(120s));
  }

  // Runs `koerper` in the main page (b: the bridge) and hands back its value.
  json rufen(const std::string& koerper) { return wert(t_->skript(seite(koerper))); }

  // The site's requests from index `ab` on that match.
  std::vector<kvfake::IntegSeite::Anfrage> anfragen(std::size_t ab, const std::string& host, const std::string& methode,
                                                    const std::string& pfad) {
    std::vector<kvfake::IntegSeite::Anfrage> aus;
    const auto alle = seite_->anfragen();
    for (std::size_t i = ab; i < alle.size(); ++i)
      if (alle[i].host == host && alle[i].methode == methode && alle[i].pfad == pfad) aus.push_back(alle[i]);
    return aus;
  }
  std::vector<std::string> geoeffnet() {
    std::ifstream in(geoeffnet_);
    std::vector<std::string> zeilen;
    for (std::string z; std::getline(in, z);) zeilen.push_back(z);
    return zeilen;
  }

  // When the opener was started for an address, each time (nanoseconds).
  std::vector<long long> geoeffnet_um(const std::string& adresse) {
    std::ifstream in(zeiten_);
    std::vector<long long> zeiten;
    for (std::string a, t; in >> a >> t;)
      if (a == adresse) zeiten.push_back(std::atoll(t.c_str()));
    return zeiten;
  }
  std::size_t sichtbare_fenster() {
    const std::string ids = xdotool({"search", "--onlyvisible", "--name", ".*"});
    return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), '\n'));
  }

  std::unique_ptr<kvfake::IntegSeite> seite_;
  fs::path geoeffnet_, zeiten_;
  std::vector<std::string> namensraum_;
  std::string pfad_;
  std::unique_ptr<Treiber> t_;
};

// Connect, fill and sign in, close with the session captured, reopen with it
// restored; then a vault lock captures and closes two open windows.
TEST_F(IntegFenster, ASignedInSessionIsCapturedOnCloseAndOnLockAndComesBackInTheNextWindow) {
  const std::string nc = seite_->basis("nc.localhost");
  const std::string ort = (daten_.pfad() / "tresor.kdbx").string();
  auto vorbereitet = rufen(integ_tresor_anlegen(ort, MASTER));
  ASSERT_EQ(vorbereitet, true) << vorbereitet.dump();

  // Connecting opens the window on the instance's sign-in page, titled by
  // the integration's name and the page's origin.
  auto verbunden = rufen("return await b.invoke('integ_verbinden', {id: 'nextcloud', basis: " + json(nc).dump() + "});");
  ASSERT_EQ(verbunden, nullptr) << verbunden.dump();
  ASSERT_TRUE(warten_bis([&] { return !anfragen(0, "nc.localhost", "GET", "/login").empty(); }))
      << "the window never asked for the sign-in page";
  const std::string titel = "Nextcloud \u2013 " + nc;
  ASSERT_TRUE(warten_bis([&] { return !sichtbar(titel).empty(); })) << "no window titled " << titel;
  bildschirm("integ_anmeldeseite", titel);

  // Filling puts the stored name and password into the form and submits it
  // a moment later; the site receives them byte for byte.
  auto gespeichert = rufen("return await b.invoke('integ_zugang_speichern', {id: 'nextcloud', benutzer: 'mia', passwort: " +
                           json(PASSWORT).dump() + "});");
  ASSERT_FALSE(gespeichert.is_object() && gespeichert.contains("fehler")) << gespeichert.dump();
  auto gefuellt = rufen("return await b.invoke('integ_fuellen', {id: 'nextcloud'});");
  ASSERT_EQ(gefuellt, nullptr) << gefuellt.dump();
  ASSERT_TRUE(warten_bis([&] { return !anfragen(0, "nc.localhost", "POST", "/login").empty(); })) << "no sign-in posted";
  const auto post = anfragen(0, "nc.localhost", "POST", "/login").front();
  auto feld = [&](const std::string& name) {
    auto it = post.form.find(name);
    return it == post.form.end() ? std::string("<missing>") : it->second;
  };
  EXPECT_EQ(feld("user"), "mia");
  // A form sends a text area's line breaks as CR LF.
  std::string gesendet = PASSWORT;
  gesendet.replace(gesendet.find('\n'), 1, "\r\n");
  EXPECT_EQ(feld("password"), gesendet);
  const long long zeit_gefuellt = std::atoll(feld("gefuellt").c_str()), zeit_geklickt = std::atoll(feld("geklickt").c_str());
  EXPECT_GT(zeit_gefuellt, 0);
  EXPECT_GE(zeit_geklickt - zeit_gefuellt, 145) << "submitted too soon after filling";

  // The dashboard has reported the storage it found and written its own.
  ASSERT_TRUE(warten_bis([&] { return !seite_->berichte().empty(); })) << "the dashboard never loaded";
  const json erster = json::parse(seite_->berichte().front());
  EXPECT_EQ(erster["local"], json::object());
  bildschirm("integ_dashboard", titel);

  // Closing captures cookies and storage, closes the window and tells the page.
  auto geschlossen = rufen("return await b.invoke('integ_schliessen', {id: 'nextcloud'});");
  ASSERT_EQ(geschlossen, nullptr) << geschlossen.dump();
  EXPECT_TRUE(warten_bis([&] { return sichtbar("Nextcloud").empty(); })) << "the window stayed open";
  auto gemeldet = rufen(warten_auf("window.__integ > 0", "return window.__integ;", 30));
  EXPECT_EQ(gemeldet, 1) << gemeldet.dump();

  // The next window loads the start page with the storage restored (the
  // windows' shared context keeps the cookies while the program runs; the
  // restart at the end shows what comes from the vault).
  const std::size_t vorher = seite_->anfragen().size();
  const std::size_t berichte_vorher = seite_->berichte().size();
  auto geoeffnet_r = rufen("return await b.invoke('integ_oeffnen', {id: 'nextcloud'});");
  ASSERT_EQ(geoeffnet_r, nullptr) << geoeffnet_r.dump();
  ASSERT_TRUE(warten_bis([&] { return seite_->anfragen().size() > vorher; })) << "the new window asked for nothing";
  const auto erste = seite_->anfragen()[vorher];
  EXPECT_EQ(erste.host, "nc.localhost");
  EXPECT_EQ(erste.pfad, "/apps/dashboard/");
  ASSERT_TRUE(warten_bis([&] { return seite_->berichte().size() > berichte_vorher; })) << "no report of the new window";
  const json zweiter = json::parse(seite_->berichte()[berichte_vorher]);
  EXPECT_EQ(zweiter["local"], json({{"thema", "dunkel"}, {"zeichen", "ä\"\\"}})) << zweiter.dump();
  EXPECT_EQ(zweiter["session"]["tab"], "1") << zweiter.dump();
  bildschirm("integ_wieder_offen", titel);

  // The storage is restored once: a value the page changes stays changed
  // on the next load.
  const std::string fenster = sichtbar(titel);
  ASSERT_NE(fenster, "");
  klicken(fenster, 100, 255);
  ASSERT_TRUE(warten_bis([&] { return seite_->berichte().size() > berichte_vorher + 1; })) << "no report after the change";
  const json dritter = json::parse(seite_->berichte()[berichte_vorher + 1]);
  EXPECT_EQ(dritter["local"]["thema"], "hell") << dritter.dump();

  // Outside links go to the system's opener, at most once in two seconds per
  // window; plain http links go nowhere.
  klicken(fenster, 100, 145);
  ASSERT_TRUE(warten_bis([&] { return !anfragen(vorher, "nc.localhost", "GET", "/links").empty(); })) << "no link page";
  bildschirm("integ_links", titel);
  klicken(fenster, 100, 65);
  klicken(fenster, 100, 65);
  ASSERT_TRUE(warten_bis([&] { return !geoeffnet().empty(); }, 10s)) << "the outside link reached no opener";
  std::this_thread::sleep_for(2500ms);
  klicken(fenster, 100, 175);
  ASSERT_TRUE(warten_bis([&] { return geoeffnet().size() > 1; }, 10s)) << "the mail link reached no opener";
  std::this_thread::sleep_for(2500ms);
  klicken(fenster, 100, 285);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(geoeffnet(), (std::vector<std::string>{seite_->basis("fremd.localhost") + "/ziel", "mailto:probe@example.org"}));
  EXPECT_TRUE(anfragen(0, "fremd.localhost", "GET", "/ziel").empty());
  EXPECT_TRUE(anfragen(0, "nc.localhost", "GET", "/klar").empty());

  // A second integration on the same instance shares the windows' context:
  // before the lock it has no captured session, after it it has.
  auto zweites = rufen("return await b.invoke('integ_verbinden', {id: 'forgejo', basis: " + json(nc).dump() + "});");
  ASSERT_EQ(zweites, nullptr) << zweites.dump();
  ASSERT_TRUE(warten_bis([&] { return !anfragen(vorher, "nc.localhost", "GET", "/user/login").empty(); }));
  ASSERT_TRUE(warten_bis([&] { return !sichtbar("Forgejo \u2013 " + nc).empty(); }));
  auto status = [&]() {
    return rufen("const l = await b.invoke('integ_liste', {});"
                 "return Object.fromEntries(l.filter((z) => z.id === 'nextcloud' || z.id === 'forgejo')"
                 "  .map((z) => [z.id, [z.status, z.offen]]));");
  };
  auto vor_sperre = status();
  EXPECT_EQ(vor_sperre["forgejo"], json({"loginNoetig", true})) << vor_sperre.dump();
  bildschirm("integ_zwei_fenster", "Forgejo \u2013 " + nc);

  // Each window has its own 2 s for outside addresses: the second window's
  // link goes out right after the first window's window.open did.
  const std::string fremd = seite_->basis("fremd.localhost");
  const std::string b_fenster = sichtbar("Forgejo \u2013 " + nc);
  ASSERT_NE(b_fenster, "");
  const std::size_t links_vorher = anfragen(vorher, "nc.localhost", "GET", "/links").size();
  klicken(b_fenster, 100, 145);
  ASSERT_TRUE(warten_bis([&] { return anfragen(vorher, "nc.localhost", "GET", "/links").size() > links_vorher; }))
      << "the second window did not follow its link";
  bildschirm("integ_zweites_links", "Forgejo \u2013 " + nc);
  const std::size_t fenster_vorher = sichtbare_fenster();
  klicken(fenster, 100, 615);
  klicken(b_fenster, 100, 65);
  ASSERT_TRUE(warten_bis([&] { return geoeffnet().size() >= 4; }, 10s))
      << "an outside address reached no opener: " << ::testing::PrintToString(geoeffnet());
  std::vector<std::string> zeilen = geoeffnet();
  ASSERT_EQ(zeilen.size(), 4u);
  EXPECT_EQ(std::multiset<std::string>(zeilen.begin() + 2, zeilen.end()),
            (std::multiset<std::string>{fremd + "/neu", fremd + "/ziel"}));
  const auto um_neu = geoeffnet_um(fremd + "/neu"), um_ziel = geoeffnet_um(fremd + "/ziel");
  ASSERT_EQ(um_neu.size(), 1u);
  ASSERT_EQ(um_ziel.size(), 2u);
  EXPECT_LT(std::llabs(um_ziel[1] - um_neu[0]), 2'000'000'000LL) << "the two windows' addresses were not within 2 s";
  EXPECT_TRUE(anfragen(0, "fremd.localhost", "GET", "/neu").empty());

  // window.open on an allowed address loads it in the window itself; no
  // window is added.
  const std::size_t dashboard_vorher = anfragen(vorher, "nc.localhost", "GET", "/apps/dashboard/").size();
  klicken(fenster, 100, 505);
  EXPECT_TRUE(warten_bis([&] { return anfragen(vorher, "nc.localhost", "GET", "/apps/dashboard/").size() > dashboard_vorher; },
                         20s))
      << "window.open on an allowed address loaded nothing";
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(sichtbare_fenster(), fenster_vorher);
  EXPECT_EQ(geoeffnet().size(), 4u);

  const int meldungen = rufen("return window.__integ;").get<int>();
  auto gesperrt = rufen("return await b.invoke('tresor_lock', {});");
  ASSERT_FALSE(gesperrt.is_object() && gesperrt.contains("fehler")) << gesperrt.dump();
  EXPECT_TRUE(warten_bis([&] { return sichtbar("Nextcloud").empty() && sichtbar("Forgejo").empty(); }))
      << "a window stayed open after the lock";
  auto nach_sperre_meldung = rufen(warten_auf("window.__integ > " + std::to_string(meldungen), "return true;", 30));
  EXPECT_EQ(nach_sperre_meldung, true) << nach_sperre_meldung.dump();
  auto offen = rufen("return await b.invoke('tresor_open', {master: " + json(MASTER).dump() + ", keyfile: null});");
  ASSERT_FALSE(offen.is_object() && offen.contains("fehler")) << offen.dump();
  auto nach_sperre = status();
  EXPECT_EQ(nach_sperre, json({{"nextcloud", {"verbunden", false}}, {"forgejo", {"verbunden", false}}})) << nach_sperre.dump();

  // After a restart only the vault holds the session: the first request of
  // the window carries the captured cookies (the expired one not), and the
  // page finds the captured storage.
  starten();
  if (HasFatalFailure()) return;
  const std::size_t neu_ab = seite_->anfragen().size(), neu_berichte = seite_->berichte().size();
  auto wieder = rufen("await b.invoke('tresor_ort', {pfad: " + json(ort).dump() + "});"
                      "await b.invoke('tresor_open', {master: " + json(MASTER).dump() + ", keyfile: null});"
                      "return await b.invoke('integ_oeffnen', {id: 'nextcloud'});");
  ASSERT_EQ(wieder, nullptr) << wieder.dump();
  ASSERT_TRUE(warten_bis([&] { return seite_->anfragen().size() > neu_ab; })) << "the window asked for nothing";
  const auto neu_erste = seite_->anfragen()[neu_ab];
  EXPECT_EQ(neu_erste.pfad, "/apps/dashboard/");
  EXPECT_EQ(cookie_namen(neu_erste.cookie_kopf),
            (std::multiset<std::string>{"sid", "dauer", "nurhttp", "sicher", "streng", "locker", "keins", "apps", "domain"}))
      << neu_erste.cookie_kopf;
  ASSERT_TRUE(warten_bis([&] { return seite_->berichte().size() > neu_berichte; })) << "no report after the restart";
  const json vierter = json::parse(seite_->berichte()[neu_berichte]);
  EXPECT_EQ(vierter["local"], json({{"thema", "dunkel"}, {"zeichen", "ä\"\\"}})) << vierter.dump();
  EXPECT_EQ(vierter["session"]["tab"], "1") << vierter.dump();
  bildschirm("integ_nach_neustart", titel);
}

}  // namespace
