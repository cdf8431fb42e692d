// What the setup does for the desktop: tray while folder sync is on, and the
// main window unless the program starts into the tray.
#include <gtest/gtest.h>

#include "app/fenster_regeln.hpp"
#include "app/konfiguration.hpp"
#include "app/setup.hpp"
#include "sync/tray.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::app {
namespace {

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
    ASSERT_TRUE(datei::atomar_schreiben(ordner.pfad() / "settings.json", f.gespeichert));
    framework::HeadlessApp app(ordner.pfad());
    runtime::Laufzeit::global().hauptthread_setzen([&app](std::function<void()> fn) { app.auf_hauptthread(std::move(fn)); });
    ASSERT_TRUE(app.fenster_oeffnen(hauptfenster_konfig(app)));
    EXPECT_FALSE(app.fenster("main")->sichtbar);
    StartOptionen o;
    o.minimiert = minimiert_angefordert(f.args);
    std::shared_ptr<AppState> state;
    app.auf_hauptthread_warten([&] { state = setup(app, o); });
    EXPECT_EQ(app.tray().has_value(), f.tray) << f.gespeichert << " " << f.args.back();
    EXPECT_EQ(app.fenster("main")->sichtbar, f.sichtbar) << f.gespeichert << " " << f.args.back();
    state->sync->schleife.abbrechen();  // the sync loop ends before its application
    state->sync->schleife.warten();
    runtime::Laufzeit::global().warten_bis_leer(std::chrono::seconds(10));
    runtime::Laufzeit::global().hauptthread_setzen(nullptr);
  }
}

TEST(SetupFenster, TrayMenuOpensTheWindowOrAsksToQuit) {
  testing::TempOrdner ordner;
  framework::HeadlessApp app(ordner.pfad());
  ASSERT_TRUE(app.fenster_oeffnen(hauptfenster_konfig(app)));
  sync::tray_create(app, true);
  ASSERT_TRUE(app.tray());
  EXPECT_EQ((*app.tray())[0].id, "open");
  EXPECT_EQ((*app.tray())[1].id, "quit");
  sync::tray_ereignis(app, "open");
  EXPECT_TRUE(app.fenster("main")->sichtbar);
  EXPECT_FALSE(app.exit_code());
  sync::tray_ereignis(app, "quit");
  EXPECT_EQ(app.exit_code(), 0);
}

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
  EXPECT_FALSE(k.navigation("https://example.com/"));
  EXPECT_TRUE(k.navigation("kv://localhost/index.html"));
  EXPECT_EQ(app.geoeffnete_urls(), std::vector<std::string>{"https://example.com/"});
  const std::string csp = sicherheitsrichtlinie({"'sha256-abc'"});
  EXPECT_EQ(csp,
            "default-src 'self'; script-src 'self' 'sha256-abc'; worker-src 'self'; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; img-src 'self' data: blob: https://korvane.ch; media-src 'self' blob: "
            "http://127.0.0.1:*; connect-src kv: http://kv.localhost http://127.0.0.1:*");
}

}  // namespace
}  // namespace kv::app
