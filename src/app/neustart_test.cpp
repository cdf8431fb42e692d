/*
 * Checks the restart after an update, from the pure path and argument functions to a real
 * replacement of a forked process. The restart flag is global to the process, so tests that need
 * it set it for their scope only.
 */
#include "app/neustart.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/schliessen.hpp"
#include "testing/hilfen.hpp"
#include "update/update.hpp"

namespace kv::app {
namespace {

// Sets the update's restart flag for one scope.
struct NeustartFlag {
  NeustartFlag() { update::neustart_gewuenscht.store(true); }
  ~NeustartFlag() { update::neustart_gewuenscht.store(false); }
};

TEST(Neustart, ProgramIsTheInstalledFileAtTheOldPath) {
  EXPECT_EQ(neustart_programm("/usr/bin/korvane (deleted)"), "/usr/bin/korvane");
  // A path without the mark is left alone, including its space.
  EXPECT_EQ(neustart_programm("/opt/k v/korvane"), "/opt/k v/korvane");
  EXPECT_EQ(neustart_programm(""), "/proc/self/exe");
}

TEST(Neustart, ArgumentsAreTheProgramThenTheOriginalOnes) {
  EXPECT_EQ(neustart_argumente("/usr/bin/korvane", {"--minimized", "a b"}),
            (std::vector<std::string>{"/usr/bin/korvane", "--minimized", "a b"}));
  EXPECT_EQ(neustart_argumente("/usr/bin/korvane", {}), (std::vector<std::string>{"/usr/bin/korvane"}));
}

TEST(Neustart, OnlyWithTheUpdateFlag) {
  // Holds only if no earlier test left the flag set, which is why `NeustartFlag` clears it in its
  // destructor.
  EXPECT_FALSE(neustart_faellig());
  NeustartFlag flag;
  EXPECT_TRUE(neustart_faellig());
}

// With the flag set, ending the application goes through at once with code 0, although a container
// is entered as open, and the question about open containers is never sent.
TEST(Neustart, OpenContainersDoNotHoldTheExitBack) {
  testing::TempOrdner ordner;
  testing::HeadlessAnwendung a(ordner.pfad());
  framework::Handler h;
  h.beenden_anfrage = [&a](int) { return beenden_anfrage(a.app, a.state); };
  a.app.handler_setzen(std::move(h));
  a.state->container->offen["tresor.hc"] = {};
  NeustartFlag flag;
  a.app.beenden(0);
  EXPECT_EQ(a.app.exit_code(), 0);
  for (const auto& e : a.app.ereignisse()) EXPECT_NE(e.name, "container-beenden-frage");
}

// The process is replaced by this test program with the given arguments.
TEST(Neustart, ReplacesTheProcessWithTheArguments) {
  // The replacement happens in a child, since a successful `execv` would end this test run.
  const pid_t kind = ::fork();
  ASSERT_GE(kind, 0);
  if (kind == 0) {
    (void)neustart_ausfuehren({"--gtest_filter=Neustart.KeinTestHeisstSo", "--gtest_brief=1"});
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(kind, &status, 0), kind);
  ASSERT_TRUE(WIFEXITED(status));
  // The filter matches no test, so the new process ends with 0. A failed `execv` would give 99,
  // and lost arguments would start the whole suite again, including this test.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kv::app
