/*
 * Drives the closing and exit rules through a headless application. The fixture routes exit
 * requests to beenden_anfrage and calls fenster_ereignis itself on the main thread, so a test sees
 * at once whether a request is held back. It then looks at the windows, events and exit code; work
 * handed to background tasks is awaited by polling.
 */
#include "app/schliessen.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "hilfe/hinweis.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

// POSIX leaves the declaration of environ to the program; posix_spawnp below passes it on to the
// child.
extern char** environ;

namespace kv::app {
namespace {

using testing::HeadlessAnwendung;

framework::FensterKonfig fenster(const char* label) {
  framework::FensterKonfig k;
  k.label = label;
  return k;
}

// ordner is declared before a, so the folder exists when the application is built and is removed
// only after it is gone.
struct Fixture : ::testing::Test {
  testing::TempOrdner ordner;
  HeadlessAnwendung a{ordner.pfad()};

  void SetUp() override {
    framework::Handler h;
    h.beenden_anfrage = [this](int) { return beenden_anfrage(a.app, a.state); };
    a.app.handler_setzen(std::move(h));
    for (const char* label : {"main", "chat", "hilfe-hinweis-1"}) ASSERT_TRUE(a.app.fenster_oeffnen(fenster(label)));
  }
  // Waits for the main thread, so the captured local is set before it is returned. It reports the
  // decision only: true means the close is held back.
  bool schliessen(std::string_view label) {
    bool halten = false;
    a.app.auf_hauptthread_warten([&] { halten = fenster_ereignis(a.app, a.state, label); });
    return halten;
  }
  // Polls up to 300 times 10 ms, about three seconds. A failed ASSERT here leaves only this
  // helper; the calling test runs on.
  void warten_bis(const std::function<bool()>& bedingung) {
    for (int i = 0; i < 300 && !bedingung(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(bedingung());
  }
  bool hat_ereignis(const std::string& name) {
    for (const auto& e : a.app.ereignisse())
      if (e.name == name) return true;
    return false;
  }
};

TEST_F(Fixture, WithFolderSyncOnClosingTheMainWindowHidesIt) {
  a.state->sync->config.enabled = true;
  EXPECT_TRUE(schliessen("main"));
  // Hiding returns before hauptfenster_abschliessen is reached, which is why the chat window
  // survives.
  EXPECT_FALSE(a.app.fenster("main")->sichtbar);
  EXPECT_TRUE(a.app.fenster_existiert("chat"));
}

TEST_F(Fixture, WithoutIntegrationWindowsTheMainWindowClosesAndTakesChatAndNoticesAlong) {
  // Remote control and its shortcut are switched on first, so that finding both gone below shows
  // the close ended them.
  hilfe::freigabe_setzen({0, 0, 1920, 1080});
  ASSERT_TRUE(a.app.kurzbefehl_registrieren(hilfe::NOTAUS_TASTE));
  EXPECT_FALSE(schliessen("main"));
  EXPECT_FALSE(a.app.fenster_existiert("chat"));
  EXPECT_FALSE(a.app.fenster_existiert("hilfe-hinweis-1"));
  EXPECT_TRUE(a.app.kurzbefehle().empty());
  EXPECT_FALSE(hilfe::steuerung_aktiv());
}

TEST_F(Fixture, OpenIntegrationWindowsHoldTheMainWindowUntilTheirSessionsAreDone) {
  ASSERT_TRUE(a.app.fenster_oeffnen(fenster("integ-mail")));
  integrationen::fenster_registrieren(*a.state->integ, "integ-mail", "mail");
  EXPECT_TRUE(schliessen("main"));
  // main is destroyed after the chat window in the same main-thread step, so once it is gone the
  // chat check needs no waiting.
  warten_bis([&] { return !a.app.fenster_existiert("main"); });
  EXPECT_FALSE(a.app.fenster_existiert("integ-mail"));
  EXPECT_FALSE(a.app.fenster_existiert("chat"));
  EXPECT_TRUE(hat_ereignis("integ-geaendert"));
}

TEST_F(Fixture, AnIntegrationWindowClosesAfterItsSessionAndASecondRequestGoesThrough) {
  ASSERT_TRUE(a.app.fenster_oeffnen(fenster("integ-x")));
  EXPECT_TRUE(schliessen("integ-x"));
  warten_bis([&] { return !a.app.fenster_existiert("integ-x"); });
  // The window may vanish before its label leaves schliessen_laeuft, so the set is awaited
  // separately.
  warten_bis([&] { return a.state->integ->schliessen_laeuft.empty(); });

  // While its close is under way, a further request is let through.
  a.state->integ->schliessen_laeuft.insert("integ-y");
  EXPECT_FALSE(schliessen("integ-y"));
  // Labels that only resemble the prefix are ordinary windows.
  for (const char* label : {"integ", "integ_x", "Integ-x", "inte-"}) EXPECT_FALSE(schliessen(label)) << label;
}

TEST_F(Fixture, OpenContainersHoldTheExitUntilQuittingIsConfirmed) {
  a.state->container->offen["tresor.hc"] = {};
  a.app.fenster_verstecken("main");
  a.app.beenden(0);
  EXPECT_FALSE(a.app.exit_code());
  EXPECT_TRUE(a.app.fenster("main")->sichtbar);
  EXPECT_TRUE(hat_ereignis("container-beenden-frage"));

  // A busy container table counts as open.
  a.state->container->offen.clear();
  {
    // offen is empty here, so only the failed try_to_lock in container_offen can hold this exit.
    std::lock_guard beschaeftigt(a.state->container->mutex);
    a.app.beenden(0);
    EXPECT_FALSE(a.app.exit_code());
  }
  a.state->container->offen["tresor.hc"] = {};
  // app_beenden sets beenden_bestaetigt before it asks for the exit, which therefore passes
  // although a container is still open.
  ASSERT_TRUE(a.rufen("app_beenden").ok);
  EXPECT_EQ(a.app.exit_code(), 0);
}

TEST_F(Fixture, AHeldExitWithoutAMainWindowOpensItAgainAndAsksThere) {
  a.state->container->offen["tresor.hc"] = {};
  a.app.fenster_zerstoeren("main");
  a.app.beenden(0);
  EXPECT_FALSE(a.app.exit_code());
  ASSERT_TRUE(a.app.fenster("main"));
  EXPECT_TRUE(a.app.fenster("main")->sichtbar);
  // The event comes from the new window's geladen callback and not from the exit request itself,
  // hence the polling.
  warten_bis([&] { return hat_ereignis("container-beenden-frage"); });
  // The new window's page may mount after the event: it takes the question, once.
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("beenden_frage_abholen")), true);
  // The first call cleared the flag with exchange(false), so this one is false although the
  // container is still open.
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("beenden_frage_abholen")), false);
}

