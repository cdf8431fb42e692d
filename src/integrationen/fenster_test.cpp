// The integration window: its settings, the restore of a stored session,
// its navigation rules, page loads and the ways it closes.
#include "integrationen/fenster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "app/schliessen.hpp"
#include "basis/sprache.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/sitzung.hpp"
#include "integrationen/test_webapp.hpp"
#include "runtime/laufzeit.hpp"
#include "testing/hilfen.hpp"
#include "tresor/dienste_integ.hpp"

namespace kv::integrationen {
namespace {

using framework::WebCookie;

// The fixture's second origin has port 8443, so the tests also cover an allowed address off the
// default port. Its start address is fixed, with no instance address to fill in.
Manifest manifest() {
  Manifest m;
  m.id = "wolke";
  m.name = "Wolke";
  m.origins = {"https://nc.example.org", "https://dateien.example.org:8443"};
  m.auth = SessionKonfig{.login_url = "https://nc.example.org/login"};
  m.webview.start_url = "https://nc.example.org/apps/";
  return m;
}

TEST(IntegCookieFuerFenster, DefaultsExpiryRangeAndSameSite) {
  const auto erlaubt = erlaubte_urspruenge(manifest().origins, std::nullopt);
  struct Fall {
    CookieEintrag ein;
    WebCookie aus;
  };
  // Case a shows the defaults: the start host as domain and "/" as path. Cases b to e probe the
  // expiry range, whose ends both count as inside: 253402300799 and -377705203200 are kept, while
  // one second beyond either, in c and e, the expiry is dropped. The same-site value is matched by
  // exact spelling, so "Strict" in c falls back to "lax", as does the empty text in f.
  const std::vector<Fall> faelle = {
      {{.name = "a", .value = "1"}, {.name = "a", .value = "1", .domain = "nc.example.org", .path = "/"}},
      {{.name = "b", .value = "2", .domain = "example.org", .path = "/apps", .secure = true, .http_only = true,
        .expires = 253402300799, .same_site = "none", .host_only = false},
       {.name = "b", .value = "2", .domain = ".example.org", .path = "/apps", .secure = true, .http_only = true,
        .expires = 253402300799, .same_site = "none"}},
      {{.name = "c", .value = "", .expires = 253402300800, .same_site = "Strict"},
       {.name = "c", .value = "", .domain = "nc.example.org", .path = "/", .same_site = "lax"}},
      {{.name = "d", .value = "", .expires = -377705203200, .same_site = "strict"},
       {.name = "d", .value = "", .domain = "nc.example.org", .path = "/", .expires = -377705203200, .same_site = "strict"}},
      {{.name = "e", .value = "", .expires = -377705203201, .same_site = "lax"},
       {.name = "e", .value = "", .domain = "nc.example.org", .path = "/", .same_site = "lax"}},
      {{.name = "f", .value = "", .same_site = ""}, {.name = "f", .value = "", .domain = "nc.example.org", .path = "/", .same_site = "lax"}},
  };
  for (const auto& f : faelle) {
    auto w = cookie_fuer_fenster(f.ein, "nc.example.org", erlaubt);
    EXPECT_EQ(w.name, f.aus.name);
    EXPECT_EQ(w.domain, f.aus.domain) << f.ein.name;
    EXPECT_EQ(w.path, f.aus.path) << f.ein.name;
    EXPECT_EQ(w.secure, f.aus.secure) << f.ein.name;
    EXPECT_EQ(w.http_only, f.aus.http_only) << f.ein.name;
    EXPECT_EQ(w.expires, f.aus.expires) << f.ein.name;
    EXPECT_EQ(w.same_site, f.aus.same_site) << f.ein.name;
  }
}

// A domain cookie goes back as one (the engine's leading dot), a host-only
// one without the dot; a record stored without the kind is host-only on an
// allowed host and a domain cookie on any other (a parent domain).
TEST(IntegCookieFuerFenster, DomainCookiesStayDomainCookies) {
  const auto erlaubt = erlaubte_urspruenge(manifest().origins, std::nullopt);
  struct Fall {
    std::optional<std::string> domain;
    std::optional<bool> host_only;
    std::string aus;
  };
  // A stored kind outranks the allowed origins: "example.org" marked host-only stays undotted
  // although it is no allowed host. A domain that already has its dot gets no second one, and a
  // cookie without a domain takes the start host undotted even when marked as a domain cookie.
  // Without a kind, hosts are compared regardless of case, yet the stored spelling is handed on:
  // "Dateien.Example.org" matches the allowed host and keeps its capitals.
  const std::vector<Fall> faelle = {
      {"nc.example.org", true, "nc.example.org"},
      {"nc.example.org", false, ".nc.example.org"},
      {"example.org", false, ".example.org"},
      {"example.org", true, "example.org"},
      {".example.org", false, ".example.org"},
      {std::nullopt, false, "nc.example.org"},
      {"nc.example.org", std::nullopt, "nc.example.org"},
      {"Dateien.Example.org", std::nullopt, "Dateien.Example.org"},
      {"example.org", std::nullopt, ".example.org"},
      {"EXAMPLE.org", std::nullopt, ".EXAMPLE.org"},
  };
  for (const auto& f : faelle) {
    CookieEintrag c{.name = "n", .value = "v", .domain = f.domain, .host_only = f.host_only};
    EXPECT_EQ(cookie_fuer_fenster(c, "nc.example.org", erlaubt).domain, f.aus)
        << f.domain.value_or("<keine>") << " " << (f.host_only ? (*f.host_only ? "host" : "domain") : "-");
  }
}

// The origin in the title is normalised: the host goes to lower case, port 443 is left out, 8443
// stays, and path, query and fragment are cut. An address that is not https, or is empty, leaves
// the bare name.
TEST(IntegFensterTitel, NameAndHttpsOrigin) {
  for (auto [adresse, titel] : std::vector<std::pair<std::string, std::string>>{
           {"https://nc.example.org/apps/x?y#z", "Wolke \u2013 https://nc.example.org"},
           {"https://NC.example.org:8443/", "Wolke \u2013 https://nc.example.org:8443"},
           {"https://nc.example.org:443/", "Wolke \u2013 https://nc.example.org"},
           {"http://nc.example.org/", "Wolke"},
           {"about:blank", "Wolke"},
           {"data:text/html,x", "Wolke"},
           {"", "Wolke"}})
    EXPECT_EQ(fenster_titel("Wolke", adresse), titel) << adresse;
}

// Refused addresses don't use up the window's turn: after five of them "integ-a" can still open
// its https address at once. The mailto that follows from "integ-a" falls within the 2 seconds and
// is dropped, while the same address from "integ-b" passes because the limit is kept per label.
TEST(IntegExternOeffnen, HttpsAndMailtoOncePerWindowInTwoSeconds) {
  testing::TempOrdner o;
  test::WebApp app(o.pfad());
  for (const char* nie : {"http://fremd.example.net/", "HTTPS://fremd.example.net/", "javascript:alert(1)", "ftp://x/", "fremd"})
    extern_oeffnen(app, "integ-a", nie);
  EXPECT_TRUE(app.geoeffnete_urls().empty());
  extern_oeffnen(app, "integ-a", "https://fremd.example.net/x");
  extern_oeffnen(app, "integ-a", "mailto:a@example.net");
  extern_oeffnen(app, "integ-b", "mailto:a@example.net");
  EXPECT_EQ(app.geoeffnete_urls(), (std::vector<std::string>{"https://fremd.example.net/x", "mailto:a@example.net"}));
}

TEST(IntegWiederherstellSkript, OneObjectByOriginTheLaterEntryWins) {
  EXPECT_EQ(wiederherstell_skript({}), "");
  const std::vector<SpeicherEintrag> s = {{"https://b.example.org", {{"x", "alt"}}, {}},
                                          {"https://a.example.org", {}, {{"s", "\"\n"}}},
                                          {"https://b.example.org", {{"x", "neu"}}, {}}};
  const std::string skript = wiederherstell_skript(s);
  // The expected object is built from s[1] and s[2] alone: s[0] has the same origin as s[2] and is
  // replaced whole. The origins come out sorted, so "a" precedes "b" although "b" was given first.
  std::string objekt = "{\"https://a.example.org\":" + speicher_eintrag_schreiben(s[1]).value() +
                       ",\"https://b.example.org\":" + speicher_eintrag_schreiben(s[2]).value() + "}";
  // Dumping the JSON text a second time turns it into a quoted string literal, the form JSON.parse
  // takes inside the script. The quote and line break stored under "s" check that both levels of
  // escaping hold.
  const std::string literal = nlohmann::json(objekt).dump();
  EXPECT_NE(skript.find("JSON.parse(" + literal + ")"), std::string::npos) << skript;
  EXPECT_NE(skript.find("\"__kv_wh\""), std::string::npos);
}

// A window of a built manifest on a local vault, with an open main window.
struct Aufbau {
  // The folder is declared first because app and integ are built from its path; members are
  // destroyed in reverse order, so it also outlives them.
  testing::TempOrdner o;
  test::WebApp app{o.pfad()};
  std::shared_ptr<IntegZustand> integ = test::integ_mit_tresor(o.pfad());
  Manifest m = manifest();
  std::string label = "integ-wolke";

