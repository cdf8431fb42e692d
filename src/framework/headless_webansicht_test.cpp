// The headless model of windows with outside pages: cookies per web context,
// script answers as the test sets them, navigation by the window's rule, and
// page loads reported on the main loop.
#include <gtest/gtest.h>

#include <future>

#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace {

using namespace kv::framework;
using namespace std::chrono_literals;

// Describes a private window on an outside page, starting at about:blank. With an empty gruppe the
// window gets a cookie store of its own that goes when the window does; tests that need a store to
// last pass a group name or set eigener_kontext on the result.
FensterKonfig aussen(std::string label, std::string gruppe = {}) {
  FensterKonfig k;
  k.label = std::move(label);
  k.titel = "Probe";
  k.url = "about:blank";
  k.lokal = false;
  k.privat = true;
  k.privat_gruppe = std::move(gruppe);
  return k;
}

// Domain and path are fixed, so among these cookies the name alone decides which one replaces
// another. ablauf is in seconds since the epoch; left out, expires stays empty.
WebCookie keks(std::string name, std::string wert, std::optional<std::int64_t> ablauf = std::nullopt) {
  WebCookie c;
  c.name = std::move(name);
  c.value = std::move(wert);
  c.domain = "nc.localhost";
  c.path = "/";
  c.expires = ablauf;
  return c;
}

// Flattens cookies to "name=value", so a single vector comparison checks count, order, names and
// values. Expiry is not part of the comparison.
std::vector<std::string> namen(const std::vector<WebCookie>& cookies) {
  std::vector<std::string> out;
  for (const auto& c : cookies) out.push_back(c.name + "=" + c.value);
  return out;
}

// Blocking on the future turns the callback into a plain call and keeps p, captured by reference,
// alive until the answer is in. ASSERT_TRUE leaves only this helper: after a failed set the test
// is marked failed, but the caller runs on.
void setzen(HeadlessApp& app, const std::string& label, const WebCookie& c) {
  std::promise<std::expected<void, std::string>> p;
  app.cookie_setzen(label, c, [&](std::expected<void, std::string> r) { p.set_value(r); });
  ASSERT_TRUE(p.get_future().get());
}

// Waits as setzen does, but hands an error back instead of asserting, because some callers expect
// one.
std::expected<std::vector<WebCookie>, std::string> lesen(HeadlessApp& app, const std::string& label) {
  std::promise<std::expected<std::vector<WebCookie>, std::string>> p;
  app.cookies_lesen(label, [&](auto r) { p.set_value(std::move(r)); });
  return p.get_future().get();
}