TEST_F(Fixture, APendingQuestionLapsesWhenTheContainersAreClosed) {
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("beenden_frage_abholen")), false);
  a.state->container->offen["tresor.hc"] = {};
  a.app.beenden(0);
  a.state->container->offen.clear();
  // The held exit did set the flag, but the command looks at the containers again when it is
  // called.
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("beenden_frage_abholen")), false);
}

TEST_F(Fixture, NoContainerOpenMeansNoQuestion) {
  a.app.beenden(0);
  EXPECT_EQ(a.app.exit_code(), 0);
  EXPECT_FALSE(hat_ereignis("container-beenden-frage"));
}

TEST_F(Fixture, AtExitTheDriveMountIsAskedToEndAndMayFlushFirst) {
  const auto marke = ordner.pfad() / "gespuelt";
  // A stand-in for the mount: on SIGTERM it writes its marker and ends.
  std::vector<std::string> args = {"sh", "-c", "trap 'echo ok > \"$1\"; exit 0' TERM; while :; do sleep 0.05; done",
                                   "sh", marke.string()};
  // argv points into the strings of args, which must stay unchanged until the spawn; the list ends
  // with a null pointer.
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, argv.data(), environ), 0);
  // Gives the shell time to set its trap; an earlier SIGTERM would end it without the marker.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  a.state->drive->mount = cloud::DriveMount{pid, "", "perso", 0};
  beenden_ausfuehren(a.state);
  EXPECT_EQ(*datei::lesen(marke), "ok\n");
  // Signal 0 only tests whether the process exists. An ended child that nobody has waited for
  // still counts, so this also shows it was reaped.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace kv::app