  // Main-thread work of the global runtime is routed to this app's main loop. The hook captures
  // this, so the destructor first waits for running tasks and then removes it; in the other order
  // a late task would find no main loop.
  Aufbau() { runtime::Laufzeit::global().hauptthread_setzen([this](std::function<void()> fn) { app.auf_hauptthread(std::move(fn)); }); }
  ~Aufbau() {
    runtime::Laufzeit::global().warten_bis_leer(std::chrono::seconds(30));
    runtime::Laufzeit::global().hauptthread_setzen(nullptr);
  }
  framework::FensterKonfig konfig() { return app.fenster(label).value(); }
  FensterAnfrage anfrage(std::string adresse = "https://nc.example.org/apps/") {
    return FensterAnfrage{.manifest = &m, .adresse = std::move(adresse)};
  }
  // Returns a copy taken under the app's lock, so the caller can compare it without holding the
  // lock. Don't call it while holding app.m.
  std::vector<std::pair<std::string, std::string>> navigiert() {
    std::lock_guard lock(app.m);
    return app.navigiert;
  }
};

TEST(IntegFensterBauen, SettingsRestoreAndRegistration) {
  Aufbau a;
  auto anfrage = a.anfrage();
  anfrage.cookies = {{.name = "sid", .value = "1"}, {.name = "dauer", .value = "2", .domain = "example.org"}};
  anfrage.speicher = {{"https://nc.example.org", {{"k", "v"}}, {}}};
  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, anfrage));
  auto k = a.konfig();
  // The window is created on the empty page, and the requested address arrives as a navigation,
  // checked further down.
  EXPECT_EQ(k.url, "about:blank");
  EXPECT_EQ(k.titel, "Wolke");
  EXPECT_FALSE(k.lokal);
  EXPECT_EQ(std::tuple(k.breite, k.hoehe, k.min_breite, k.min_hoehe), std::tuple(1100, 780, 480, 400));
  EXPECT_FALSE(k.privat_gruppe.empty());
  EXPECT_TRUE(k.nur_hauptrahmen);
  EXPECT_EQ(k.startskript, wiederherstell_skript(anfrage.speicher));
  {
    // The block ends the lock before navigiert() below takes the same one.
    std::lock_guard lock(a.app.m);
    ASSERT_EQ(a.app.gesetzt.size(), 2u);
    EXPECT_EQ(a.app.gesetzt[0].name, "sid");
    EXPECT_EQ(a.app.gesetzt[0].domain, "nc.example.org");
    EXPECT_EQ(a.app.gesetzt[1].domain, ".example.org");  // a parent of the allowed host: a domain cookie
  }
  EXPECT_EQ(a.navigiert(), (std::vector<std::pair<std::string, std::string>>{{a.label, "https://nc.example.org/apps/"}}));
  // Kept as a copy, so that its time can be compared with the entry after the second opening.
  auto eintrag = fenster_eintrag(*a.integ, a.label).value();
  EXPECT_EQ(eintrag.id, "wolke");