TEST(HeadlessWebansicht, WindowsOfOneGroupShareTheirCookiesWhichOutliveThemUntilCleared) {
  kv::testing::TempOrdner ordner;
  HeadlessApp app(ordner.pfad());
  ASSERT_TRUE(app.fenster_oeffnen(aussen("a", "integ")));
  ASSERT_TRUE(app.fenster_oeffnen(aussen("b", "integ")));
  ASSERT_TRUE(app.fenster_oeffnen(aussen("c", "andere")));
  ASSERT_TRUE(app.fenster_oeffnen(aussen("d")));  // private, no group: a store of its own
  // Expiry is measured against the real clock, so the offsets below put one cookie an hour ahead
  // (+3600) and another a second in the past (-1).
  const auto jetzt = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();

  setzen(app, "a", keks("sid", "1"));
  setzen(app, "a", keks("dauer", "2", jetzt + 3600));
  setzen(app, "b", keks("sid", "3"));  // same name, domain and path: replaced in place
  auto expired = keks("dauer", "x", jetzt - 1);
  setzen(app, "b", expired);  // an expired cookie only removes its namesake
  setzen(app, "d", keks("eigen", "4"));
  // The group's store went from sid=1, dauer=2 to sid=3, dauer=2, and the expired dauer then took
  // its namesake out, which leaves sid=3 alone.
  auto a = lesen(app, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(namen(*a), (std::vector<std::string>{"sid=3"}));
  EXPECT_EQ(namen(*lesen(app, "b")), namen(*a));
  EXPECT_TRUE(lesen(app, "c")->empty());
  EXPECT_EQ(namen(*lesen(app, "d")), (std::vector<std::string>{"eigen=4"}));

  // Deleting needs the value too, as in the engine's store.
  app.cookie_loeschen("b", keks("sid", "1"));
  // The store holds sid=3, so the delete that named sid with value 1 matched nothing and the count
  // stays at 1.
  EXPECT_EQ(app.cookies("a").size(), 1u);
  app.cookie_loeschen("b", keks("sid", "3"));
  EXPECT_TRUE(app.cookies("a").empty());

  // The group's store stays after its windows; a private window's goes with it.
  setzen(app, "a", keks("sid", "5"));
  // With both "integ" windows closed, sid=5 can only be found again if the store does not hang on
  // a window. Reopening "d" under its old label must not bring eigen=4 back.
  app.fenster_zerstoeren("a");
  app.fenster_zerstoeren("b");
  app.fenster_zerstoeren("d");
  ASSERT_TRUE(app.fenster_oeffnen(aussen("a", "integ")));
  ASSERT_TRUE(app.fenster_oeffnen(aussen("d")));
  EXPECT_EQ(namen(app.cookies("a")), (std::vector<std::string>{"sid=5"}));
  EXPECT_TRUE(app.cookies("d").empty());
  app.browsingdaten_loeschen("a");
  EXPECT_TRUE(app.cookies("a").empty());
  // geloescht counts clearings per window: the one asked for through "a" shows there and leaves
  // "c" at 0.
  EXPECT_EQ(app.webansicht("a")->geloescht, 1);
  EXPECT_EQ(app.webansicht("c")->geloescht, 0);

  // A listing error the test sets; a window that is gone answers an error too.
  ASSERT_TRUE(app.webansicht_setzen("c", {.cookie_fehler = std::optional<std::string>("Speicher weg")}));
  EXPECT_EQ(lesen(app, "c").error(), "Speicher weg");
  EXPECT_FALSE(lesen(app, "weg"));
}

TEST(HeadlessWebansicht, AWindowOfItsOwnContextKeepsItsCookiesApartAndAfterIt) {
  kv::testing::TempOrdner ordner;
  HeadlessApp app(ordner.pfad());
  // Label and context stay the same at every opening and only privat changes, so a difference in
  // the cookies could come only from that flag.
  auto eigen = [](std::string label, bool privat) {
    auto k = aussen(std::move(label));
    k.privat = privat;
    k.eigener_kontext = "chat";
    return k;
  };
  ASSERT_TRUE(app.fenster_oeffnen(eigen("chat", false)));
  ASSERT_TRUE(app.fenster_oeffnen(aussen("g", "integ")));
  ASSERT_TRUE(app.fenster_oeffnen(aussen("p")));
  setzen(app, "chat", keks("sid", "1"));
  // Checks the separation against both other kinds of store, the one shared by a group and the one
  // of a single private window.
  EXPECT_TRUE(lesen(app, "g")->empty());
  EXPECT_TRUE(lesen(app, "p")->empty());
  // Neither closing it nor a private flag takes its store along.
  app.fenster_zerstoeren("chat");
  ASSERT_TRUE(app.fenster_oeffnen(eigen("chat", true)));
  EXPECT_EQ(namen(app.cookies("chat")), (std::vector<std::string>{"sid=1"}));
  // This closes the window while it is private, the case in which an ungrouped window without its
  // own context would lose its cookies. sid=1 must still be there at the third opening.
  app.fenster_zerstoeren("chat");
  ASSERT_TRUE(app.fenster_oeffnen(eigen("chat", false)));
  EXPECT_EQ(namen(app.cookies("chat")), (std::vector<std::string>{"sid=1"}));
}

TEST(HeadlessWebansicht, ScriptAnswersComeOnTheMainLoopAsSetAndANeverAnswerIsDroppedWithItsWindow) {
  kv::testing::TempOrdner ordner;
  HeadlessApp app(ordner.pfad());
  ASSERT_TRUE(app.fenster_oeffnen(aussen("a", "integ")));
  // The main loop's thread id is taken by running a task there; each answer's callback is later
  // compared with it.
  std::thread::id haupt;
  app.auf_hauptthread_warten([&] { haupt = std::this_thread::get_id(); });

  // Pairs an answer the test sets with what the callback must receive: Text comes as the value,
  // Fehler as the error.
  struct Fall {
    HeadlessApp::Skriptantwort antwort;
    std::expected<std::string, std::string> erwartet;
  };
  // The first text must arrive unchanged, with its quotes and backslashes. The second is the one
  // with a delay, 150 ms, and so gives the time check in the loop something to measure.
  const std::vector<Fall> faelle = {
      {{HeadlessApp::Skriptantwort::Art::Text, R"("{\"local\":{}}")", 0}, R"("{\"local\":{}}")"},
      {{HeadlessApp::Skriptantwort::Art::Text, "42", 150}, "42"},
      {{HeadlessApp::Skriptantwort::Art::Fehler, "TypeError", 0}, std::unexpected("TypeError")},
  };
  for (const auto& f : faelle) {
    // The answer has to be set before the script is sent. The script text itself does not matter:
    // "1+1" yields whatever antwort says.
    ASSERT_TRUE(app.webansicht_setzen("a", {.antwort = f.antwort}));
    std::promise<std::pair<std::expected<std::string, std::string>, std::thread::id>> p;
    // Taken before the call so that the whole delay falls inside the measured span. Only a lower
    // bound is checked, since a busy machine may take longer.
    const auto start = std::chrono::steady_clock::now();
    app.seitenskript_antwort("a", "1+1", [&](auto r) { p.set_value({std::move(r), std::this_thread::get_id()}); });
    auto [r, thread] = p.get_future().get();
    EXPECT_EQ(r, f.erwartet) << f.antwort.text;
    EXPECT_EQ(thread, haupt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(f.antwort.verzoegerung_ms));
  }

  // Never: the answer is kept, not called, and goes when its window goes.
  ASSERT_TRUE(app.webansicht_setzen("a", {.antwort = HeadlessApp::Skriptantwort{HeadlessApp::Skriptantwort::Art::Nie}}));
  // After the reset further down, the copy inside the callback is the last owner of this int, so
  // beobachtet expires exactly when the callback object is destroyed, whether or not it was ever
  // called.
  auto zeuge = std::make_shared<int>(0);
  std::weak_ptr<int> beobachtet = zeuge;
  bool gerufen = false;
  app.seitenskript_antwort("a", "while(1);", [zeuge, &gerufen](auto) { gerufen = true; });
  zeuge.reset();
  ASSERT_TRUE(app.seitenskript("a", "fire();"));
  // Gives the main loop a turn before the checks, so that they do not pass merely because the loop
  // had not run yet.
  app.auf_hauptthread_warten([] {});
  EXPECT_FALSE(beobachtet.expired());
  app.fenster_zerstoeren("a");
  EXPECT_TRUE(beobachtet.expired());
  EXPECT_FALSE(gerufen);

  ASSERT_TRUE(app.fenster_oeffnen(aussen("a", "integ")));
  // The list of scripts belongs to the window and not to its label: "fire();" went to the earlier
  // "a" and must not show up here.
  EXPECT_TRUE(app.webansicht("a")->skripte.empty());
  ASSERT_TRUE(app.seitenskript("a", "x();"));
  EXPECT_EQ(app.webansicht("a")->skripte, (std::vector<std::string>{"x();"}));
  EXPECT_FALSE(app.seitenskript("weg", "x();"));
  // For an unknown label seitenskript reports failure by its return value, while
  // seitenskript_antwort must still call back with an error; without that call the get() below
  // would never return.
  std::promise<std::expected<std::string, std::string>> p;
  app.seitenskript_antwort("weg", "1", [&](auto r) { p.set_value(std::move(r)); });
  EXPECT_FALSE(p.get_future().get());
}

TEST(HeadlessWebansicht, NavigationsAskTheRuleAsTheEngineDoesAndLoadsOfTheMainFrameAreReported) {
  kv::testing::TempOrdner ordner;
  HeadlessApp app(ordner.pfad());
  // Guards gefragt and geladen, which the window callbacks fill while the test thread clears and
  // reads them.
  std::mutex m;
  std::vector<std::string> gefragt, geladen, neu;
  auto k = aussen("a", "integ");
  // Records each address it is asked about and allows one host. The slash after the host matters:
  // without it, a longer host name that merely begins with nc.localhost would pass.
  k.navigation = [&](const std::string& url) {
    std::lock_guard lock(m);
    gefragt.push_back(url);
    return url.starts_with("https://nc.localhost/");
  };
  k.neues_fenster = [&](const std::string& url) { neu.push_back(url); };
  k.laden = [&](Ladeereignis e, const std::string& url) {
    std::lock_guard lock(m);
    geladen.push_back((e == Ladeereignis::Gestartet ? "start " : "fertig ") + url);
  };
  // Copied after the callbacks are set; they capture by reference, so both windows record into the
  // same vectors.
  auto nur_haupt = k;
  nur_haupt.label = "h";
  nur_haupt.nur_hauptrahmen = true;
  ASSERT_TRUE(app.fenster_oeffnen(k));
  ASSERT_TRUE(app.fenster_oeffnen(nur_haupt));
  app.auf_hauptthread_warten([] {});
  // The rule would refuse about:blank, yet both windows report it as loaded: a window's opening
  // address is not held back by the rule.
  EXPECT_EQ(geladen, (std::vector<std::string>{"start about:blank", "fertig about:blank", "start about:blank",
                                               "fertig about:blank"}));

  // gefragt says whether the rule must be called, laedt whether the navigation goes ahead; the two
  // differ when a frame loads unasked.
  struct Fall {
    std::string label, url;
    bool hauptrahmen;
    bool gefragt, laedt;
  };
  // Order matters, because each window keeps its address from case to case. The last one leaves
  // "h" at /login, which the checks after the loop rely on.
  const std::vector<Fall> faelle = {
      {"a", "https://nc.localhost/apps", true, true, true},
      {"a", "https://fremd.localhost/", true, true, false},
      {"a", "https://fremd.localhost/rahmen", false, true, false},  // every frame is asked
      {"h", "https://fremd.localhost/rahmen", false, false, true},  // frames load what they load
      {"h", "https://fremd.localhost/", true, true, false},
      {"h", "https://nc.localhost/login", true, true, true},
  };
  for (const auto& f : faelle) {
    const auto vorher = app.fenster_adresse(f.label).value();
    {
      // The lock has its own scope because the rule callback takes m too; held across the
      // navigation below, it would block that callback.
      std::lock_guard lock(m);
      gefragt.clear();
      geladen.clear();
    }
    EXPECT_EQ(app.navigieren_simulieren(f.label, f.url, f.hauptrahmen), f.laedt) << f.label << " " << f.url;
    app.auf_hauptthread_warten([] {});
    std::lock_guard lock(m);
    const std::vector<std::string> keine;
    EXPECT_EQ(gefragt, f.gefragt ? std::vector<std::string>(1, f.url) : keine) << f.url;
    // Only a main frame that loads moves the address and is reported. The unasked frame in "h" has
    // laedt true but hauptrahmen false, so the address stays and geladen is empty.
    const bool haupt_laedt = f.laedt && f.hauptrahmen;
    EXPECT_EQ(app.fenster_adresse(f.label).value(), haupt_laedt ? f.url : vorher) << f.url;
    const std::vector<std::string> beide = {"start " + f.url, "fertig " + f.url};
    EXPECT_EQ(geladen, haupt_laedt ? beide : keine) << f.url;
  }

  // The program's own navigation goes through the rule as well.
  ASSERT_TRUE(app.fenster_navigieren("h", "https://fremd.localhost/x"));
  // The call succeeded although the rule refused the address: its result does not tell whether the
  // page changed, so the address has to be checked as well.
  EXPECT_EQ(app.fenster_adresse("h").value(), "https://nc.localhost/login");
  ASSERT_TRUE(app.fenster_navigieren("h", "https://nc.localhost/apps/"));
  EXPECT_EQ(app.fenster_adresse("h").value(), "https://nc.localhost/apps/");
  EXPECT_FALSE(app.fenster_navigieren("weg", "https://nc.localhost/"));
  EXPECT_FALSE(app.fenster_adresse("weg"));

  // A request for a new window goes to its own callback, here with an address that the navigation
  // rule would refuse.
  app.neues_fenster_simulieren("h", "https://fremd.localhost/neu");
  EXPECT_EQ(neu, (std::vector<std::string>{"https://fremd.localhost/neu"}));
  ASSERT_TRUE(app.fenster_titel_setzen("h", "Nextcloud – https://nc.localhost"));
  EXPECT_EQ(app.fenster("h")->titel, "Nextcloud – https://nc.localhost");
  EXPECT_FALSE(app.fenster_titel_setzen("weg", "x"));
}

}  // namespace
