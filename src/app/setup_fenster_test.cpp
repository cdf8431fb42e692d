// What the setup does for the desktop: the tray icon while folder sync is on,
// its menu and tooltip, and the main window unless the program starts into
// the tray.
#include <gtest/gtest.h>

#include "api/dienst_basis.hpp"
#include "app/fenster_regeln.hpp"
#include "app/konfiguration.hpp"
#include "app/setup.hpp"
#include "basis/sprache.hpp"
#include "sync/engine.hpp"
#include "sync/tray.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::app {
namespace {

// Runs the whole setup once per row. The tray depends on the stored switch alone, while the window
// stays hidden only when sync is on and the argument is exactly "--minimized". In the last row
// enabled is the text "ja" and not a boolean, which counts as off, so the window appears despite
// the flag.
TEST(SetupFenster, TrayAndMainWindowFollowFolderSyncAndTheStartFlag) {
  struct Fall {
    const char* gespeichert;  // settings.json
    std::vector<std::string> args;
    bool tray;
    bool sichtbar;
  };
  const Fall faelle[] = {
      {"{}", {"korvane", "--minimized"}, false, true},
      {R"({"sync":{"enabled":true}})", {"korvane"}, true, true},
      {R"({"sync":{"enabled":true}})", {"korvane", "--minimized"}, true, false},
      {R"({"sync":{"enabled":true}})", {"korvane", "--Minimized"}, true, true},
      {R"({"sync":{"enabled":true}})", {"korvane", "--minimized=1"}, true, true},
      {R"({"sync":{"enabled":"ja"}})", {"korvane", "--minimized"}, false, true},
  };
  for (const auto& f : faelle) {
    testing::TempOrdner ordner;
    // Written before setup runs, because setup reads the stored settings from this folder.
    ASSERT_TRUE(datei::atomar_schreiben(ordner.pfad() / "settings.json", f.gespeichert));
    framework::HeadlessApp app(ordner.pfad());
    // The runtime is shared by the whole process, so each row points its main thread at its own
    // application.
    runtime::Laufzeit::global().hauptthread_setzen([&app](std::function<void()> fn) { app.auf_hauptthread(std::move(fn)); });
    ASSERT_TRUE(app.fenster_oeffnen(hauptfenster_konfig(app)));
    // The window starts hidden, so being visible later can only come from setup.
    EXPECT_FALSE(app.fenster("main")->sichtbar);
    StartOptionen o;
    o.minimiert = minimiert_angefordert(f.args);
    std::shared_ptr<AppState> state;
    app.auf_hauptthread_warten([&] { state = setup(app, o); });
    EXPECT_EQ(app.tray().has_value(), f.tray) << f.gespeichert << " " << f.args.back();
    EXPECT_EQ(app.fenster("main")->sichtbar, f.sichtbar) << f.gespeichert << " " << f.args.back();
    // Ends the tasks setup started while the application and folder they use still exist; both go
    // at the end of the row.
    testing::HeadlessAnwendung::aufgaben_beenden(state);
  }
}

// Follows one tray icon from creation through pausing and a language change to its removal and the
// quit entry.
TEST(SetupFenster, TrayIconFollowsFolderSyncAndItsMenuShowsPausesAndQuits) {
  testing::TempOrdner ordner;
  framework::HeadlessApp app(ordner.pfad());
  ASSERT_TRUE(app.fenster_oeffnen(hauptfenster_konfig(app)));
  sync::SyncConfig c;
  c.enabled = true;
  // The engine gets no session; the tray actions tested here work without one.
  auto engine = std::make_shared<sync::SyncEngine>(app, nullptr, c);
  sprache_einstellen("de");
  sync::tray_create(app, true);
  // A second call while the icon exists must not create another: the counter stays at 1.
  sync::tray_create(app, true);
  EXPECT_EQ(app.tray_erstellt(), 1);
  using E = std::vector<std::pair<std::string, std::string>>;
  // Reduces the menu to pairs of id and text; without a tray the list is empty.
  auto menue = [&] {
    E e;
    for (const auto& x : app.tray().value_or(std::vector<framework::TrayEintrag>{})) e.emplace_back(x.id, x.text);
    return e;
  };
  EXPECT_EQ(menue(), (E{{"open", "Öffnen"}, {"pause", "Synchronisation pausieren"}, {"quit", "Beenden"}}));
  EXPECT_EQ(app.tray_tooltip(), "Korvane Download");

  // Switched to English later: only the relabelled entry is English.
  sprache_einstellen("en");
  sync::tray_ereignis(app, engine.get(), "pause");
  EXPECT_TRUE(engine->pausiert);
  EXPECT_EQ(menue(), (E{{"open", "Öffnen"}, {"pause", "Resume sync"}, {"quit", "Beenden"}}));
  EXPECT_EQ(app.tray_tooltip(), "Korvane Download – sync: paused");
  // One id serves both directions. The entry's text names what the next click does, so it reads
  // "Resume sync" while paused and "Pause sync" while running.
  sync::tray_ereignis(app, engine.get(), "pause");
  EXPECT_FALSE(engine->pausiert);
  EXPECT_EQ(menue()[1].second, "Pause sync");
  EXPECT_EQ(app.tray_tooltip(), "Korvane Download – sync: all in sync");
  const auto log = sync::sync_status_build(*engine)["log"];
  ASSERT_EQ(log.size(), 2u);
  // The log is newest first: resuming came second but stands at index 0. Only the ending is
  // compared, as other text precedes it.
  EXPECT_TRUE(log[0].get<std::string>().ends_with(" Resumed")) << log.dump();
  EXPECT_TRUE(log[1].get<std::string>().ends_with(" Paused")) << log.dump();
  // The language applies to the whole process, and the German texts expected in the next test
  // depend on it.
  sprache_einstellen("de");

  // A click on the icon (no id) and "open" show the main window.
  for (const char* id : {"", "open"}) {
    app.fenster_verstecken("main");
    sync::tray_ereignis(app, engine.get(), id);
    EXPECT_TRUE(app.fenster("main")->sichtbar) << id;
  }
  sync::tray_create(app, false);
  EXPECT_FALSE(app.tray());
  // Removing an icon that is already gone is allowed, and losing the tray does not end the
  // program.
  sync::tray_create(app, false);
  EXPECT_FALSE(app.exit_code());
  sync::tray_ereignis(app, engine.get(), "quit");
  EXPECT_EQ(app.exit_code(), 0);
}

// Off wins over paused, paused over a running pair, a running pair over an error, and a pair
// needing attention over "alles synchron". In the third row the pairs stand at 3 of 9 and 1 of 2;
// the text shows 3 of 9, the pair listed first, and not the sum of 4 of 11. A single paused pair
// does not make the whole mirror paused, as the last row shows.
TEST(SetupFenster, TheTooltipNamesTheMirrorsStateByPrecedence) {
  auto paar = [](const char* state, int done = 0, int total = 0) {
    return nlohmann::ordered_json{{"state", state}, {"done", done}, {"total", total}};
  };
  using J = nlohmann::ordered_json;
  const std::pair<J, const char*> faelle[] = {
      {J{{"enabled", false}, {"paused", true}, {"pairs", {paar("syncing", 1, 2)}}}, "aus"},
      {J{{"enabled", true}, {"paused", true}, {"pairs", {paar("syncing", 1, 2)}}}, "pausiert"},
      {J{{"enabled", true}, {"paused", false}, {"pairs", {paar("paused"), paar("syncing", 3, 9), paar("syncing", 1, 2)}}}, "läuft (3 von 9)"},
      {J{{"enabled", true}, {"paused", false}, {"pairs", {paar("error"), paar("syncing", 0, 5)}}}, "läuft (0 von 5)"},
      {J{{"enabled", true}, {"paused", false}, {"pairs", {paar("idle"), paar("confirm")}}}, "Achtung – bitte Programm öffnen"},
      {J{{"enabled", true}, {"paused", false}, {"pairs", {paar("full")}}}, "Achtung – bitte Programm öffnen"},
      {J{{"enabled", true}, {"paused", false}, {"pairs", {paar("paused"), paar("idle")}}}, "alles synchron"},
  };
  for (const auto& [status, wort] : faelle)
    EXPECT_EQ(sync::tray_tooltip_text(status), std::string("Korvane Download – Synchronisation: ") + wort) << status.dump();
}

// Pins the main window's starting shape, which addresses it may load, and the full text of the
// content policy.
TEST(SetupFenster, TheMainWindowIsTheSignInSize) {
  testing::TempOrdner ordner;
  framework::HeadlessApp app(ordner.pfad());
  const auto k = hauptfenster_konfig(app);
  EXPECT_EQ(k.label, "main");
  EXPECT_EQ(k.titel, "Korvane Download");
  EXPECT_EQ(std::pair(k.breite, k.hoehe), std::pair(380, 460));
  EXPECT_FALSE(k.sichtbar);
  EXPECT_FALSE(k.groesse_aenderbar);
  EXPECT_TRUE(k.zentriert);
  // A refused web address is not dropped but opened outside the window, as the recorded list
  // shows; the program's own page is admitted and adds nothing to that list.
  EXPECT_FALSE(k.navigation("https://example.com/"));
  EXPECT_TRUE(k.navigation("kv://localhost/index.html"));
  EXPECT_EQ(app.geoeffnete_urls(), std::vector<std::string>{"https://example.com/"});
  // The given hash lands behind 'self' in script-src. That directive has no 'unsafe-inline', so an
  // inline script runs only when its hash is listed there.
  const std::string csp = sicherheitsrichtlinie({"'sha256-abc'"});
  EXPECT_EQ(csp,
            "default-src 'self'; script-src 'self' 'sha256-abc'; worker-src 'self'; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; img-src 'self' data: blob: " +
                dienst_basis() +  // read once per process; another test of the run may have chosen it
                "; media-src 'self' blob: "
                "http://127.0.0.1:*; connect-src kv: http://kv.localhost http://127.0.0.1:*; frame-src kv-nachricht:");
}

}  // namespace
}  // namespace kv::app