  // Opening again navigates and keeps the entry; no cookie is set again.
  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, a.anfrage("https://dateien.example.org:8443/")));
  EXPECT_EQ(a.navigiert().back().second, "https://dateien.example.org:8443/");
  // An unchanged time means that opening again doesn't restart the 15 seconds before a capture.
  EXPECT_EQ(fenster_eintrag(*a.integ, a.label)->geoeffnet, eintrag.geoeffnet);
  std::lock_guard lock(a.app.m);
  EXPECT_EQ(a.app.gesetzt.size(), 2u);
}

TEST(IntegFensterBauen, RefusedStartAddressesAndNoScriptWithoutStorage) {
  Aufbau a;
  sprache_einstellen("en");
  // The three refusals differ: text that doesn't parse, an allowed host with the wrong scheme, and
  // an https host that shares just the parent domain with the allowed ones.
  for (auto [adresse, text] : std::vector<std::pair<std::string, std::string>>{
           {"kein url", "Invalid start address."},
           {"http://nc.example.org/", "Start address isn't on an allowed origin."},
           {"https://fremd.example.org/", "Start address isn't on an allowed origin."}}) {
    auto r = integ_fenster_bauen(a.app, a.integ, a.anfrage(adresse));
    ASSERT_FALSE(r) << adresse;
    EXPECT_EQ(api_fehler_text(r.error()), text);
  }
  EXPECT_FALSE(a.app.fenster_existiert(a.label));
  // The language setting lives outside Aufbau and would carry over into later tests, so it is set
  // back here.
  sprache_einstellen("de");
  // With the app refusing cookies the window must still open, and the two failures are reported in
  // one line with their count, not one line per cookie.
  a.app.cookie_setzen_fehlt = true;
  auto anfrage = a.anfrage();
  anfrage.cookies = {{.name = "a", .value = "1"}, {.name = "b", .value = "2"}};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, anfrage));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Integrationen: Sitzung konnte nicht übernommen werden (2 Cookies)\n");
  EXPECT_EQ(a.konfig().startskript, "");
}

