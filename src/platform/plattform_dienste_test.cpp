// Single instance, start with the session and ending children gracefully.
#include <spawn.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/autostart.hpp"
#include "platform/einzelinstanz.hpp"
#include "platform/kind_beenden.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

extern char** environ;

namespace kv::platform {
namespace {

TEST(Einzelinstanz, ASecondStartHandsOverToTheFirst) {
  testing::TempOrdner ordner;
  auto erste = Einzelinstanz::beanspruchen(ordner.pfad(), {});
  ASSERT_TRUE(erste && *erste);
  std::optional<Uebergabe> empfangen;
  std::thread annehmer([&] {
    for (int i = 0; i < 300 && !empfangen; ++i) {
      empfangen = (*erste)->annehmen();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto zweite = Einzelinstanz::beanspruchen(ordner.pfad(), {"/tmp", {"--minimized", "x y"}});
  annehmer.join();
  ASSERT_TRUE(zweite);
  EXPECT_FALSE(*zweite);  // the second start gets no instance: it ends
  ASSERT_TRUE(empfangen);
  EXPECT_EQ(empfangen->ordner, "/tmp");
  EXPECT_EQ(empfangen->args, (std::vector<std::string>{"--minimized", "x y"}));

  // Another data folder is another instance.
  testing::TempOrdner anderer;
  auto dritte = Einzelinstanz::beanspruchen(anderer.pfad(), {});
  ASSERT_TRUE(dritte && *dritte);
}

TEST(Autostart, TheEntryStartsThisProgramMinimizedAndCanBeRemoved) {
  testing::TempOrdner ordner;
  testing::Umgebung config("XDG_CONFIG_HOME", ordner.pfad().string());
  EXPECT_EQ(autostart_eintrag("/opt/a b/k\"v$%"),
            "[Desktop Entry]\nType=Application\nName=Korvane Download\nExec=\"/opt/a b/k\\\\\"v\\\\$%%\" --minimized\n"
            "Icon=ch.korvane.download\nX-GNOME-Autostart-enabled=true\nTerminal=false\n");
  ASSERT_TRUE(autostart_setzen(true, "/usr/bin/korvane"));
  EXPECT_TRUE(autostart_aktiv());
  EXPECT_NE(datei::lesen(ordner.pfad() / "autostart/ch.korvane.download.desktop")->find("Exec=\"/usr/bin/korvane\" --minimized"),
            std::string::npos);
  ASSERT_TRUE(autostart_setzen(false));
  EXPECT_FALSE(autostart_aktiv());
}

TEST(Autostart, TheEntryNamesTheInstalledProgramEvenAfterAnUpdateReplacedIt) {
  EXPECT_EQ(programm_aus_exe_link("/usr/bin/korvane"), "/usr/bin/korvane");
  EXPECT_EQ(programm_aus_exe_link("/usr/bin/korvane (deleted)"), "/usr/bin/korvane");
  EXPECT_EQ(programm_aus_exe_link("/opt/k (deleted)/korvane"), "/opt/k (deleted)/korvane");

  testing::TempOrdner ordner;
  testing::Umgebung config("XDG_CONFIG_HOME", ordner.pfad().string());
  ASSERT_TRUE(autostart_setzen(true));
  auto selbst = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_NE(datei::lesen(ordner.pfad() / "autostart/ch.korvane.download.desktop")->find("Exec=\"" + selbst.string() + "\" --minimized"),
            std::string::npos);
}

pid_t starten(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

TEST(KindBeenden, TerminatesFirstAndKillsOnlyAfterTheWait) {
  pid_t folgsam = starten({"sleep", "30"});
  EXPECT_EQ(kind_beenden(folgsam, std::chrono::seconds(5)), Ende::Beendet);
  pid_t stur = starten({"sh", "-c", "trap '' TERM; while :; do sleep 0.05; done"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(kind_beenden(stur, std::chrono::milliseconds(300)), Ende::Getoetet);
  EXPECT_EQ(kind_beenden(stur, std::chrono::milliseconds(300)), Ende::NichtDa);
}

}  // namespace
}  // namespace kv::platform