TEST(IntegFensterBauen, NavigationAndNewWindowRules) {
  Aufbau a;
  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, a.anfrage()));
  // The rules are the callbacks stored in the window's settings, so the test can call them
  // directly without a real page.
  auto k = a.konfig();
  EXPECT_TRUE(k.navigation("about:blank"));
  EXPECT_TRUE(k.navigation("https://nc.example.org/x"));
  // A foreign http address is refused and also not handed to the system, which the empty list
  // below confirms.
  EXPECT_FALSE(k.navigation("http://fremd.example.net/"));
  EXPECT_TRUE(a.app.geoeffnete_urls().empty());
  EXPECT_FALSE(k.navigation("https://fremd.example.net/"));
  EXPECT_FALSE(k.navigation("https://fremd.example.net/zwei"));  // within 2 s: dropped
  EXPECT_EQ(a.app.geoeffnete_urls(), std::vector<std::string>{"https://fremd.example.net/"});

  const auto vorher = a.navigiert().size();
  // A new window on an allowed origin loads in the existing window instead: one more navigation
  // under the same label. The foreign http address after it adds neither a navigation nor an
  // outside opening.
  k.neues_fenster("https://nc.example.org/neu");
  EXPECT_EQ(a.navigiert().back(), (std::pair<std::string, std::string>(a.label, "https://nc.example.org/neu")));
  k.neues_fenster("http://fremd.example.net/");
  EXPECT_EQ(a.navigiert().size(), vorher + 1);
  EXPECT_EQ(a.app.geoeffnete_urls().size(), 1u);
}

TEST(IntegNachLaden, CapturesFrom15SecondsAndOnlyWhenOpen) {
  Aufbau a;
  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, a.anfrage()));
  // The back end reports the first page's load on its main loop whenever it
  // gets there; once that has run (and its task), this load comes last.
  a.app.auf_hauptthread_warten([] {});
  runtime::Laufzeit::global().warten_bis_leer(std::chrono::seconds(30));
  auto k = a.konfig();
  k.laden(framework::Ladeereignis::Fertig, "https://nc.example.org/apps/");
  runtime::Laufzeit::global().warten_bis_leer(std::chrono::seconds(30));
  {
    std::lock_guard lock(a.app.m);
    const std::pair<std::string, std::string> erwartet(a.label, "Wolke \u2013 https://nc.example.org");
    ASSERT_FALSE(a.app.titel.empty());
    EXPECT_EQ(a.app.titel.back(), erwartet);
  }
  // True once the vault holds an entry for "wolke"; a capture is what creates it in this test.
  auto gespeichert = [&] { return tresor::integ_eintrag_lesen(*a.integ->tresor, "wolke").value().has_value(); };
  EXPECT_FALSE(gespeichert());  // just opened

  const auto geoeffnet = fenster_eintrag(*a.integ, a.label)->geoeffnet;
  // The time is passed in, so the limit is tested without waiting: 14 seconds after registration
  // is too early, 15 is enough.
  integ_nach_laden_sichern(a.app, *a.integ, a.m, a.label, geoeffnet + std::chrono::seconds(14));
  EXPECT_FALSE(gespeichert());
  a.integ->tresor->sperren();
  integ_nach_laden_sichern(a.app, *a.integ, a.m, a.label, geoeffnet + std::chrono::seconds(15));
  // The limit is reached here but the vault is locked. An unchanged time shows that the skipped
  // capture didn't restart the wait.
  EXPECT_EQ(fenster_eintrag(*a.integ, a.label)->geoeffnet, geoeffnet);
  // The replacement state has an open vault but an empty window registry, so the window is
  // registered again and gets a new time to count from.
  a.integ = test::integ_mit_tresor(a.o.pfad());
  fenster_registrieren(*a.integ, a.label, "wolke");
  const auto neu = fenster_eintrag(*a.integ, a.label)->geoeffnet;
  integ_nach_laden_sichern(a.app, *a.integ, a.m, a.label, neu + std::chrono::seconds(15));
  EXPECT_TRUE(gespeichert());
  // A successful capture moves the entry's time forward, so the next one has to wait its 15
  // seconds again.
  EXPECT_GT(fenster_eintrag(*a.integ, a.label)->geoeffnet, neu);
}

// Counts the change events since the app was built, so a test with several closings expects
// running totals; each comparison adds 0 or 1.
int ereignisse(test::WebApp& app) {
  int n = 0;
  for (const auto& e : app.ereignisse()) n += e.name == "integ-geaendert";
  return n;
}

TEST(IntegSchliessen, CapturesClosesAndTellsAlsoWithoutAWindow) {
  Aufbau a;
  sprache_einstellen("en");
  // No window is open yet, so the capture fails and its error is returned, but the event still
  // goes out.
  auto r = integ_schliessen_mit(a.app, *a.integ, a.m);
  ASSERT_FALSE(r);
  EXPECT_EQ(api_fehler_text(r.error()), "The window isn't open.");
  EXPECT_EQ(ereignisse(a.app), 1);
  sprache_einstellen("de");
  // The closing's window removal runs on the main thread; let it pass before
  // the window of the same label is built again.
  a.app.auf_hauptthread_warten([] {});

  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, a.anfrage()));
  {
    // Puts a cookie where the capture will read it; the last line of the test finds exactly this
    // one in the stored secret.
    std::lock_guard lock(a.app.m);
    a.app.cookies = {{.name = "sid", .value = "1", .domain = "nc.example.org", .path = "/"}};
  }
  ASSERT_TRUE(integ_schliessen_mit(a.app, *a.integ, a.m));
  a.app.auf_hauptthread_warten([] {});
  EXPECT_FALSE(a.app.fenster_existiert(a.label));
  EXPECT_FALSE(fenster_eintrag(*a.integ, a.label));
  // The closing mark must be gone as well as the window and its entry.
  EXPECT_TRUE(a.integ->schliessen_laeuft.empty());
  // The total is one event from the failed closing above and one from this closing.
  EXPECT_EQ(ereignisse(a.app), 2);
  auto z = tresor::integ_eintrag_lesen(*a.integ->tresor, "wolke").value().value();
  EXPECT_EQ(session_geheimnis_lesen(z.geheimnis->view()).value().cookies.size(), 1u);
}

// The closing returns once the window is gone, even when the main loop is
// busy for a while: a window built again under the label right after it stays.
TEST(IntegSchliessen, AWindowBuiltAgainRightAfterTheClosingStays) {
  Aufbau a;
  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, a.anfrage()));
  std::promise<void> frei;
  std::shared_future<void> frei_f = frei.get_future().share();
  // Occupies the main loop until the promise is fulfilled, so the window's removal has to queue
  // behind it.
  a.app.auf_hauptthread([frei_f] { frei_f.wait(); });
  // The release comes from a second thread because the closing call below blocks this one until
  // the main loop is free.
  std::thread loesen([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    frei.set_value();
  });
  integ_fenster_schliessen(a.app, *a.integ, a.label);
  // Checked without first draining the main loop: the window must already be gone when the call
  // returns.
  EXPECT_FALSE(a.app.fenster_existiert(a.label));
  // Joined before the next ASSERT, which may leave the test early; destroying a thread that is
  // still joinable would end the process.
  loesen.join();
  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, a.anfrage()));
  // Lets queued main-thread work run, so that a removal left over from the closing would show by
  // taking away the new window.
  a.app.auf_hauptthread_warten([] {});
  EXPECT_TRUE(a.app.fenster_existiert(a.label));
}

TEST(IntegSitzungenBeenden, CapturesEachWindowThenOneEvent) {
  Aufbau a;
  // A copy with another id is enough for a second window, since the label follows from the id.
  Manifest zweites = a.m;
  zweites.id = "zwei";
  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, a.anfrage()));
  ASSERT_TRUE(integ_fenster_bauen(a.app, a.integ, FensterAnfrage{.manifest = &zweites, .adresse = "https://nc.example.org/"}));
  // The registry's ids are looked up in the catalogue; the built manifests
  // are not there, so each capture fails and the closing goes on.
  integ_sitzungen_beenden(a.integ, a.app);
  a.app.auf_hauptthread_warten([] {});
  EXPECT_FALSE(a.app.fenster_existiert("integ-wolke"));
  EXPECT_FALSE(a.app.fenster_existiert("integ-zwei"));
  EXPECT_TRUE(a.integ->fenster.empty());
  EXPECT_EQ(ereignisse(a.app), 1);
  // With no windows left the call still sends its one event, which brings the total to 2.
  integ_sitzungen_beenden(a.integ, a.app);
  EXPECT_EQ(ereignisse(a.app), 2);
}

TEST(IntegImBrowser, StartAddressInTheBrowserAlsoWhenLocked) {
  Aufbau a;
  a.integ->tresor->sperren();
  sprache_einstellen("en");
  // This manifest has a fixed start address, so the locked vault doesn't matter. The "nextcloud"
  // one below needs the instance address, which can't be read now, and fails with the message
  // asking for it.
  auto codeberg = manifest_finden("codeberg").value();
  ASSERT_TRUE(integ_im_browser_mit(a.app, *a.integ, *codeberg));
  EXPECT_EQ(a.app.geoeffnete_urls(), std::vector<std::string>{codeberg->webview.start_url});
  auto r = integ_im_browser_mit(a.app, *a.integ, *manifest_finden("nextcloud").value());
  ASSERT_FALSE(r);
  EXPECT_EQ(api_fehler_text(r.error()), "Please enter the instance address first.");
  sprache_einstellen("de");
  Manifest http = a.m;
  http.webview.start_url = "http://nc.example.org/";
  r = integ_im_browser_mit(a.app, *a.integ, http);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiFehler::forbidden());
  // From here the app reports a failure on opening; its text is appended to the translated
  // message.
  a.app.url_fehler_vorgeben("kein Programm");
  r = integ_im_browser_mit(a.app, *a.integ, a.m);
  ASSERT_FALSE(r);
  EXPECT_EQ(api_fehler_text(r.error()), "Browser konnte nicht geöffnet werden: kein Programm");
  // Just the first call left an address: the others were refused or failed.
  EXPECT_EQ(a.app.geoeffnete_urls().size(), 1u);
}

// Two windows of catalogue integrations, open and registered.
void zwei_fenster(Aufbau& a) {
  for (const char* id : {"codeberg", "nextcloud"}) {
    // The windows are opened and registered by hand, without integ_fenster_bauen. Label and
    // registered id must belong together, because ending the sessions looks up the manifest by
    // that id.
    framework::FensterKonfig k;
    k.label = integ_label(id);
    k.lokal = false;
    ASSERT_TRUE(a.app.fenster_oeffnen(k));
    fenster_registrieren(*a.integ, k.label, id);
  }
}

TEST(IntegSitzungenBeenden, CapturesBothWindowsBeforeClosingThemAndTellsOnce) {
  Aufbau a;
  zwei_fenster(a);
  integ_sitzungen_beenden(a.integ, a.app);
  a.app.auf_hauptthread_warten([] {});
  for (const char* id : {"codeberg", "nextcloud"}) {
    EXPECT_FALSE(a.app.fenster_existiert(integ_label(id))) << id;
    // These ids are in the catalogue, so the captures succeed and leave an entry even though no
    // cookies were set. The read has two levels: z tells whether the vault could be read,
    // has_value() whether an entry exists.
    auto z = tresor::integ_eintrag_lesen(*a.integ->tresor, id);
    ASSERT_TRUE(z) << id;
    EXPECT_TRUE(z->has_value()) << id;  // captured into the vault
  }
  EXPECT_TRUE(a.integ->fenster.empty());
  EXPECT_EQ(ereignisse(a.app), 1);
}

TEST(IntegSitzungenBeenden, MainWindowClosesAfterItsLimitWhileACaptureHangs) {
  Aufbau a;
  framework::FensterKonfig haupt;
  haupt.label = "main";
  ASSERT_TRUE(a.app.fenster_oeffnen(haupt));
  zwei_fenster(a);
  {
    std::lock_guard lock(a.app.m);
    // The app now leaves cookie requests unanswered, so the first capture hangs.
    a.app.cookies_stumm = true;
  }
  // Must return by its own time limit; waiting for the hung capture would block the test here.
  app::hauptfenster_schliessen(a.app, a.integ);
  a.app.auf_hauptthread_warten([] {});
  EXPECT_FALSE(a.app.fenster_existiert("main"));
  // Abandoned where it stood: the window whose capture hung stays, and no event.
  EXPECT_TRUE(a.app.fenster_existiert("integ-codeberg"));
  EXPECT_TRUE(fenster_eintrag(*a.integ, "integ-codeberg"));
  EXPECT_EQ(ereignisse(a.app), 0);
}

}  // namespace
}  // namespace kv::integrationen
